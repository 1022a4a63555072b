// Flags every generator jet that has a tau lepton among its generator
// constituents, as a boolean value map keyed by the jet collection.
#include "framework/interface/ConfigurationDescriptions.h"
#include "framework/interface/Event.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/ParameterSetDescription.h"
#include "framework/interface/ValueMap.h"
#include "framework/interface/stream/EDProducer.h"
#include "physics/interface/Jet.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

// Keeps no state between events besides the token; the flags are rebuilt from the jets each time
// produce runs.
class GenJetTauTaggerProducer : public edm::stream::EDProducer<> {
public:
  explicit GenJetTauTaggerProducer(edm::ParameterSet const& config)
      : jetToken_(consumes<reco::GenJetCollection>(config.getParameter<edm::InputTag>("src"))) {
    produces<edm::ValueMap<bool>>();
  }

  static void fillDescriptions(edm::ConfigurationDescriptions& descriptions) {
    edm::ParameterSetDescription desc;
    desc.add<edm::InputTag>("src")->setComment("input physics object collection");
    descriptions.addDefault(desc);
  }

  void produce(edm::Event& event, edm::EventSetup const&) override {
    edm::Handle<reco::GenJetCollection> jets;
    event.getByToken(jetToken_, jets);

    // One flag per jet, in collection order and without gaps. The filler pairs values with jets by
    // position, so skipping a jet here would shift the flags of those after it.
    std::vector<bool> hasTau;
    hasTau.reserve(jets->size());
    for (auto const& jet : *jets) hasTau.push_back(hasTauConstituent(jet));

    auto map = std::make_unique<edm::ValueMap<bool>>();
    edm::ValueMap<bool>::Filler filler(*map);
    filler.insert(jets, hasTau.begin(), hasTau.end());
    // insert only hands the values to the filler; fill writes them into the map. It therefore has
    // to come before the map is moved into the event.
    filler.fill();
    event.put(std::move(map));
  }

private:
  // Looks at the ids of the constituents themselves, not at their ancestors. The absolute value
  // covers both tau charges, 15 and -15, the search ends at the first match, and a jet without
  // constituents gives false.
  static bool hasTauConstituent(reco::GenJet const& jet) {
    constexpr int tauPdgId = 15;
    auto const constituents = jet.getGenConstituents();
    return std::any_of(constituents.begin(), constituents.end(),
                       [](reco::GenParticle const* p) { return std::abs(p->pdgId()) == tauPdgId; });
  }

  edm::EDGetTokenT<reco::GenJetCollection> jetToken_;
};

DEFINE_FWK_MODULE(GenJetTauTaggerProducer);
