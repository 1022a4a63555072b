// MuonIDTableProducer on hand-made muons: the four flags from the standard
// selectors, the tracker high-pT fallback, the relaxed tests of the 2016
// run range, and events without muons or vertices.
#include "dataformats/ExpectVornException.h"
#include "dataformats/interface/FlatTable.h"
#include "physics/interface/Muon.h"
#include "physics/interface/Vertex.h"
#include "testutil/ModuleHarness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {
using pellix::FlatTable;
using reco::HitPattern;
using reco::Muon;
using reco::Track;

// A muon as its tracks and chambers describe it; the defaults pass every
// standard identification.
struct MuonSpec {
  unsigned type = Muon::GlobalMuon | Muon::TrackerMuon | Muon::PFMuon;
  Muon::MuonTrackType best = Muon::CombinedTrack;
  int innerCharge = -1;
  HitPattern::Counts innerHits{3, 10, 0, 0, 0, 0, 3, 8};  // 3 pixel + 10 strip hits on 11 layers
  bool highPurity = true;
  double globalChi2 = 10;  // over 10 degrees of freedom
  reco::MuonQuality quality{};
  // Track-segment distance in x (in standard deviations) in each station
  // with a segment; two perfect stations by default.
  std::vector<float> segmentPulls = {0, 0};
};

edm::ParameterSet config() {
  edm::ParameterSet cfg;
  cfg.addParameter<edm::InputTag>("muons", edm::InputTag("in"));
  cfg.addParameter<edm::InputTag>("vertices", edm::InputTag("in"));
  cfg.addParameter("name", "Muon");
  return cfg;
}

// Puts vertices on the beam line at the given z, the muons' tracks (inner and
// global per muon, from the origin) and the muons.
void putMuons(edm::Event& in, std::vector<MuonSpec> const& specs, std::vector<double> const& vertexZ = {0}) {
  auto vertices = std::make_unique<reco::VertexCollection>();
  for (double z : vertexZ) vertices->emplace_back(reco::Vertex::Point(0, 0, z), reco::Vertex::Error(), 1.f, 1.f);
  in.put(std::move(vertices));
  auto tracks = std::make_unique<reco::TrackCollection>();
  Track::Vector const momentum(50, 0, 10);
  for (auto const& s : specs) {
    tracks->emplace_back(10, 10, Track::Point(), momentum, s.innerCharge, 1.0, HitPattern(s.innerHits));
    if (s.highPurity) tracks->back().setQuality(Track::highPurity);
    HitPattern::Counts globalHits = s.innerHits;
    globalHits.validMuonHits = 20;
    tracks->emplace_back(s.globalChi2, 10, Track::Point(), momentum, -1, 1.0, HitPattern(globalHits));
  }
  auto const trackHandle = in.put(std::move(tracks));
  auto muons = std::make_unique<pat::MuonCollection>();
  for (std::size_t i = 0; i < specs.size(); ++i) {
    MuonSpec const& s = specs[i];
    muons->emplace_back(-1, math::XYZTLorentzVector(50, 0, 10, 51));
    pat::Muon& mu = muons->back();
    mu.setType(s.type);
    mu.setInnerTrack(reco::TrackRef(trackHandle, 2 * i));
    mu.setGlobalTrack(reco::TrackRef(trackHandle, 2 * i + 1));
    mu.setBestTrack(s.best);
    mu.setCombinedQuality(s.quality);
    std::vector<reco::MuonChamberMatch> chambers;
    for (std::size_t station = 0; station < s.segmentPulls.size(); ++station) {
      reco::MuonChamberMatch chamber;
      chamber.station = static_cast<int>(station) + 1;
      chamber.xErr = chamber.yErr = 1;
      reco::MuonSegmentMatch segment;
      segment.x = s.segmentPulls[station];
      segment.mask = reco::MuonSegmentMatch::BestInChamber | reco::MuonSegmentMatch::ArbitratedToMuon;
      chamber.segmentMatches.push_back(segment);
      chambers.push_back(chamber);
    }
    mu.setMatches(chambers);
  }
  in.put(std::move(muons));
}

struct Flags {
  std::uint8_t tight, highPt, soft, medium;
  friend bool operator==(Flags const&, Flags const&) = default;
  friend std::ostream& operator<<(std::ostream& out, Flags const& f) {
    return out << "tight " << int(f.tight) << ", highPt " << int(f.highPt) << ", soft " << int(f.soft) << ", medium "
               << int(f.medium);
  }
};

struct EventSpec {
  std::vector<MuonSpec> muons;
  std::vector<double> vertexZ = {0};
};

// Runs one event per entry of `events`, all in `run`, and returns each
// event's flags, muon by muon.
std::vector<std::vector<Flags>> runEvents(edm::RunNumber_t run, std::vector<EventSpec> const& events) {
  pellix::test::ModuleHarness h("MuonIDTableProducer", config());
  h.setRun(run);
  h.produces<reco::VertexCollection>();
  h.produces<reco::TrackCollection>();
  h.produces<pat::MuonCollection>();
  auto const out = h.reads<FlatTable>("");
  for (auto const& e : events) h.addEvent([&e](edm::Event& in) { putMuons(in, e.muons, e.vertexZ); });
  std::vector<std::vector<Flags>> result;
  h.run([&](std::size_t i, edm::Event const& event) {
    FlatTable const& t = event.get(out);
    EXPECT_EQ(t.rowCount(), events[i].muons.size());
    std::vector<Flags> flags;
    for (std::uint32_t m = 0; m < t.rowCount(); ++m)
      flags.push_back({t.columnValues<std::uint8_t>(0)[m], t.columnValues<std::uint8_t>(1)[m],
                       t.columnValues<std::uint8_t>(2)[m], t.columnValues<std::uint8_t>(3)[m]});
    result.push_back(flags);
  });
  return result;
}

constexpr edm::RunNumber_t kStandardRun = 300000;
constexpr edm::RunNumber_t kRelaxedRun = 275000;

TEST(MuonIDTableProducer, TableLayout) {
  pellix::test::ModuleHarness h("MuonIDTableProducer", config());
  h.produces<reco::VertexCollection>();
  h.produces<reco::TrackCollection>();
  h.produces<pat::MuonCollection>();
  auto const out = h.reads<FlatTable>("");
  h.addEvent([](edm::Event& in) { putMuons(in, {MuonSpec(), MuonSpec()}); });
  // No muons: no vertex is needed either.
  h.addEvent([](edm::Event& in) { putMuons(in, {}, {}); });
  std::vector<std::uint32_t> rows;
  h.run([&](std::size_t, edm::Event const& event) {
    FlatTable const& t = event.get(out);
    rows.push_back(t.rowCount());
    EXPECT_EQ(t.tableName(), "Muon");
    EXPECT_TRUE(t.isExtension());
    EXPECT_FALSE(t.isSingleton());
    ASSERT_EQ(t.columnCount(), 4u);
    using Type = FlatTable::ColumnType;
    EXPECT_EQ(t.column(0).name, "tightId");
    EXPECT_EQ(t.column(0).type, Type::Bool);
    EXPECT_EQ(t.column(0).doc, "POG Tight muon ID");
    EXPECT_EQ(t.column(1).name, "highPtId");
    EXPECT_EQ(t.column(1).type, Type::UInt8);
    EXPECT_EQ(t.column(1).doc,
              "POG highPt muon ID (1 = tracker high pT, 2 = global high pT, which includes tracker high pT)");
    EXPECT_EQ(t.column(2).name, "softId");
    EXPECT_EQ(t.column(2).type, Type::Bool);
    EXPECT_EQ(
        t.column(2).doc,
        "POG Soft muon ID (using the relaxed cuts in the data Run 2016 B-F periods, and standard cuts elsewhere)");
    EXPECT_EQ(t.column(3).name, "mediumId");
    EXPECT_EQ(t.column(3).type, Type::Bool);
    EXPECT_EQ(t.column(3).doc,
              "POG Medium muon ID (using the relaxed cuts in the data Run 2016 B-F periods, and standard cuts "
              "elsewhere)");
  });
  EXPECT_EQ(rows, (std::vector<std::uint32_t>{2, 0}));
}

TEST(MuonIDTableProducer, FlagsOutsideTheRelaxedRuns) {
  MuonSpec const good;
  MuonSpec trackerOnly;  // not global: only the tracker high-pT test can pass
  trackerOnly.type = Muon::TrackerMuon | Muon::PFMuon;
  trackerOnly.best = Muon::InnerTrack;
  MuonSpec neutralBest = trackerOnly;  // charge 0: pt error taken as 1e6
  neutralBest.innerCharge = 0;
  MuonSpec oneStation = trackerOnly;  // segments in one station only
  oneStation.segmentPulls = {0};
  MuonSpec noSegments = good;
  noSegments.segmentPulls = {};
  MuonSpec notHighPurity = good;
  notHighPurity.highPurity = false;
  MuonSpec fewValidHits = good;  // 13 valid of 21: below the standard 0.8
  fewValidHits.innerHits.lostTrackerHits = 8;

  auto const flags =
      runEvents(kStandardRun, {{{good, trackerOnly, neutralBest, oneStation, noSegments, notHighPurity, fewValidHits}},
                               // Impact parameters are taken at the first vertex: 0.6 cm
                               // away in z is too far for the tight and high-pT IDs.
                               {{good}, {0.6, 0}}});
  ASSERT_EQ(flags.size(), 2u);
  std::vector<Flags> const expected = {
      {1, 2, 1, 1},  // good
      {0, 1, 1, 1},  // trackerOnly
      {0, 0, 1, 1},  // neutralBest
      {0, 0, 1, 1},  // oneStation
      {0, 0, 0, 0},  // noSegments
      {1, 2, 0, 1},  // notHighPurity: the standard soft ID needs it
      {1, 2, 1, 0},  // fewValidHits
  };
  EXPECT_EQ(flags[0], expected);
  EXPECT_EQ(flags[1], (std::vector<Flags>{{0, 0, 1, 1}}));
}

TEST(MuonIDTableProducer, RelaxedSoftAndMediumOnlyInsideTheRunRange) {
  MuonSpec relaxedOnly;  // fails the standard soft and medium IDs, passes the relaxed ones
  relaxedOnly.highPurity = false;
  relaxedOnly.innerHits.lostTrackerHits = 8;
  for (edm::RunNumber_t run : {272006u, 272007u, 278808u, 278809u}) {
    bool const relaxed = run == 272007 || run == 278808;
    EXPECT_EQ(runEvents(run, {{{relaxedOnly}}}), (std::vector<std::vector<Flags>>{{{1, 2, relaxed, relaxed}}}))
        << "run " << run;
  }
}

TEST(MuonIDTableProducer, RelaxedMediumTest) {
  // Compatibility 0.35 from one station whose segment is 2.6 sigma away.
  MuonSpec goodGlobal;
  goodGlobal.segmentPulls = {2.6f};
  MuonSpec badGlobalFit = goodGlobal;  // chi2/ndof 5: not a good global muon
  badGlobalFit.globalChi2 = 50;
  MuonSpec kinked = goodGlobal;
  kinked.quality.trkKink = 25;
  MuonSpec noHits = goodGlobal;
  noHits.innerHits = {};
  MuonSpec fractionAtThreshold = goodGlobal;  // 49 valid of 100: not above 0.49
  fractionAtThreshold.innerHits = {9, 40, 0, 51, 0, 0, 3, 8};
  MuonSpec missingHitsCount = goodGlobal;  // 49 valid of 100 once the missing inner and outer hits count
  missingHitsCount.innerHits = {9, 40, 0, 47, 2, 2, 3, 8};
  MuonSpec justAbove = goodGlobal;  // 49 valid of 99
  justAbove.innerHits = {9, 40, 0, 50, 0, 0, 3, 8};
  MuonSpec notLoose = goodGlobal;
  notLoose.type = Muon::GlobalMuon | Muon::TrackerMuon;

  auto const flags = runEvents(
      kRelaxedRun,
      {{{goodGlobal, badGlobalFit, kinked, noHits, fractionAtThreshold, missingHitsCount, justAbove, notLoose}}});
  ASSERT_EQ(flags.size(), 1u);
  ASSERT_EQ(flags[0].size(), 8u);
  std::vector<int> medium;
  for (auto const& f : flags[0]) medium.push_back(f.medium);
  EXPECT_EQ(medium, (std::vector<int>{1, 0, 0, 0, 0, 0, 1, 0}));
}

TEST(MuonIDTableProducer, MuonsWithoutVertexAreAnError) {
  pellix::test::ModuleHarness h("MuonIDTableProducer", config());
  h.produces<reco::VertexCollection>();
  h.produces<reco::TrackCollection>();
  h.produces<pat::MuonCollection>();
  h.addEvent([](edm::Event& in) { putMuons(in, {MuonSpec()}, {}); });
  try {
    h.run([](std::size_t, edm::Event const&) { ADD_FAILURE() << "a table was put"; });
    ADD_FAILURE() << "no error";
  } catch (vorn::Exception const& e) {
    EXPECT_EQ(e.category(), "LogicError");
    EXPECT_NE(e.message().find("no vertex in in"), std::string::npos) << e.message();
  }
}

TEST(MuonIDTableProducer, DescriptionRequiresMuonsAndName) {
  for (char const* missing : {"muons", "name"}) {
    edm::ParameterSet cfg = config();
    cfg.eraseParameter(missing);
    try {
      pellix::test::ModuleHarness h("MuonIDTableProducer", cfg);
      h.run([](std::size_t, edm::Event const&) {});
      ADD_FAILURE() << "accepted without " << missing;
    } catch (vorn::Exception const& e) {
      EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
    }
  }
}

}  // namespace
