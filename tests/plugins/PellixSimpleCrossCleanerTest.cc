// PellixSimpleCrossCleaner on hand-made events: jets lose their flag only
// for an overlap with a selected muon or electron.
#include "dataformats/ExpectVornException.h"
#include "dataformats/interface/FlatTable.h"
#include "physics/interface/Electron.h"
#include "physics/interface/Jet.h"
#include "physics/interface/Muon.h"
#include "physics/interface/Photon.h"
#include "physics/interface/Tau.h"
#include "testutil/ModuleHarness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {
using pellix::FlatTable;

template <class C>
std::unique_ptr<C> withPts(std::vector<double> const& pts) {
  auto c = std::make_unique<C>();
  for (double pt : pts) c->emplace_back(0, math::XYZTLorentzVector(pt, 0, 0, pt));
  return c;
}

struct JetSpec {
  double pt;
  std::vector<std::size_t> muons, electrons;  // overlap keys
};

template <class C>
reco::CandidatePtrVector overlapList(edm::OrphanHandle<C> const& handle, std::vector<std::size_t> const& keys) {
  reco::CandidatePtrVector list;
  for (auto key : keys) list.push_back(reco::CandidatePtr(handle, key));
  return list;
}

class SimpleCrossCleaner : public ::testing::Test {
protected:
  SimpleCrossCleaner() {
    // Initial selections: jets above 25 GeV, leptons above 10 GeV, every tau
    // and photon.
    cfg.addParameter<edm::InputTag>("jets", edm::InputTag("in"));
    cfg.addParameter<edm::InputTag>("muons", edm::InputTag("in"));
    cfg.addParameter<edm::InputTag>("electrons", edm::InputTag("in"));
    cfg.addParameter<edm::InputTag>("taus", edm::InputTag("in"));
    cfg.addParameter<edm::InputTag>("photons", edm::InputTag("in"));
    cfg.addParameter("jetSel", "pt > 25");
    cfg.addParameter("muonSel", "pt > 10");
    cfg.addParameter("electronSel", "pt > 10");
  }

  // Runs one event and returns the flag tables by instance label.
  std::vector<std::vector<std::uint8_t>> run(std::vector<JetSpec> const& jets, std::vector<double> const& muonPts,
                                             std::vector<double> const& electronPts) {
    pellix::test::ModuleHarness h("PellixSimpleCrossCleaner", cfg);
    h.produces<pat::JetCollection>();
    h.produces<pat::MuonCollection>();
    h.produces<pat::ElectronCollection>();
    h.produces<pat::TauCollection>();
    h.produces<pat::PhotonCollection>();
    std::vector<edm::EDGetTokenT<FlatTable>> tables;
    for (char const* instance : {"jets", "muons", "electrons", "taus", "photons"})
      tables.push_back(h.reads<FlatTable>(instance));
    h.addEvent([&](edm::Event& in) {
      auto const muons = in.put(withPts<pat::MuonCollection>(muonPts));
      auto const electrons = in.put(withPts<pat::ElectronCollection>(electronPts));
      in.put(withPts<pat::TauCollection>({30, 40}));
      in.put(withPts<pat::PhotonCollection>({15}));
      auto out = std::make_unique<pat::JetCollection>();
      for (auto const& j : jets) {
        out->emplace_back(0, math::XYZTLorentzVector(j.pt, 0, 0, j.pt));
        if (!j.muons.empty()) out->back().setOverlaps("muons", overlapList(muons, j.muons));
        if (!j.electrons.empty()) out->back().setOverlaps("electrons", overlapList(electrons, j.electrons));
      }
      in.put(std::move(out));
    });
    std::vector<std::vector<std::uint8_t>> flags;
    h.run([&](std::size_t, edm::Event const& event) {
      for (auto const& token : tables) {
        auto const values = event.get(token).columnValues<std::uint8_t>(0);
        flags.emplace_back(values.begin(), values.end());
      }
    });
    return flags;
  }

  edm::ParameterSet cfg;
};

using Flags = std::vector<std::uint8_t>;

TEST_F(SimpleCrossCleaner, JetsOverlappingSelectedLeptonsLoseTheirFlag) {
  // Muon 0 and electron 1 are selected; muon 1 and electron 0 are not.
  auto const flags = run(
      {
          {30, {1}, {}},      // overlaps an unselected muon: kept
          {30, {0}, {}},      // overlaps a selected muon: cleared
          {30, {}, {0}},      // overlaps an unselected electron: kept
          {30, {1}, {0, 1}},  // the second electron is selected: cleared
          {20, {}, {}},       // not selected in the first place
          {20, {0}, {1}},     // stays unselected
          {40, {}, {}},       // no overlap lists: kept
      },
      {20, 5}, {5, 20});
  ASSERT_EQ(flags.size(), 5u);
  EXPECT_EQ(flags[0], (Flags{1, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(flags[1], (Flags{1, 0}));  // lepton flags are read, not changed
  EXPECT_EQ(flags[2], (Flags{0, 1}));
  EXPECT_EQ(flags[3], (Flags{1, 1}));  // taus and photons keep their selection
  EXPECT_EQ(flags[4], (Flags{1}));
}

TEST_F(SimpleCrossCleaner, NoJetsChangeNothing) {
  auto const flags = run({}, {20}, {20});
  ASSERT_EQ(flags.size(), 5u);
  EXPECT_TRUE(flags[0].empty());
  EXPECT_EQ(flags[1], (Flags{1}));
  EXPECT_EQ(flags[2], (Flags{1}));
}

TEST_F(SimpleCrossCleaner, OverlapBeyondTheLeptonFlagsIsAnError) {
  // The jet's list points at muon 1 of a collection the cleaner sees with
  // one muon only: its key cannot index the flags.
  cfg.addParameter<edm::InputTag>("muons", edm::InputTag("in", "fewer"));
  pellix::test::ModuleHarness h("PellixSimpleCrossCleaner", cfg);
  h.produces<pat::JetCollection>();
  h.produces<pat::MuonCollection>();
  h.produces<pat::MuonCollection>("fewer");
  h.produces<pat::ElectronCollection>();
  h.produces<pat::TauCollection>();
  h.produces<pat::PhotonCollection>();
  h.addEvent([](edm::Event& in) {
    auto const muons = in.put(withPts<pat::MuonCollection>({20, 20}));
    in.put(withPts<pat::MuonCollection>({20}), "fewer");
    in.put(withPts<pat::ElectronCollection>({}));
    in.put(withPts<pat::TauCollection>({}));
    in.put(withPts<pat::PhotonCollection>({}));
    auto jets = withPts<pat::JetCollection>({30});
    jets->back().setOverlaps("muons", overlapList(muons, {1}));
    in.put(std::move(jets));
  });
  EXPECT_TRUE(pellix::test::throwsVorn([&] { h.run([](std::size_t, edm::Event const&) {}); }, "LogicError",
                                       std::string("PellixSimpleCrossCleaner: jet 0 overlaps muons entry 1 but there "
                                                   "are only 1 muons flags")));
}

}  // namespace
