// Describes each jet's inner structure as columns of an existing jet table:
// the energy of its electromagnetic, charged, muon and neutral daughters in
// six rings of angular distance around the jet axis, and the number of
// daughters above 0.3 GeV. The ring columns hold summed energies in GeV,
// not fractions of the jet energy, whatever their names say.
#include "dataformats/interface/FlatTable.h"
#include "framework/interface/ConfigurationDescriptions.h"
#include "framework/interface/Event.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/ParameterSet.h"
#include "framework/interface/ParameterSetDescription.h"
#include "framework/interface/View.h"
#include "framework/interface/stream/EDProducer.h"
#include "physics/interface/Jet.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

class EnergyRingsTableProducer : public edm::stream::EDProducer<> {
public:
  explicit EnergyRingsTableProducer(edm::ParameterSet const& params);

  static void fillDescriptions(edm::ConfigurationDescriptions& descriptions);

  void produce(edm::Event& event, edm::EventSetup const&) override;

private:
  // Constituent classes, in column order.
  enum Class { Em, Ch, Mu, Ne, nClasses };
  static constexpr std::array<char const*, nClasses> kClassPrefix = {"Em", "Ch", "Mu", "Ne"};
  // Upper edges of rings 0 to 4; ring 5 is the overflow.
  static constexpr std::array<float, 5> kRingEdges = {0.05f, 0.1f, 0.2f, 0.3f, 0.4f};
  static constexpr std::size_t nRings = kRingEdges.size() + 1;
  static constexpr std::array<char const*, nRings> kRingRange = {"0-0.05",  "0.05-0.1", "0.1-0.2",
                                                                 "0.2-0.3", "0.3-0.4",  "0.4 overflow"};

  static Class classOf(reco::Candidate const& daughter);
  static float deltaR(reco::Candidate const& a, reco::Candidate const& b);
  static std::size_t ringOf(float dR);

  std::string name_;
  edm::EDGetTokenT<edm::View<pat::Jet>> jets_;
};

EnergyRingsTableProducer::EnergyRingsTableProducer(edm::ParameterSet const& params)
    : name_(params.getParameter<std::string>("name")),
      jets_(consumes<edm::View<pat::Jet>>(params.getParameter<edm::InputTag>("src"))) {
  produces<pellix::FlatTable>();
}

void EnergyRingsTableProducer::fillDescriptions(edm::ConfigurationDescriptions& descriptions) {
  edm::ParameterSetDescription desc;
  desc.add<edm::InputTag>("src")->setComment("input Jet collection");
  desc.add<std::string>("name")->setComment("name of the Jet FlatTable we are extending with energy rings");
  descriptions.add("EnergyRingsTable", desc);
}

EnergyRingsTableProducer::Class EnergyRingsTableProducer::classOf(reco::Candidate const& daughter) {
  int const id = std::abs(daughter.pdgId());
  if (id == 11 || id == 22) return Em;
  if (id == 13) return Mu;
  return daughter.charge() != 0 ? Ch : Ne;
}

float EnergyRingsTableProducer::deltaR(reco::Candidate const& a, reco::Candidate const& b) {
  double const dEta = a.eta() - b.eta();
  double dPhi = a.phi() - b.phi();
  if (std::fabs(dPhi) > std::numbers::pi) dPhi = std::fabs(dPhi) - 2 * std::numbers::pi;
  return static_cast<float>(std::sqrt(dEta * dEta + dPhi * dPhi));
}

std::size_t EnergyRingsTableProducer::ringOf(float dR) {
  return static_cast<std::size_t>(std::lower_bound(kRingEdges.begin(), kRingEdges.end(), dR) - kRingEdges.begin());
}

void EnergyRingsTableProducer::produce(edm::Event& event, edm::EventSetup const&) {
  auto const jets = event.getHandle(jets_);
  std::size_t const n = jets->size();
  std::array<std::array<std::vector<float>, nRings>, nClasses> energy;
  for (auto& rings : energy)
    for (auto& ring : rings) ring.assign(n, 0.f);
  std::vector<std::int32_t> count(n, 0);

  for (std::size_t j = 0; j < n; ++j) {
    pat::Jet const& jet = *jets->ptrAt(j);
    for (reco::CandidatePtr const& ref : jet.daughterPtrVector()) {
      reco::Candidate const& daughter = *ref;
      energy[classOf(daughter)][ringOf(deltaR(daughter, jet))][j] += static_cast<float>(daughter.energy());
      if (daughter.pt() > 0.3) ++count[j];
    }
  }

  auto table = std::make_unique<pellix::FlatTable>(static_cast<std::uint32_t>(n), name_, false, true);
  table->addColumn<std::int32_t>("numDaughtersPt03", count, "number of jet daughters with pT>0.3 GeV");
  for (std::size_t c = 0; c < nClasses; ++c) {
    std::string const prefix = kClassPrefix[c];
    for (std::size_t r = 0; r < nRings; ++r)
      table->addColumn<float>(prefix + "FractionEnergyRing" + std::to_string(r), energy[c][r],
                              prefix + " energy fraction in ring in dR " + kRingRange[r]);
  }
  event.put(std::move(table));
}

DEFINE_FWK_MODULE(EnergyRingsTableProducer);
