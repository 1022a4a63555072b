// "GenVisTau": the visible part of each hadronic tau decay. A tau counts
// when it is its last copy (no daughter is a tau of its id) and a hadron is
// among its descendants; its visible momentum is the sum of its final-state
// (status 1) descendants but neutrinos. Rows come in decreasing visible pT.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "dataformats/interface/FlatTable.h"
#include "framework/interface/ConfigurationDescriptions.h"
#include "framework/interface/Event.h"
#include "framework/interface/ModuleFactory.h"
#include "framework/interface/ParameterSet.h"
#include "framework/interface/ParameterSetDescription.h"
#include "framework/interface/stream/EDProducer.h"
#include "physics/interface/GenParticle.h"
#include "physics/interface/GenRecordTruth.h"
#include "physics/interface/KinematicColumns.h"

namespace {

// Takes either sign, so antineutrinos are left out of the visible sum as well.
bool isNeutrino(int pdgId) {
  int const a = std::abs(pdgId);
  return a == 12 || a == 14 || a == 16;
}

// One output row in the making. The four accessors let addKinematicColumns read it in the same way
// as it reads a generator particle.
struct VisibleTau {
  // Index of the tau in the particle collection, kept so that the row can still point to it after
  // sorting.
  std::size_t tau;
  reco::Candidate::LorentzVector p4;
  int threeCharge = 0;
  int prongs = 0;
  double pt() const { return p4.pt(); }
  double eta() const { return p4.eta(); }
  double phi() const { return p4.phi(); }
  double mass() const { return p4.mass(); }
};

}  // namespace

class GenVisTauTableProducer : public edm::stream::EDProducer<> {
public:
  explicit GenVisTauTableProducer(edm::ParameterSet const& config)
      : particlesToken_(consumes<reco::GenParticleCollection>(config.getParameter<edm::InputTag>("src"))),
        tableToken_(produces<pellix::FlatTable>()) {}

  static void fillDescriptions(edm::ConfigurationDescriptions& descriptions) {
    edm::ParameterSetDescription desc;
    desc.add<edm::InputTag>("src")->setComment("generator particles");
    descriptions.addDefault(desc);
  }

  void produce(edm::Event& event, edm::EventSetup const&) override {
    auto const& particles = event.get(particlesToken_);
    // Only the copy bits are read: no hard-process status needed.
    std::vector<VisibleTau> taus;
    // Most records have no tau: their links need no working out.
    bool const anyTau = std::ranges::any_of(particles, [](auto const& p) { return std::abs(p.pdgId()) == 15; });
    // When skipped, truth_ keeps the links of an earlier event. The anyTau test in the loop
    // condition below is what stops those from being read.
    if (anyTau) truth_.update(particles, {});
    for (std::size_t i = 0; anyTau && i < particles.size(); ++i) {
      // A tau that radiates appears several times in the record, as in tau to tau plus photon.
      // Taking only the last copy gives one row per decay instead of one per copy.
      if (std::abs(particles[i].pdgId()) != 15 || !truth_.has(i, pellix::kLastCopy)) continue;
      truth_.descendants(i, descendants_);
      VisibleTau tau{i, {}, 0, 0};
      bool hadronic = false;
      for (std::uint32_t const d : descendants_) {
        reco::GenParticle const& p = particles[d];
        // Tested before the status cut, so an intermediate hadron that has itself decayed still
        // marks the decay as hadronic. A decay to an electron and neutrinos has no hadron and is
        // dropped below.
        hadronic = hadronic || pellix::isHadron(p.pdgId());
        if (p.status() != 1 || isNeutrino(p.pdgId())) continue;
        tau.p4 += p.p4();
        tau.threeCharge += p.threeCharge();
        // Neutral particles add to the momentum but not to the prongs. For a tau- to pi- pi+ pi-
        // and a neutrino, the thirds sum to -3 + 3 - 3 = -3 and prongs is 3.
        if (p.threeCharge() != 0) ++tau.prongs;
      }
      if (hadronic) taus.push_back(tau);
    }
    // Sorting comes before any column is built, so the kinematic columns and the three below share
    // one row order. Being stable, the sort leaves taus of equal pT in record order.
    std::stable_sort(taus.begin(), taus.end(),
                     [](VisibleTau const& a, VisibleTau const& b) { return a.pt() > b.pt(); });

    auto table = std::make_unique<pellix::FlatTable>(taus.size(), "GenVisTau", false);
    table->setTableDoc(
        "visible hadronic tau decays: the final-state descendants but neutrinos of each last-copy tau with a hadron "
        "among its descendants, in decreasing pT");
    pellix::addKinematicColumns(taus, *table);
    std::vector<std::int32_t> charge, mother, prongs;
    for (VisibleTau const& t : taus) {
      // Back from thirds to whole units: -3 becomes -1. Integer division drops any remainder.
      charge.push_back(t.threeCharge / 3);
      // A collection index, which is also a GenPart row as long as that table is built from the
      // same collection with one row per particle.
      mother.push_back(static_cast<std::int32_t>(t.tau));
      prongs.push_back(t.prongs);
    }
    table->addColumn<std::int32_t>("charge", charge, "summed charge of the visible decay products");
    table->addColumn<std::int32_t>("genPartIdxMother", mother, "row of the tau in GenPart");
    table->addColumn<std::int32_t>("prongs", prongs, "charged final-state descendants");
    event.put(tableToken_, std::move(table));
  }

private:
  edm::EDGetTokenT<reco::GenParticleCollection> particlesToken_;
  edm::EDPutTokenT<pellix::FlatTable> tableToken_;
  pellix::GenRecordTruth truth_;
  // A buffer kept as a member so its memory can be reused from tau to tau; its content only
  // matters right after the descendants call.
  std::vector<std::uint32_t> descendants_;
};

DEFINE_FWK_MODULE(GenVisTauTableProducer);
