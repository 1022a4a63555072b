// The generator jet tau tagger and the jet/particle merger on hand-made events.
#include "framework/interface/Exception.h"
#include "framework/interface/ParameterSet.h"
#include "framework/interface/Ref.h"
#include "framework/interface/ValueMap.h"
#include "physics/interface/GenParticle.h"
#include "physics/interface/Jet.h"
#include "testutil/ModuleHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using math::XYZTLorentzVector;
using pellix::test::ModuleHarness;

// The vertex is away from the origin and the status is 1, so that the merger test can tell whether
// either is carried over to a jet. The charge is in thirds.
reco::GenParticle particle(int pdgId, int threeCharge = 0, XYZTLorentzVector const& p4 = {1, 2, 3, 10}) {
  reco::GenParticle p(0, p4, reco::Candidate::Point(0.1, 0.2, 0.3), pdgId, 1);
  p.setThreeCharge(threeCharge);
  return p;
}

// Particles put by "in", then jets made of the particles at the given positions.
struct JetEvent {
  // The inner vectors of jetConstituents hold positions in `particles`; an empty one makes a jet
  // without constituents.
  std::vector<reco::GenParticle> particles;
  std::vector<std::vector<std::size_t>> jetConstituents;

  // The particles go in first, because each daughter pointer is built from the handle that put()
  // returns. The jets' handle is passed on to callers that need the product id or a key for a
  // value map.
  edm::OrphanHandle<reco::GenJetCollection> put(edm::Event& in) const {
    auto const particleHandle = in.put(std::make_unique<reco::GenParticleCollection>(particles));
    auto jets = std::make_unique<reco::GenJetCollection>();
    for (auto const& constituents : jetConstituents) {
      // The energy grows with the position, 6 for the first jet and 7 for the second, so that
      // copied jets can be told apart.
      reco::GenJet jet(0, XYZTLorentzVector(5, 0, 0, 6 + static_cast<double>(jets->size())));
      for (std::size_t key : constituents) jet.addDaughter(reco::CandidatePtr(particleHandle, key));
      jets->push_back(std::move(jet));
    }
    return in.put(std::move(jets));
  }
};

edm::ParameterSet taggerConfig() {
  edm::ParameterSet cfg;
  cfg.addParameter<edm::InputTag>("src", edm::InputTag("in"));
  return cfg;
}

TEST(GenJetTauTaggerProducer, FlagsJetsWithATauConstituent) {
  ModuleHarness h("GenJetTauTaggerProducer", taggerConfig());
  h.produces<reco::GenParticleCollection>();
  h.produces<reco::GenJetCollection>();
  auto const flagsToken = h.reads<edm::ValueMap<bool>>("");

  // Jets: tau- among pions; pions and photons only; no constituents; tau+ alone.
  JetEvent const withTaus{{particle(211, 3), particle(-15, -3), particle(22), particle(-211, -3), particle(15, 3)},
                          {{0, 1, 2}, {0, 2, 3}, {}, {4}}};
  // A tau among the particles but no jets at all: the map must come out without values, whatever
  // the particles are.
  JetEvent const noJets{{particle(15, 3)}, {}};
  // The map is read by product id and position, and the ids are known only once the jets are put.
  // They are stored in event order, which is how the run callback indexes them.
  std::vector<edm::ProductID> jetIds;
  for (auto const* e : {&withTaus, &noJets})
    h.addEvent([&jetIds, e](edm::Event& in) { jetIds.push_back(e->put(in).id()); });

  std::vector<std::vector<bool>> flags;
  h.run([&](std::size_t i, edm::Event const& out) {
    auto const& map = out.get(flagsToken);
    // Holds for the event without jets too: the empty collection still has its entry in the map.
    EXPECT_EQ(map.idSize(), 1u) << "event " << i;
    std::vector<bool> eventFlags;
    for (std::size_t k = 0; k < map.size(); ++k) eventFlags.push_back(map.get(jetIds.at(i), k));
    flags.push_back(eventFlags);
  });
  ASSERT_EQ(flags.size(), 2u);
  // Jets 0 and 3 contain PDG ids -15 and 15, so the sign does not matter. Jet 1 has pions and a
  // photon, and jet 2 has nothing to look at.
  EXPECT_EQ(flags[0], (std::vector<bool>{true, false, false, true}));
  EXPECT_TRUE(flags[1].empty());
}

TEST(GenJetTauTaggerProducer, MissingJetsEndTheEventAndMissingSrcTheConfiguration) {
  ModuleHarness h("GenJetTauTaggerProducer", taggerConfig());
  // The jets exist, but under the instance name "other". The tag "in" carries no instance name, so
  // it does not match them.
  h.produces<reco::GenJetCollection>("other");
  h.addEvent([](edm::Event& in) { in.put(std::make_unique<reco::GenJetCollection>(), "other"); });
  try {
    h.run([](std::size_t, edm::Event const&) {});
    FAIL() << "ran without its jets";
  } catch (edm::Exception const& e) {
    EXPECT_EQ(e.categoryCode(), edm::errors::ProductNotFound) << e.what();
  }

  // An empty parameter set lacks src, which is reported as a configuration error and not as a
  // missing product.
  ModuleHarness unconfigured("GenJetTauTaggerProducer", edm::ParameterSet());
  unconfigured.addEvent([](edm::Event&) {});
  try {
    unconfigured.run([](std::size_t, edm::Event const&) {});
    FAIL() << "built without src";
  } catch (edm::Exception const& e) {
    EXPECT_EQ(e.categoryCode(), edm::errors::Configuration) << e.what();
    EXPECT_NE(std::string(e.what()).find("src"), std::string::npos) << e.what();
  }
}

// The three inputs come from the same module "in" and differ in type or instance name.
// MergerEvent::put and MergerHarness have to use the same names.
edm::ParameterSet mergerConfig() {
  edm::ParameterSet cfg;
  cfg.addParameter<edm::InputTag>("srcJet", edm::InputTag("in"));
  cfg.addParameter<edm::InputTag>("srcPart", edm::InputTag("in", "extra"));
  cfg.addParameter<edm::InputTag>("hasTauAnc", edm::InputTag("in", "tau"));
  return cfg;
}

// One event of the merger's inputs: jets with their tau flags (the map keyed
// by the jets unless `mapKeyedByJets` is false) and extra particles.
struct MergerEvent {
  JetEvent jets;
  std::vector<bool> tauFlags;
  std::vector<reco::GenParticle> extra;
  bool mapKeyedByJets = true;

  // The jets and the extra particles are put before the map is filled, because the map needs the
  // handle of the collection it is keyed by. The flags must be as many as that collection has
  // elements.
  void put(edm::Event& in) const {
    auto const jetHandle = jets.put(in);
    auto const extraHandle = in.put(std::make_unique<reco::GenParticleCollection>(extra), "extra");
    auto map = std::make_unique<edm::ValueMap<bool>>();
    edm::ValueMap<bool>::Filler filler(*map);
    if (mapKeyedByJets)
      filler.insert(jetHandle, tauFlags.begin(), tauFlags.end());
    else
      filler.insert(extraHandle, tauFlags.begin(), tauFlags.end());
    // The filler works on *map, so it has to finish before the map is handed to the event.
    filler.fill();
    in.put(std::move(map), "tau");
  }
};

// Declares what MergerEvent::put puts and holds the tokens for the two products of the merger. The
// tests add events first and then call runMerger once.
struct MergerHarness {
  ModuleHarness h{"GenJetGenPartMerger", mergerConfig()};
  edm::EDGetTokenT<reco::GenJetCollection> merged;
  edm::EDGetTokenT<edm::ValueMap<bool>> flags;

  MergerHarness() {
    // This unnamed collection holds the constituents of the jets. The particles to be merged are
    // the ones named "extra".
    h.produces<reco::GenParticleCollection>();
    h.produces<reco::GenJetCollection>();
    h.produces<reco::GenParticleCollection>("extra");
    h.produces<edm::ValueMap<bool>>("tau");
    merged = h.reads<reco::GenJetCollection>("merged");
    flags = h.reads<edm::ValueMap<bool>>("hasTauAnc");
  }
  void add(MergerEvent const& e) {
    // The event is captured by copy: it is put later, during the run, when the temporary passed to
    // add() is gone.
    h.addEvent([e](edm::Event& in) { e.put(in); });
  }
};

// The merged jets of each event with their flags read through the map and the
// PDG ids of their constituents (which live only as long as the event).
struct MergedJets {
  std::vector<reco::GenJet> jets;
  std::vector<bool> flags;
  std::vector<std::vector<int>> constituentIds;
};

// Copies the results out of each event, so that the tests can compare them after the run has
// ended.
std::vector<MergedJets> runMerger(MergerHarness& m) {
  std::vector<MergedJets> result;
  m.h.run([&](std::size_t, edm::Event const& out) {
    auto const jets = out.getHandle(m.merged);
    auto const& map = out.get(m.flags);
    MergedJets r;
    for (std::size_t k = 0; k < jets->size(); ++k) {
      r.jets.push_back((*jets)[k]);
      // The reference is made from the merged collection, so the lookup works only if the output
      // map is keyed by that collection and not by the input jets.
      r.flags.push_back(map[edm::Ref<reco::GenJetCollection>(jets, k)]);
      r.constituentIds.emplace_back();
      for (auto const* c : (*jets)[k].getGenConstituents()) r.constituentIds.back().push_back(c->pdgId());
    }
    // One flag for each merged jet and none left over, which the lookups above would not notice.
    EXPECT_EQ(map.size(), jets->size());
    result.push_back(std::move(r));
  });
  return result;
}

TEST(GenJetGenPartMerger, CopiesJetsThenAddsOneJetPerParticle) {
  MergerHarness m;
  JetEvent const twoJets{{particle(211, 3), particle(-15, -3), particle(22)}, {{0, 1}, {2}}};
  // An electron, an up quark (+2/3), a down antiquark (+1/3) and a space-like four-vector.
  std::vector<reco::GenParticle> const extra = {particle(11, -3, {3, 4, 12, 13.5}), particle(2, 2, {0, 0, 5, 5}),
                                                particle(-1, 1, {1, 0, 0, 2}), particle(22, 0, {3, 0, 4, 4})};
  // Two jets and four particles make six entries; particle k becomes entry 2 + k.
  m.add({twoJets, {true, false}, extra});
  m.add({twoJets, {false, true}, {}});
  m.add({{{particle(13, -3)}, {}}, {}, {particle(13, -3, {0, 3, 4, 5.1})}});
  auto const events = runMerger(m);
  ASSERT_EQ(events.size(), 3u);

  auto const& first = events[0];
  ASSERT_EQ(first.jets.size(), 6u);
  EXPECT_EQ(first.flags, (std::vector<bool>{true, false, false, false, false, false}));
  // Copied jets keep everything, constituents included.
  EXPECT_EQ(first.jets[0].p4(), XYZTLorentzVector(5, 0, 0, 6));
  EXPECT_EQ(first.constituentIds[0], (std::vector<int>{211, -15}));
  EXPECT_EQ(first.constituentIds[1], (std::vector<int>{22}));
  // Particle entries.
  reco::GenJet const& electron = first.jets[2];
  EXPECT_EQ(electron.p4(), XYZTLorentzVector(3, 4, 12, 13.5));
  EXPECT_DOUBLE_EQ(electron.pt(), 5);
  EXPECT_EQ(electron.charge(), -1);
  EXPECT_EQ(electron.threeCharge(), -3);
  EXPECT_EQ(electron.pdgId(), 11);
  // The particle has status 1, which is not carried over.
  EXPECT_EQ(electron.status(), 0);
  EXPECT_EQ(electron.numberOfDaughters(), 0u);
  EXPECT_TRUE(first.constituentIds[2].empty());
  EXPECT_EQ(electron.vertex(), reco::Candidate::Point(0, 0, 0));  // not the particle's vertex
  // The entry takes a whole charge: 2 thirds become 0 in integer arithmetic, and the threeCharge
  // of the jet follows from that 0. The electron's -3 thirds become -1 and so survive.
  EXPECT_EQ(first.jets[3].charge(), 0);                           // +2/3
  EXPECT_EQ(first.jets[3].threeCharge(), 0);
  EXPECT_EQ(first.jets[3].pdgId(), 2);
  EXPECT_EQ(first.jets[4].threeCharge(), 0);  // +1/3
  // E² - p² is 4 - 1 = 3.
  EXPECT_DOUBLE_EQ(first.jets[4].mass(), std::sqrt(3.0));
  // E² - p² is 16 - 25 = -9, and the mass is the root of its size with the sign kept.
  EXPECT_DOUBLE_EQ(first.jets[5].mass(), -3.0);  // E below |p|: negative mass, no exception

  // No extra particles: a copy of the jets with their flags.
  ASSERT_EQ(events[1].jets.size(), 2u);
  EXPECT_EQ(events[1].flags, (std::vector<bool>{false, true}));

  // No jets: only particle entries, all false, and the (empty) map is not consulted.
  ASSERT_EQ(events[2].jets.size(), 1u);
  EXPECT_EQ(events[2].flags, (std::vector<bool>{false}));
  EXPECT_EQ(events[2].jets[0].pdgId(), 13);
}

TEST(GenJetGenPartMerger, TauMapKeyedByAnotherCollectionIsAnInvalidReference) {
  MergerHarness m;
  JetEvent const oneJet{{particle(211, 3)}, {{0}}};
  // One flag for one extra particle, so filling the map succeeds. The failure comes when the
  // merger looks up the jet in it.
  m.add({oneJet, {true}, {particle(22)}, false});
  try {
    runMerger(m);
    FAIL() << "merged with a map of another collection";
  } catch (edm::Exception const& e) {
    EXPECT_EQ(e.categoryCode(), edm::errors::InvalidReference) << e.what();
    EXPECT_NE(std::string(e.what()).find("ValueMap: no associated value for given product and index"),
              std::string::npos)
        << e.what();
  }
}

TEST(GenJetGenPartMerger, MissingInputsEndTheEvent) {
  // Without the map, an event without jets still works; one with jets does not.
  for (bool withJets : {false, true}) {
    // The tau map is neither declared nor put. Each turn builds a fresh harness, because the first
    // event with jets ends its run with an exception.
    ModuleHarness h("GenJetGenPartMerger", mergerConfig());
    h.produces<reco::GenParticleCollection>();
    h.produces<reco::GenJetCollection>();
    h.produces<reco::GenParticleCollection>("extra");
    JetEvent const jets{{particle(211, 3)}, {{0}}};
    JetEvent const noJets{{}, {}};
    h.addEvent([&](edm::Event& in) {
      (withJets ? jets : noJets).put(in);
      in.put(std::make_unique<reco::GenParticleCollection>(), "extra");
    });
    bool ran = false;
    try {
      h.run([&](std::size_t, edm::Event const&) { ran = true; });
      // Reached when nothing was thrown, which is right only for the event without jets, where no
      // flag has to be looked up.
      EXPECT_FALSE(withJets) << "ran without the tau map";
    } catch (edm::Exception const& e) {
      EXPECT_TRUE(withJets) << e.what();
      EXPECT_EQ(e.categoryCode(), edm::errors::ProductNotFound) << e.what();
    }
    EXPECT_EQ(ran, !withJets);
  }
}

}  // namespace
