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
#include "physics/interface/DeltaR.h"
#include "physics/interface/Jet.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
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
  // Angular distance of a daughter to the jet axis (eta, phi), as float.
  static float deltaR(reco::Candidate const& daughter, double jetEta, double jetPhi);
  static std::size_t ringOf(float dR);

  std::string name_;
  edm::EDGetTokenT<edm::View<pat::Jet>> jets_;
  // Names and docs of the ring columns, by class and ring.
  std::array<std::array<std::string, nRings>, nClasses> ringColumns_, ringDocs_;
};

EnergyRingsTableProducer::EnergyRingsTableProducer(edm::ParameterSet const& params)
    : name_(params.getParameter<std::string>("name")),
      jets_(consumes<edm::View<pat::Jet>>(params.getParameter<edm::InputTag>("src"))) {
  for (std::size_t c = 0; c < nClasses; ++c) {
    std::string const prefix = kClassPrefix[c];
    for (std::size_t r = 0; r < nRings; ++r) {
      ringColumns_[c][r] = prefix + "FractionEnergyRing" + std::to_string(r);
      ringDocs_[c][r] = prefix + " energy fraction in ring in dR " + kRingRange[r];
    }
  }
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

float EnergyRingsTableProducer::deltaR(reco::Candidate const& daughter, double jetEta, double jetPhi) {
  return static_cast<float>(reco::deltaR(daughter.eta(), daughter.phi(), jetEta, jetPhi));
}

std::size_t EnergyRingsTableProducer::ringOf(float dR) {
  return static_cast<std::size_t>(std::lower_bound(kRingEdges.begin(), kRingEdges.end(), dR) - kRingEdges.begin());
}

void EnergyRingsTableProducer::produce(edm::Event& event, edm::EventSetup const&) {
  auto const jets = event.getHandle(jets_);
  std::size_t const n = jets->size();
  // Energies of class c and ring r start at (c * nRings + r) * n, one per jet.
  std::vector<float> energy(nClasses * nRings * n, 0.f);
  std::vector<std::int32_t> count(n, 0);

  for (std::size_t j = 0; j < n; ++j) {
    pat::Jet const& jet = *jets->ptrAt(j);
    double const jetEta = jet.eta(), jetPhi = jet.phi();
    for (reco::CandidatePtr const& ref : jet.daughterPtrVector()) {
      reco::Candidate const& daughter = *ref;
      std::size_t const ring = ringOf(deltaR(daughter, jetEta, jetPhi));
      energy[(classOf(daughter) * nRings + ring) * n + j] += static_cast<float>(daughter.energy());
      if (daughter.pt() > 0.3) ++count[j];
    }
  }

  auto table = std::make_unique<pellix::FlatTable>(static_cast<std::uint32_t>(n), name_, false, true);
  table->addColumn<std::int32_t>("numDaughtersPt03", count, "number of jet daughters with pT>0.3 GeV");
  std::span<float const> const all(energy);
  for (std::size_t c = 0; c < nClasses; ++c)
    for (std::size_t r = 0; r < nRings; ++r)
      table->addColumn<float>(ringColumns_[c][r], all.subspan((c * nRings + r) * n, n), ringDocs_[c][r]);
  event.put(std::move(table));
}

DEFINE_FWK_MODULE(EnergyRingsTableProducer);
