// "GenMET": the generator-level missing transverse momentum of an event, a
// singleton table with pt and phi: the vector sum of the transverse momenta
// of the final-state (status 1) particles whose |PDG id| is invisible
// (neutrinos by default; a study adds its own invisible particles).
#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dataformats/interface/FlatTable.h"
#include "framework/interface/ConfigurationDescriptions.h"
#include "framework/interface/Event.h"
#include "framework/interface/Exception.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/ParameterSet.h"
#include "framework/interface/ParameterSetDescription.h"
#include "framework/interface/stream/EDProducer.h"
#include "physics/interface/GenParticle.h"

namespace {

// Reduces the configured ids to absolute values, so that produce needs one lookup per particle
// whatever its sign. Duplicates collapse: {12, -12, 16} becomes {12, 16}. An empty list is
// accepted and leaves nothing to sum.
std::set<int> invisibleIds(std::vector<int> const& ids) {
  std::set<int> absolute;
  for (int const id : ids) {
    // Zero is refused while the constructor runs, so the mistake shows up before the first event.
    if (id == 0)
      throw edm::Exception(edm::errors::Configuration) << "GenMETTableProducer: invisibleIds holds 0, not a PDG id";
    absolute.insert(std::abs(id));
  }
  return absolute;
}

}  // namespace

class GenMETTableProducer : public edm::stream::EDProducer<> {
public:
  explicit GenMETTableProducer(edm::ParameterSet const& config)
      : particlesToken_(consumes<reco::GenParticleCollection>(config.getParameter<edm::InputTag>("src"))),
        invisible_(invisibleIds(config.getParameter<std::vector<int>>("invisibleIds"))),
        tableToken_(produces<pellix::FlatTable>()) {}

  static void fillDescriptions(edm::ConfigurationDescriptions& descriptions) {
    edm::ParameterSetDescription desc;
    desc.add<edm::InputTag>("src")->setComment("generator particles");
    desc.add<std::vector<int>>("invisibleIds", {12, 14, 16})
        ->setComment("PDG ids of the invisible particles (either sign stands for both)");
    descriptions.addDefault(desc);
  }

  void produce(edm::Event& event, edm::EventSetup const&) override {
    // Summed in double and narrowed to float only when the columns are written. Both stay 0 if no
    // particle qualifies, and hypot(0, 0) and atan2(0, 0) then give 0 for pt and phi.
    double px = 0, py = 0;
    for (auto const& p : event.get(particlesToken_))
      if (p.status() == 1 && invisible_.contains(std::abs(p.pdgId()))) {
        // Components are added, not magnitudes. Momenta of 30 along x and 40 along y give a pt of
        // 50, while 30 along +x and 30 along -x cancel to 0.
        px += p.px();
        py += p.py();
      }
    // The table always has its one row, also for an event without invisible particles, so the
    // columns are there for every event.
    auto table = std::make_unique<pellix::FlatTable>(1, "GenMET", true);
    table->setTableDoc("generator missing transverse momentum: the final-state invisible particles");
    table->addColumnValue<float>("pt", std::hypot(px, py), "transverse momentum (GeV)");
    table->addColumnValue<float>("phi", std::atan2(py, px), "azimuthal angle (0 for none)");
    event.put(tableToken_, std::move(table));
  }

private:
  edm::EDGetTokenT<reco::GenParticleCollection> particlesToken_;
  // Holds absolute values only; anything looked up here must go through std::abs first, as produce
  // does.
  std::set<int> invisible_;
  edm::EDPutTokenT<pellix::FlatTable> tableToken_;
};

DEFINE_FWK_MODULE(GenMETTableProducer);
