// The settings of the generator-truth table producers on hand-made
// particles: invisible ids of the missing momentum, the dressing cone and
// the minimum pT of dressed leptons, and the values they refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "TableCells.h"
#include "dataformats/interface/FlatTable.h"
#include "framework/interface/Exception.h"
#include "framework/interface/ParameterSet.h"
#include "physics/interface/DeltaR.h"
#include "physics/interface/GenParticle.h"
#include "testutil/ModuleHarness.h"

namespace {

using math::XYZTLorentzVector;
using pellix::FlatTable;
using pellix::test::cellOf;
using pellix::test::columnOf;
using pellix::test::ModuleHarness;

reco::GenParticle particle(int pdgId, int status, double pt, double eta, double phi) {
  return reco::GenParticle(0, XYZTLorentzVector::fromPtEtaPhiM(pt, eta, phi, 0), reco::Candidate::Point(), pdgId,
                           status);
}

// Runs `plugin` configured by `configure` on one event of `particles` and
// returns its table.
FlatTable tableOf(char const* plugin, std::vector<reco::GenParticle> const& particles,
                  std::function<void(edm::ParameterSet&)> const& configure = {}) {
  edm::ParameterSet cfg;
  cfg.addParameter<edm::InputTag>("src", edm::InputTag("in"));
  if (configure) configure(cfg);
  ModuleHarness h(plugin, cfg);
  h.produces<reco::GenParticleCollection>();
  auto const token = h.reads<FlatTable>();
  h.addEvent([&](edm::Event& in) { in.put(std::make_unique<reco::GenParticleCollection>(particles)); });
  std::vector<FlatTable> out;
  h.run([&](std::size_t, edm::Event const& e) { out.push_back(e.get(token)); });
  return out.at(0);
}

// A neutrino, a neutralino and a neutrino that is not final.
TEST(GenMETTableProducer, SumsTheFinalStateInvisibleIdsItIsGiven) {
  std::vector<reco::GenParticle> const particles = {
      particle(-14, 1, 30, 0, 0), particle(1000022, 1, 40, 1, 0.5 * std::numbers::pi), particle(12, 2, 100, 0, 2)};
  FlatTable const neutrinos = tableOf("GenMETTableProducer", particles);
  EXPECT_TRUE(neutrinos.isSingleton());
  EXPECT_EQ(neutrinos.tableName(), "GenMET");
  EXPECT_FLOAT_EQ(cellOf<float>(neutrinos, "pt"), 30);
  EXPECT_FLOAT_EQ(cellOf<float>(neutrinos, "phi"), 0);
  FlatTable const bsm = tableOf("GenMETTableProducer", particles, [](edm::ParameterSet& c) {
    c.addParameter<std::vector<int>>("invisibleIds", {12, 14, 16, -1000022});
  });
  EXPECT_FLOAT_EQ(cellOf<float>(bsm, "pt"), 50);
  EXPECT_FLOAT_EQ(cellOf<float>(bsm, "phi"), static_cast<float>(std::atan2(40.0, 30.0)));
}

// Electron at phi 0, muon at phi 0.3; photons at phi 0.12, 0.15 (a tie: the
// first lepton), 0.22 and 0.5.
TEST(GenDressedLeptonTableProducer, ConeAndMinimumPt) {
  std::vector<reco::GenParticle> const particles = {particle(11, 1, 20, 0, 0),   particle(13, 1, 10, 0, 0.3),
                                                    particle(22, 1, 1, 0, 0.12), particle(22, 1, 2, 0, 0.15),
                                                    particle(22, 1, 4, 0, 0.22), particle(22, 1, 8, 0, 0.5)};
  auto const pt = [](FlatTable const& t) { return columnOf<float>(t, "pt"); };
  auto const sum = [](std::vector<std::pair<double, double>> const& ptPhi) {
    double x = 0, y = 0;
    for (auto const& [p, phi] : ptPhi) x += p * std::cos(phi), y += p * std::sin(phi);
    return std::hypot(x, y);
  };
  double const muon = sum({{10, 0.3}, {4, 0.22}});
  // deltaR 0.1: only the photon at 0.22 joins a lepton, the muon.
  FlatTable const narrow = tableOf("GenDressedLeptonTableProducer", particles);
  EXPECT_EQ(columnOf<std::int32_t>(narrow, "pdgId"), (std::vector<std::int32_t>{11, 13}));
  EXPECT_NEAR(pt(narrow)[0], 20, 0.02);
  EXPECT_NEAR(pt(narrow)[1], muon, 0.02);
  // deltaR 0.2: 0.12 and the tie 0.15 join the electron, 0.22 still the muon only.
  FlatTable const wide = tableOf("GenDressedLeptonTableProducer", particles,
                                 [](edm::ParameterSet& c) { c.addParameter<double>("deltaR", 0.2); });
  EXPECT_NEAR(pt(wide)[0], sum({{20, 0}, {1, 0.12}, {2, 0.15}}), 0.03);
  EXPECT_NEAR(pt(wide)[1], muon, 0.02);
  // A minimum above the dressed muon.
  FlatTable const hard = tableOf("GenDressedLeptonTableProducer", particles, [](edm::ParameterSet& c) {
    c.addParameter<double>("deltaR", 0.2);
    c.addParameter<double>("ptMin", 15.0);
  });
  EXPECT_EQ(columnOf<std::int32_t>(hard, "pdgId"), (std::vector<std::int32_t>{11}));
}

// Many leptons and photons, some across phi = +-pi and in far-forward
// cells: every photon joins the lepton that a search over all leptons finds
// (the binning in eta-phi only spares the comparisons).
TEST(GenDressedLeptonTableProducer, DressesLikeASearchOverAllLeptons) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> eta(-3, 3), phi(-std::numbers::pi, std::numbers::pi), pt(1, 50);
  std::vector<reco::GenParticle> particles;
  for (int i = 0; i < 300; ++i)
    particles.push_back(particle(i % 2 ? 11 : -13, 1, pt(random) + 20, eta(random), phi(random)));
  particles.push_back(particle(11, 1, 30, 0.1, std::numbers::pi - 0.01));  // the wrap in phi
  particles.push_back(particle(22, 1, 5, 0.1, -std::numbers::pi + 0.02));
  particles.push_back(particle(13, 1, 30, 8, 1));  // far forward
  particles.push_back(particle(22, 1, 5, 8.1, 1));
  for (int i = 0; i < 2000; ++i) particles.push_back(particle(22, 1, pt(random) / 10, eta(random), phi(random)));
  for (double const cone : {0.05, 0.4, 3.5, 7.0}) {
    SCOPED_TRACE(cone);
    std::vector<XYZTLorentzVector> dressed;
    for (auto const& p : particles)
      if (p.pdgId() != 22) dressed.push_back(p.p4());
    std::vector<std::size_t> leptons;
    for (std::size_t i = 0; i < particles.size(); ++i)
      if (particles[i].pdgId() != 22) leptons.push_back(i);
    for (auto const& g : particles) {
      if (g.pdgId() != 22) continue;
      std::size_t nearest = leptons.size();
      double best = cone * cone;
      for (std::size_t l = 0; l < leptons.size(); ++l) {
        double const d2 = reco::deltaR2(particles[leptons[l]].eta(), particles[leptons[l]].phi(), g.eta(), g.phi());
        if (d2 < best) best = d2, nearest = l;
      }
      if (nearest < leptons.size()) dressed[nearest] += g.p4();
    }
    std::vector<float> expected;
    for (auto const& d : dressed) expected.push_back(static_cast<float>(d.pt()));
    std::sort(expected.begin(), expected.end(), std::greater<>());
    FlatTable const table = tableOf("GenDressedLeptonTableProducer", particles,
                                    [&](edm::ParameterSet& c) { c.addParameter<double>("deltaR", cone); });
    std::vector<float> const got = columnOf<float>(table, "pt");
    ASSERT_EQ(got.size(), expected.size());
    // pt is stored with a reduced mantissa (about 3e-3 relative).
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 4e-3 * expected[i]) << i;
  }
}

TEST(GenTruthTables, RefuseSettingsWithoutMeaning) {
  struct Case {
    char const* plugin;
    std::function<void(edm::ParameterSet&)> configure;
    char const* message;
  };
  Case const cases[] = {
      {"GenMETTableProducer",
       [](edm::ParameterSet& c) {
         c.addParameter<std::vector<int>>("invisibleIds", {12, 0});
       },
       "GenMETTableProducer: invisibleIds holds 0, not a PDG id"},
      {"GenDressedLeptonTableProducer", [](edm::ParameterSet& c) { c.addParameter<double>("deltaR", 0.0); },
       "GenDressedLeptonTableProducer: deltaR must be a positive number, not 0"},
      {"GenDressedLeptonTableProducer", [](edm::ParameterSet& c) { c.addParameter<double>("ptMin", -1.0); },
       "GenDressedLeptonTableProducer: ptMin must be a non-negative number, not -1"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      tableOf(c.plugin, {}, c.configure);
      ADD_FAILURE() << "built";
    } catch (vorn::Exception const& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
