/*
 * Checks the muon identification functions, the segment compatibility and the matched-station
 * count on hand-built muons. A fixture holds settings for a muon that passes all five
 * identifications; a test alters some of them, then calls build(), which makes the tracks and
 * links the muon to them. The selectors run on the muon that build() returns. The tests of segment
 * matching alone skip the fixture and give a bare muon a list of chamber matches.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "physics/interface/MuonSelectors.h"

namespace {

using reco::HitPattern;
using reco::MuonChamberMatch;
using reco::MuonSegmentMatch;

// Both bits together are what the default arbitration asks for; a segment with BestInChamber alone
// counts only under the weaker SegmentArbitration.
constexpr unsigned kArbitrated = MuonSegmentMatch::BestInChamber | MuonSegmentMatch::ArbitratedToMuon;

// The track error is 1 and the segment errors are 0, so the distance between trackX and segmentX
// is itself the pull in sigma: chamber(1, 0, 2.6f) is a segment 2.6 sigma away.
MuonChamberMatch chamber(int station, float trackX, float segmentX, unsigned mask = kArbitrated) {
  MuonChamberMatch c;
  c.detector = MuonChamberMatch::DT;
  c.station = station;
  c.x = trackX;
  c.xErr = 1;
  c.segmentMatches.push_back({segmentX, 0, 0, 0, mask});
  return c;
}

// A prompt muon that passes every identification; each test case spoils one
// ingredient. The tracks live in `tracks` (inner 0, outer 1, global 2).
struct MuonFixture {
  std::vector<reco::Track> tracks;
  pat::Muon muon;
  // At the origin, so the reference point of a track is also its displacement from the vertex.
  reco::Vertex vertex{{0, 0, 0}, math::SymMatrix33::diagonal(1e-6, 1e-6, 1e-6), 10.f, 12.f};

  // 14 valid hits and none lost, in 4 + 8 = 12 tracker layers.
  HitPattern::Counts innerHits{
      .validPixelHits = 4, .validStripHits = 10, .pixelLayersWithMeasurement = 4, .stripLayersWithMeasurement = 8};
  HitPattern::Counts globalHits{.validPixelHits = 4,
                                .validStripHits = 10,
                                .validMuonHits = 20,
                                .pixelLayersWithMeasurement = 4,
                                .stripLayersWithMeasurement = 8};
  // With the 30 degrees of freedom and the pt of 30 set in build(), these give chi2/ndof 20/30 =
  // 0.67 and a global pt resolution of 1/30 = 0.03.
  double globalChi2 = 20, innerPtError = 0.3, globalPtError = 1;
  reco::Track::Point globalRef{0.001, 0, 0};
  bool highPurity = true;

  // The energy squared, 1000, equals 30 * 30 + 10 * 10, so the muon is massless.
  MuonFixture() : muon(-1, math::XYZTLorentzVector(30, 0, 10, std::sqrt(1000.0))) {
    muon.setType(reco::Muon::GlobalMuon | reco::Muon::TrackerMuon | reco::Muon::StandAloneMuon | reco::Muon::PFMuon);
    // The best track is the global one, so globalRef and globalPtError also set the position and
    // resolution of the best track.
    muon.setBestTrack(reco::Muon::CombinedTrack);
    muon.setCombinedQuality({2.f, 5.f});
    muon.setMatches({chamber(1, 0, 0.1f), chamber(2, 5, 5.2f)});
  }

  // Builds the tracks from the current settings and points the muon at them.
  pat::Muon const& build() {
    // The hit counts, errors and flags above are read only here, so a change to them has no effect
    // until the next build(). Type, matches and combined quality sit on the muon itself and
    // survive a rebuild.
    tracks.clear();
    tracks.emplace_back(10, 20, reco::Track::Point(0.001, 0, 0), reco::Track::Vector(30, 0, 10), -1, innerPtError,
                        HitPattern(innerHits));
    // Must come before the next emplace_back, while back() is still the inner track.
    if (highPurity) tracks.back().setQuality(reco::Track::highPurity);
    tracks.emplace_back(15, 20, reco::Track::Point(0, 0, 0), reco::Track::Vector(29, 0, 10), -1, 3, HitPattern());
    tracks.emplace_back(globalChi2, 30, globalRef, reco::Track::Vector(30, 0, 10), -1, globalPtError,
                        HitPattern(globalHits));
    // The three references share one product and differ by index. They take the address of
    // `tracks`, so the fixture must stay in place and alive while the muon is used.
    edm::ProductID const id(1, 7);
    muon.setInnerTrack(reco::TrackRef(id, &tracks, 0));
    muon.setOuterTrack(reco::TrackRef(id, &tracks, 1));
    muon.setGlobalTrack(reco::TrackRef(id, &tracks, 2));
    return muon;
  }
};

struct Expect {
  bool loose, medium, tight, soft, highPt;
};

// `spoil` runs on a fresh fixture before build(), so it may change both the track settings and the
// muon.
struct IdCase {
  char const* what;
  std::function<void(MuonFixture&)> spoil;
  Expect expect;
};

TEST(MuonSelectors, EachCriterionMatters) {
  // The numbers in the names follow from the fixture: five layers are 4 pixel + 1 strip, chi2/ndof
  // 11 is 330/30, the valid-hit fraction is 14 / (14 + 4 + 2) = 0.7, and the pt resolution is
  // 12/30 = 0.4.
  IdCase const cases[] = {
      {"passes everything", [](MuonFixture&) {}, {true, true, true, true, true}},
      {"not particle-flow",
       [](MuonFixture& f) { f.muon.setType(f.muon.type() & ~reco::Muon::PFMuon); },
       {false, false, false, true, true}},
      {"not a tracker muon",
       [](MuonFixture& f) { f.muon.setType(f.muon.type() & ~reco::Muon::TrackerMuon); },
       {true, true, true, false, true}},
      {"no pixel hit",
       [](MuonFixture& f) { f.innerHits.validPixelHits = 0, f.innerHits.pixelLayersWithMeasurement = 0; },
       {true, true, false, false, false}},
      {"five tracker layers",
       [](MuonFixture& f) { f.innerHits.stripLayersWithMeasurement = 1; },
       {true, true, false, false, false}},
      {"global fit far in z",
       [](MuonFixture& f) {
         // Only the global track moves. Its dz to the vertex is 0.6 - 0.001 * 10/30, about 0.5997,
         // while the inner track stays at z = 0, and the soft selection still passes.
         f.globalRef = {0.001, 0, 0.6};
       },
       {true, true, false, true, false}},
      {"global fit chi2/ndof 11", [](MuonFixture& f) { f.globalChi2 = 330; }, {true, true, false, true, true}},
      {"no muon hit in the global fit",
       [](MuonFixture& f) { f.globalHits.validMuonHits = 0; },
       {true, true, false, true, false}},
      {"one matched station",
       [](MuonFixture& f) { f.muon.setMatches({chamber(1, 0, 0)}); },
       {true, true, false, true, false}},
      {"segments claimed by another muon",
       [](MuonFixture& f) {
         // The segments lie exactly on the track but lack ArbitratedToMuon, so they do not count
         // as matches. The loose selection still passes, as it does not depend on segments.
         f.muon.setMatches(
             {chamber(1, 0, 0, MuonSegmentMatch::BestInChamber), chamber(2, 0, 0, MuonSegmentMatch::BestInChamber)});
       },
       {true, false, false, false, false}},
      {"valid-hit fraction 0.7",
       [](MuonFixture& f) { f.innerHits.lostTrackerHits = 4, f.innerHits.missingOuterHits = 2; },
       {true, false, true, true, true}},
      {"best track pt resolution 0.4", [](MuonFixture& f) { f.globalPtError = 12; }, {true, true, true, true, false}},
      {"inner track not high purity", [](MuonFixture& f) { f.highPurity = false; }, {true, true, true, false, true}},
  };
  for (auto const& c : cases) {
    // A new fixture for each case, so that one spoiled ingredient cannot leak into the next case.
    MuonFixture f;
    c.spoil(f);
    pat::Muon const& mu = f.build();
    EXPECT_EQ(muon::isLooseMuon(mu), c.expect.loose) << c.what;
    EXPECT_EQ(muon::isMediumMuon(mu), c.expect.medium) << c.what;
    EXPECT_EQ(muon::isTightMuon(mu, f.vertex), c.expect.tight) << c.what;
    EXPECT_EQ(muon::isSoftMuon(mu, f.vertex), c.expect.soft) << c.what;
    EXPECT_EQ(muon::isHighPtMuon(mu, f.vertex), c.expect.highPt) << c.what;
  }
}

// One muon fails both selections without the flag and passes them with it: medium then accepts the
// lower valid fraction, and soft no longer asks for high purity.
TEST(MuonSelectors, Run2016FlagRelaxesMediumAndSoft) {
  MuonFixture f;
  f.innerHits.lostTrackerHits = 10;  // valid fraction 14/24 = 0.58
  f.highPurity = false;
  pat::Muon const& mu = f.build();
  EXPECT_FALSE(muon::isMediumMuon(mu));
  EXPECT_TRUE(muon::isMediumMuon(mu, true));
  EXPECT_FALSE(muon::isSoftMuon(mu, f.vertex));
  EXPECT_TRUE(muon::isSoftMuon(mu, f.vertex, true));
}

TEST(MuonSelectors, MediumCompatibilityThresholdDependsOnGlobalQuality) {
  // One crossed station, segment 2.6 sigma away: compatibility 1 - 2.6/4 = 0.35.
  MuonFixture f;
  f.muon.setMatches({chamber(1, 0, 2.6f)});
  // `good` refers to f.muon, not to a copy, so its checks must come before the quality is changed
  // below.
  pat::Muon const& good = f.build();
  EXPECT_NEAR(muon::segmentCompatibility(good), 0.35f, 1e-6);
  EXPECT_TRUE(muon::isMediumMuon(good));  // good global: > 0.303

  f.muon.setCombinedQuality({2.f, 25.f});  // kink too large: not good global, needs > 0.451
  // The compatibility is still 0.35, which lies between the two thresholds; only the change of
  // quality turns the answer.
  EXPECT_FALSE(muon::isMediumMuon(f.build()));
}

TEST(MuonSelectors, SegmentCompatibility) {
  struct Case {
    char const* what;
    std::vector<MuonChamberMatch> matches;
    float expected;
  };
  // A chamber that the track crosses without leaving a segment: it lowers the result, here to 0.5
  // beside one perfect station.
  MuonChamberMatch empty = chamber(3, 0, 0);
  empty.segmentMatches.clear();
  // The x pull stays 0, so the loss comes from y alone: the errors 0.6 and 0.8 combine to
  // sqrt(0.36 + 0.64) = 1.
  MuonChamberMatch withY = chamber(1, 0, 0);
  withY.yErr = 0.6f;
  withY.segmentMatches[0].y = 2;
  withY.segmentMatches[0].yErr = 0.8f;                              // combined sigma 1: pull_y 2 -> 1 - 2/4
  MuonChamberMatch twoSegments = chamber(2, 0, 3);                  // pull 3 -> 0.25
  // Added after the worse segment, so taking the first one instead of the best would give 0.25.
  twoSegments.segmentMatches.push_back({1, 0, 0, 0, kArbitrated});  // pull 1 -> 0.75, the best
  // At 8 sigma, 1 - 8/4 would be -1; the expected 0 shows that the result is cut off below.
  Case const cases[] = {
      {"no chamber crossed", {}, 0.f},
      {"perfect segments", {chamber(1, 0, 0), chamber(2, 0, 0)}, 1.f},
      {"one of two stations without segment", {chamber(1, 0, 0), empty}, 0.5f},
      {"segment 8 sigma away", {chamber(1, 0, 8)}, 0.f},
      {"y pull counts where measured", {withY}, 0.5f},
      {"best segment of a station", {twoSegments}, 0.75f},
      {"not arbitrated", {chamber(1, 0, 0, MuonSegmentMatch::BestInChamber)}, 0.f},
  };
  for (auto const& c : cases) {
    pat::Muon mu;
    mu.setMatches(c.matches);
    EXPECT_NEAR(muon::segmentCompatibility(mu), c.expected, 1e-6) << c.what;
  }
  // The muon of the last case again: BestInChamber is enough under SegmentArbitration, so the
  // result goes from 0 to 1.
  pat::Muon mu;
  mu.setMatches({chamber(1, 0, 0, MuonSegmentMatch::BestInChamber)});
  EXPECT_NEAR(muon::segmentCompatibility(mu, reco::Muon::SegmentArbitration), 1.f, 1e-6);
}

TEST(MuonSelectors, OneStationLooseAndTight) {
  pat::Muon mu;
  mu.setType(reco::Muon::TrackerMuon);
  // The x pull of 0.5 is good throughout; only y changes. The loose selection passes on x alone,
  // while the tight one also needs y wherever it is measured.
  MuonChamberMatch c = chamber(1, 0, 0.5f);
  c.y = 0;
  c.yErr = 0.1f;
  c.segmentMatches[0].y = 10;
  c.segmentMatches[0].yErr = 0.1f;  // y off by 10 cm and 70 sigma
  mu.setMatches({c});
  EXPECT_TRUE(muon::isGoodMuon(mu, muon::TMOneStationLoose));
  EXPECT_FALSE(muon::isGoodMuon(mu, muon::TMOneStationTight));
  c.segmentMatches[0].yErr = 0;  // chamber without y measurement
  // The muon was given a copy of `c`, so the edited match has to be set again. y is still 10 cm
  // off, but a zero error takes it out of the decision.
  mu.setMatches({c});
  EXPECT_TRUE(muon::isGoodMuon(mu, muon::TMOneStationTight));
  EXPECT_TRUE(muon::isGoodMuon(mu, muon::TrackerMuonArbitrated));
  EXPECT_FALSE(muon::isGoodMuon(mu, muon::AllGlobalMuons));
  // A value that names no handled selection must throw, not quietly return false.
  EXPECT_THROW(muon::isGoodMuon(mu, static_cast<muon::SelectionType>(9)), edm::Exception);
}

// Two chambers of station 1 count once. Station 2 has only BestInChamber, so it drops out when
// arbitration to the muon is also required: 1 station instead of 2.
TEST(Muon, MatchedStationsCountDistinctStationsUnderArbitration) {
  pat::Muon mu;
  MuonChamberMatch second = chamber(1, 0, 0);  // another chamber of station 1
  mu.setMatches({chamber(1, 0, 0), second, chamber(2, 0, 0, MuonSegmentMatch::BestInChamber)});
  EXPECT_EQ(mu.numberOfMatchedStations(reco::Muon::SegmentAndTrackArbitration), 1);
  EXPECT_EQ(mu.numberOfMatchedStations(reco::Muon::SegmentArbitration), 2);
  EXPECT_EQ(mu.numberOfMatchedStations(reco::Muon::NoArbitration), 2);
}

}  // namespace
