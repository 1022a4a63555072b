// GenJetClusterProducer on hand-made particles whose jets follow by hand,
// with the tau tagger and the jet/particle merger run on its jets.
#include <gtest/gtest.h>
#include <fastjet/ClusterSequence.hh>

#include <algorithm>
#include <functional>
#include <random>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "framework/interface/Exception.h"
#include "framework/interface/ParameterSet.h"
#include "framework/interface/ValueMap.h"
#include "physics/interface/GenParticle.h"
#include "physics/interface/Jet.h"
#include "testutil/ModuleHarness.h"

namespace {

using math::XYZTLorentzVector;
using pellix::test::ModuleHarness;

// The charge is given in thirds of the elementary charge, so 3 stands for +1. The constructor gets
// charge 0 and setThreeCharge then sets the real value.
reco::GenParticle particle(int pdgId, int status, int threeCharge, double pt, double eta, double phi, double mass = 0) {
  reco::GenParticle p(0, XYZTLorentzVector::fromPtEtaPhiM(pt, eta, phi, mass), reco::Candidate::Point(), pdgId, status);
  p.setThreeCharge(threeCharge);
  return p;
}

// Positions 0 and 1 are 0.22 apart in (eta, phi); 2 and 6 are 0.5 apart,
// far from the rest; 3 is a neutrino, 4 decayed, 5 soft and alone, 7 a
// stable tau alone.
std::vector<reco::GenParticle> const kParticles = {
    particle(211, 1, 3, 30, 0, 0, 0.1396),
    particle(22, 1, 0, 20, 0.1, 0.2),
    particle(-211, 1, -3, 15, 0, 2.0, 0.1396),
    particle(14, 1, 0, 50, 0, 1.0),
    particle(111, 2, 0, 100, 0, 0, 0.135),
    particle(321, 1, 3, 5, 0, -2.5, 0.4937),
    particle(22, 1, 0, 12, 0, 2.5),
    particle(15, 1, -3, 40, 0, -1.0, 1.777),
};

// Sets just the source of the particles. What a test does not add comes from the module's own
// defaults, and the first case below depends on them.
edm::ParameterSet clusterConfig() {
  edm::ParameterSet cfg;
  cfg.addParameter<edm::InputTag>("src", edm::InputTag("in"));
  return cfg;
}

// The keys are positions in kParticles. The sum starts from a zero vector, so an empty list gives
// zero.
XYZTLorentzVector sumOf(std::vector<std::size_t> const& keys) {
  XYZTLorentzVector sum;
  for (std::size_t k : keys) sum += kParticles[k].p4();
  return sum;
}

TEST(GenJetClusterProducer, ClustersTheSelectedParticlesByHand) {
  struct Case {
    char const* what;
    std::function<void(edm::ParameterSet&)> configure;
    // The order matters on both levels: jets by falling pT, and within a jet the daughters in the
    // order in which the test walks them.
    std::vector<std::vector<std::size_t>> jets;  // constituents, leading jet first
  };
  // Particles 0 and 1 add up to a pT of about 49.8, since 30² + 20² + 2·30·20·cos 0.2 is about
  // 2476. That puts their jet ahead of the tau at 40, but just behind the neutrino at 50 once the
  // selection admits it. Particles 2 and 6 are 0.5 apart, so a radius of 0.4 keeps them as two
  // jets and 0.6 joins them into one of about 26.
  Case const cases[] = {
      {"defaults: anti-kt 0.4 above 10 GeV, no neutrinos", [](edm::ParameterSet&) {}, {{0, 1}, {7}, {2}, {6}}},
      {"a larger radius joins 2 and 6",
       [](edm::ParameterSet& c) { c.addParameter<double>("rParam", 0.6); },
       {{0, 1}, {7}, {2, 6}}},
      {"a lower pT cut keeps the soft kaon",
       [](edm::ParameterSet& c) { c.addParameter<double>("jetPtMin", 1.0); },
       {{0, 1}, {7}, {2}, {6}, {5}}},
      {"a selection with the neutrino",
       [](edm::ParameterSet& c) { c.addParameter<std::string>("particleSelection", "status == 1"); },
       {{3}, {0, 1}, {7}, {2}, {6}}},
      {"kt finds the same jets here",
       [](edm::ParameterSet& c) { c.addParameter<std::string>("algorithm", "kt"); },
       {{0, 1}, {7}, {2}, {6}}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    auto cfg = clusterConfig();
    c.configure(cfg);
    // Each case needs a harness of its own, because the configuration is handed over at
    // construction.
    ModuleHarness h("GenJetClusterProducer", cfg);
    h.produces<reco::GenParticleCollection>();
    auto const jetsToken = h.reads<reco::GenJetCollection>();
    // The input is read back from the event so that the daughters can be compared with the very
    // collection the module saw.
    auto const particlesToken = h.readsTag<reco::GenParticleCollection>(edm::InputTag("in"));
    h.addEvent([](edm::Event& in) { in.put(std::make_unique<reco::GenParticleCollection>(kParticles)); });
    // An ASSERT inside the callback returns from the callback alone. The flag is set at its end,
    // so it also catches a callback that was never called.
    bool checked = false;
    h.run([&](std::size_t, edm::Event const& out) {
      auto const& jets = out.get(jetsToken);
      auto const particles = out.getHandle(particlesToken);
      ASSERT_EQ(jets.size(), c.jets.size());
      for (std::size_t j = 0; j < jets.size(); ++j) {
        SCOPED_TRACE("jet " + std::to_string(j));
        XYZTLorentzVector const expected = sumOf(c.jets[j]);
        // The tolerance allows for rounding, as the clustering may add the same momenta in another
        // order.
        EXPECT_NEAR(jets[j].px(), expected.px(), 1e-9);
        EXPECT_NEAR(jets[j].py(), expected.py(), 1e-9);
        EXPECT_NEAR(jets[j].pz(), expected.pz(), 1e-9);
        EXPECT_NEAR(jets[j].energy(), expected.energy(), 1e-9);
        // Has to hold before the loop, which asks the jet for daughter k by the expected count.
        ASSERT_EQ(jets[j].numberOfDaughters(), c.jets[j].size());
        int threeCharge = 0;
        for (std::size_t k = 0; k < c.jets[j].size(); ++k) {
          auto const& d = jets[j].daughterPtr(k);
          EXPECT_EQ(d.id(), particles.id());
          EXPECT_EQ(d.key(), c.jets[j][k]);
          // The address shows that the daughter points into the event's own collection. The
          // elements of kParticles are equal in value but are different objects.
          EXPECT_EQ(d.get(), &(*particles)[c.jets[j][k]]);
          threeCharge += kParticles[c.jets[j][k]].threeCharge();
        }
        // The jet's charge is the sum over its constituents: 3 + 0 = 3 for the pion and photon,
        // and -3 for the tau alone.
        EXPECT_EQ(jets[j].threeCharge(), threeCharge);
        EXPECT_EQ(jets[j].getGenConstituents().size(), c.jets[j].size());
      }
      checked = true;
    });
    EXPECT_TRUE(checked);
  }
}

// The generator modules take the jets as they take any generator jets: the
// tau jet is flagged, and the merger puts the particles beside the jets.
TEST(GenJetClusterProducer, FeedsTheTauTaggerAndTheMerger) {
  ModuleHarness h("GenJetClusterProducer", clusterConfig());
  h.produces<reco::GenParticleCollection>();
  edm::ParameterSet tagger;
  // testedLabel is the label the harness gives to the clustering module, so both added modules
  // read its jets as they would read those of any other module.
  tagger.addParameter<edm::InputTag>("src", edm::InputTag(ModuleHarness::testedLabel));
  h.addModule("taus", "GenJetTauTaggerProducer", tagger);
  edm::ParameterSet merger;
  merger.addParameter<edm::InputTag>("srcJet", edm::InputTag(ModuleHarness::testedLabel));
  merger.addParameter<edm::InputTag>("srcPart", edm::InputTag("in"));
  merger.addParameter<edm::InputTag>("hasTauAnc", edm::InputTag("taus"));
  h.addModule("merged", "GenJetGenPartMerger", merger);
  auto const jetsToken = h.reads<reco::GenJetCollection>();
  auto const flagsToken = h.readsTag<edm::ValueMap<bool>>(edm::InputTag("taus"));
  auto const mergedToken = h.readsTag<reco::GenJetCollection>(edm::InputTag("merged", "merged"));
  auto const mergedFlagsToken = h.readsTag<edm::ValueMap<bool>>(edm::InputTag("merged", "hasTauAnc"));
  h.addEvent([](edm::Event& in) { in.put(std::make_unique<reco::GenParticleCollection>(kParticles)); });
  bool checked = false;
  h.run([&](std::size_t, edm::Event const& out) {
    auto const jets = out.getHandle(jetsToken);
    auto const& flags = out.get(flagsToken);
    ASSERT_EQ(jets->size(), 4u);
    std::vector<bool> tau;
    for (std::size_t j = 0; j < jets->size(); ++j) tau.push_back(flags.get(jets.id(), j));
    EXPECT_EQ(tau, (std::vector<bool>{false, true, false, false}));  // the tau is the second jet

    auto const merged = out.getHandle(mergedToken);
    auto const& mergedFlags = out.get(mergedFlagsToken);
    // Four jets and eight particles give 12 entries: the jets at 0 to 3, particle k at 4 + k.
    ASSERT_EQ(merged->size(), jets->size() + kParticles.size());
    EXPECT_EQ((*merged)[1].numberOfDaughters(), 1u);
    EXPECT_EQ((*merged)[4].pdgId(), 211);  // the first particle after the jets
    EXPECT_TRUE(mergedFlags.get(merged.id(), 1));
    // Entry 11 is the tau itself. The flag speaks of a jet's constituents, so an entry made from a
    // particle is false even for a tau.
    EXPECT_FALSE(mergedFlags.get(merged.id(), 4 + 7));  // the tau as a particle entry
    checked = true;
  });
  EXPECT_TRUE(checked);
}

TEST(GenJetClusterProducer, RejectsUnknownAlgorithmsAndBadNumbers) {
  struct Case {
    std::function<void(edm::ParameterSet&)> configure;
    char const* message;
  };
  Case const cases[] = {
      {[](edm::ParameterSet& c) { c.addParameter<std::string>("algorithm", "siscone"); },
       "GenJetClusterProducer: algorithm is \"siscone\"; expected \"antikt\", \"kt\" or \"cambridge\""},
      {[](edm::ParameterSet& c) { c.addParameter<double>("rParam", 0); },
       "GenJetClusterProducer: rParam must be positive, not 0"},
      {[](edm::ParameterSet& c) { c.addParameter<double>("jetPtMin", -1); },
       "GenJetClusterProducer: jetPtMin must be a non-negative number, not -1"},
      {[](edm::ParameterSet& c) { c.addParameter<std::string>("particleSelection", "status ==="); }, "status ==="},
      {[](edm::ParameterSet& c) { c.addParameter<int>("maxParticles", 0); },
       "GenJetClusterProducer: maxParticles must be a positive number, not 0"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.message);
    auto cfg = clusterConfig();
    c.configure(cfg);
    ModuleHarness h("GenJetClusterProducer", cfg);
    h.produces<reco::GenParticleCollection>();
    h.addEvent([](edm::Event&) {});
    try {
      h.run();
      ADD_FAILURE() << "built";
    } catch (vorn::Exception const& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// The clustering time of an event grows faster than its particles: one with
// more than maxParticles to cluster stops the job, the events before kept.
TEST(GenJetClusterProducer, AnEventWithMoreParticlesThanTheBoundStopsTheJob) {
  auto cfg = clusterConfig();
  cfg.addParameter<int>("maxParticles", 5);
  ModuleHarness h("GenJetClusterProducer", cfg);
  h.produces<reco::GenParticleCollection>();
  std::vector<reco::GenParticle> const few(kParticles.begin(), kParticles.begin() + 3);
  h.addEvent([&](edm::Event& in) { in.put(std::make_unique<reco::GenParticleCollection>(few)); });
  h.addEvent([](edm::Event& in) { in.put(std::make_unique<reco::GenParticleCollection>(kParticles)); });
  std::size_t done = 0;
  try {
    h.run([&](std::size_t, edm::Event const&) { ++done; });
    ADD_FAILURE() << "ran";
  } catch (vorn::Exception const& e) {
    EXPECT_NE(std::string(e.what()).find("GenJetClusterProducer: event run: 1 lumi: 1 event: 2 has more than "
                                         "maxParticles = 5 particles to cluster (of its 8)"),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(done, 1u);
}

// A momentum that is not a number (which crashed the clustering) stops the
// job naming the event and the particle.
TEST(GenJetClusterProducer, AParticleWithoutAFiniteMomentumStopsTheJob) {
  ModuleHarness h("GenJetClusterProducer", clusterConfig());
  h.produces<reco::GenParticleCollection>();
  std::vector<reco::GenParticle> particles = kParticles;
  particles[2].setP4(XYZTLorentzVector(std::nan(""), 1, 1, 5));
  h.addEvent([&](edm::Event& in) { in.put(std::make_unique<reco::GenParticleCollection>(particles)); });
  try {
    h.run();
    ADD_FAILURE() << "ran";
  } catch (vorn::Exception const& e) {
    EXPECT_NE(std::string(e.what()).find("GenJetClusterProducer: event run: 1 lumi: 1 event: 1 has particle 2 (pdgId "
                                         "-211) with a momentum that is not finite"),
              std::string::npos)
        << e.what();
  }
}

// Particles of exactly one momentum, which tie at distance 0 (and made the
// clustering cubic: minutes for 10^4): one jet of all of them, at once.
TEST(GenJetClusterProducer, ManyParticlesOfOneMomentumFormOneJet) {
  ModuleHarness h("GenJetClusterProducer", clusterConfig());
  h.produces<reco::GenParticleCollection>();
  auto const jetsToken = h.reads<reco::GenJetCollection>();
  std::vector<reco::GenParticle> many(10000, kParticles[7]);  // the stable tau
  many.push_back(kParticles[0]);                              // and a pion elsewhere
  h.addEvent([&](edm::Event& in) { in.put(std::make_unique<reco::GenParticleCollection>(many)); });
  bool checked = false;
  h.run([&](std::size_t, edm::Event const& event) {
    auto const& jets = event.get(jetsToken);
    ASSERT_EQ(jets.size(), 2u);
    EXPECT_EQ(jets[0].numberOfDaughters(), 10000u);
    EXPECT_NEAR(jets[0].pt(), 10000 * kParticles[7].pt(), 1e-6 * jets[0].pt());
    EXPECT_EQ(jets[0].charge(), -10000);
    EXPECT_EQ(jets[1].numberOfDaughters(), 1u);
    checked = true;
  });
  EXPECT_TRUE(checked);
}

// The jets of the producer against the same particles clustered one by one
// (no grouping, the plain strategy), constituents and momenta.
void expectJetsOfParticlesOneByOne(std::vector<reco::GenParticle> const& particles, std::string const& algorithm,
                                   std::uint64_t maxNeighbourPairs = 250000000) {
  auto cfg = clusterConfig();
  cfg.addParameter<std::string>("algorithm", algorithm);
  cfg.addParameter<std::uint64_t>("maxNeighbourPairs", maxNeighbourPairs);
  ModuleHarness h("GenJetClusterProducer", cfg);
  h.produces<reco::GenParticleCollection>();
  auto const jetsToken = h.reads<reco::GenJetCollection>();
  h.addEvent([&](edm::Event& in) { in.put(std::make_unique<reco::GenParticleCollection>(particles)); });

  std::vector<fastjet::PseudoJet> inputs;
  for (std::size_t i = 0; i < particles.size(); ++i) {
    inputs.emplace_back(particles[i].px(), particles[i].py(), particles[i].pz(), particles[i].energy());
    inputs.back().set_user_index(static_cast<int>(i));
  }
  auto const alg = algorithm == "kt"          ? fastjet::kt_algorithm
                   : algorithm == "cambridge" ? fastjet::cambridge_algorithm
                                              : fastjet::antikt_algorithm;
  fastjet::ClusterSequence const sequence(inputs,
                                          fastjet::JetDefinition(alg, 0.4, fastjet::E_scheme, fastjet::N2Plain));
  auto const expected = fastjet::sorted_by_pt(sequence.inclusive_jets(10.0));

  bool checked = false;
  h.run([&](std::size_t, edm::Event const& out) {
    auto const& jets = out.get(jetsToken);
    ASSERT_EQ(jets.size(), expected.size());
    for (std::size_t j = 0; j < jets.size(); ++j) {
      SCOPED_TRACE("jet " + std::to_string(j));
      EXPECT_NEAR(jets[j].px(), expected[j].px(), 1e-9 * expected[j].e());
      EXPECT_NEAR(jets[j].py(), expected[j].py(), 1e-9 * expected[j].e());
      EXPECT_NEAR(jets[j].pz(), expected[j].pz(), 1e-9 * expected[j].e());
      EXPECT_NEAR(jets[j].energy(), expected[j].e(), 1e-9 * expected[j].e());
      std::vector<std::size_t> keys, expectedKeys;
      for (std::size_t k = 0; k < jets[j].numberOfDaughters(); ++k) keys.push_back(jets[j].daughterPtr(k).key());
      for (auto const& c : expected[j].constituents()) expectedKeys.push_back(static_cast<std::size_t>(c.user_index()));
      std::sort(expectedKeys.begin(), expectedKeys.end());
      EXPECT_EQ(keys, expectedKeys);
    }
    checked = true;
  });
  EXPECT_TRUE(checked);
}

// Particles at one rapidity and azimuth but of different energies and
// masses (and identical taus) go in as their sum, and particles along the
// beam are left out: the same jets as one by one, for every algorithm. Neighbours within R, soft and hard, make the
// groups compete with them.
TEST(GenJetClusterProducer, ParticlesOfOneDirectionGiveTheJetsOfOneByOne) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<reco::GenParticle> particles;
  for (int i = 0; i < 40; ++i) {
    // one direction: eta 0.5 massless; rapidity 0.3 for the massive ones
    particles.push_back(particle(22, 1, 0, 1 + 30 * u(rng), 0.5, 1.0));
    double const pt = 1 + 20 * u(rng), m = 0.1 + 2 * u(rng), rapidity = 0.3;
    double const mt = std::hypot(pt, m);
    particles.emplace_back(
        0,
        XYZTLorentzVector(pt * std::cos(1.3), pt * std::sin(1.3), mt * std::sinh(rapidity), mt * std::cosh(rapidity)),
        reco::Candidate::Point(), 211, 1);
    particles.push_back(kParticles[7]);                                                           // identical taus
    particles.emplace_back(0, XYZTLorentzVector(0, 0, 10, 10), reco::Candidate::Point(), 22, 1);  // along the beam
  }
  for (int i = 0; i < 30; ++i)  // neighbours, some within R of the groups
    particles.push_back(particle(211, 1, 3, 0.5 + 40 * u(rng), 0.2 + 0.6 * u(rng), 0.6 + 1.2 * u(rng), 0.1396));
  for (char const* algorithm : {"antikt", "kt", "cambridge"}) {
    SCOPED_TRACE(algorithm);
    expectJetsOfParticlesOneByOne(particles, algorithm);
  }
}

// Many of them cluster at once: 20000 of one direction and different
// energies (which took minutes) form one jet of all of them; 10000 alike
// along the beam (minutes too) are left out.
TEST(GenJetClusterProducer, ManyParticlesOfOneDirectionFormOneJet) {
  ModuleHarness h("GenJetClusterProducer", clusterConfig());
  h.produces<reco::GenParticleCollection>();
  auto const jetsToken = h.reads<reco::GenJetCollection>();
  std::vector<reco::GenParticle> many;
  for (int i = 0; i < 20000; ++i) many.push_back(particle(22, 1, 0, 1 + i % 97, 0.5, 1.0));
  for (int i = 0; i < 10000; ++i)  // and alike along the beam, which join no jet with pT
    many.emplace_back(0, XYZTLorentzVector(0, 0, -50, 50), reco::Candidate::Point(), 22, 1);
  h.addEvent([&](edm::Event& in) { in.put(std::make_unique<reco::GenParticleCollection>(many)); });
  bool checked = false;
  h.run([&](std::size_t, edm::Event const& event) {
    auto const& jets = event.get(jetsToken);
    ASSERT_EQ(jets.size(), 1u);
    EXPECT_EQ(jets[0].numberOfDaughters(), 20000u);
    EXPECT_NEAR(jets[0].eta(), 0.5, 1e-12);
    checked = true;
  });
  EXPECT_TRUE(checked);
}

// Crowded particles cost the square of the crowd: beyond maxNeighbourPairs
// anti-kt and kt stop the job naming the event, while Cambridge switches to
// its N ln N method and finds the same jets.
TEST(GenJetClusterProducer, ACrowdedEventStopsAntiKtAndKtButNotCambridge) {
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<reco::GenParticle> crowd;
  for (int i = 0; i < 200; ++i) crowd.push_back(particle(211, 1, 3, 1 + 20 * u(rng), 0.1 * u(rng), 0.1 * u(rng)));
  for (int i = 0; i < 50; ++i) crowd.push_back(particle(211, 1, 3, 5 + 20 * u(rng), -3 + 6 * u(rng), 6 * u(rng)));
  expectJetsOfParticlesOneByOne(crowd, "cambridge", 1000);
  for (char const* algorithm : {"antikt", "kt"}) {
    SCOPED_TRACE(algorithm);
    auto cfg = clusterConfig();
    cfg.addParameter<std::string>("algorithm", algorithm);
    cfg.addParameter<std::uint64_t>("maxNeighbourPairs", 1000);
    ModuleHarness h("GenJetClusterProducer", cfg);
    h.produces<reco::GenParticleCollection>();
    h.addEvent([&](edm::Event& in) { in.put(std::make_unique<reco::GenParticleCollection>(crowd)); });
    try {
      h.run();
      ADD_FAILURE() << "ran";
    } catch (vorn::Exception const& e) {
      EXPECT_NE(std::string(e.what()).find("GenJetClusterProducer: event run: 1 lumi: 1 event: 1 has its 250 particle "
                                           "directions to cluster crowded into"),
                std::string::npos)
          << e.what();
      EXPECT_NE(std::string(e.what()).find("more than maxNeighbourPairs = 1000"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
