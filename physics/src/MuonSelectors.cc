/*
 * Decides whether a muon passes the named selections, from its track quality, its distance to a
 * vertex and how well its segments agree with the track. The helpers at the top compare track and
 * segment positions in each chamber; isGoodMuon and segmentCompatibility build on them, and the
 * medium and soft selections build on those two in turn. Nothing is stored between calls. Several
 * helpers dereference track references without a test, so each selection checks for null tracks
 * before it calls them.
 */
#include "physics/interface/MuonSelectors.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include "framework/interface/Exception.h"

namespace muon {
namespace {

using reco::Muon;

// Track-segment distance in standard deviations along one coordinate.
double pull(float track, float trackErr, float segment, float segmentErr) {
  // The two errors add in quadrature: 3 and 4 give a sigma of 5. Widening to double first keeps
  // the difference below from being rounded in float.
  double const sigma = std::hypot(double(trackErr), double(segmentErr));
  double const delta = double(track) - double(segment);
  if (sigma > 0) return delta / sigma;
  // Without a usable error there is nothing to divide by, so equal positions agree perfectly and
  // different ones are infinitely far apart.
  return delta == 0 ? 0.0 : std::numeric_limits<double>::infinity();
}

bool goodCoordinate(float track, float trackErr, float segment, float segmentErr) {
  // Either test is enough: a distance of 2 passes whatever the errors, and a distance of 10 with a
  // sigma of 5 passes with a pull of 2.
  return std::fabs(track - segment) < 3 || std::fabs(pull(track, trackErr, segment, segmentErr)) < 3;
}

// Both errors must be positive for y to count; otherwise callers ignore y instead of rejecting the
// segment.
bool measuresY(reco::MuonChamberMatch const& chamber, reco::MuonSegmentMatch const& segment) {
  return chamber.yErr > 0 && segment.yErr > 0;
}

bool hasGoodSegment(Muon const& muon, Muon::ArbitrationType arbitration, bool needY) {
  for (auto const& chamber : muon.matches())
    for (auto const& segment : chamber.segmentMatches) {
      if (!Muon::passesArbitration(segment, arbitration)) continue;
      if (!goodCoordinate(chamber.x, chamber.xErr, segment.x, segment.xErr)) continue;
      // A segment that cannot be compared in y is accepted on x alone, even when y is asked for.
      if (needY && measuresY(chamber, segment) && !goodCoordinate(chamber.y, chamber.yErr, segment.y, segment.yErr))
        continue;
      return true;
    }
  return false;
}

// The inner track must not be null; the callers test it before they get here.
bool innerTrackHits(Muon const& muon) {
  auto const& hp = muon.innerTrack()->hitPattern();
  return hp.numberOfValidPixelHits() > 0 && hp.trackerLayersWithMeasurement() > 5;
}

// The best track must not be null, which is also for the caller to test.
bool bestTrackNearVertex(Muon const& muon, reco::Vertex const& vertex) {
  reco::Track const& best = *muon.muonBestTrack();
  return std::fabs(best.dxy(vertex.position())) < 0.2 && std::fabs(best.dz(vertex.position())) < 0.5;
}

bool hasGlobalMuonHits(Muon const& muon) {
  return muon.globalTrack().isNonnull() && muon.globalTrack()->hitPattern().numberOfValidMuonHits() > 0;
}

}  // namespace

bool isGoodMuon(Muon const& muon, SelectionType type, Muon::ArbitrationType arbitration) {
  switch (type) {
    case All: return true;
    case AllGlobalMuons: return muon.isGlobalMuon();
    case AllStandAloneMuons: return muon.isStandAloneMuon();
    case AllTrackerMuons: return muon.isTrackerMuon();
    case TrackerMuonArbitrated: return muon.isTrackerMuon() && muon.numberOfMatchedStations(arbitration) > 0;
    // Arbitration is required of tracker muons only; a muon of another kind passes without any
    // matched station.
    case AllArbitrated: return !muon.isTrackerMuon() || muon.numberOfMatchedStations(arbitration) > 0;
    case GlobalMuonPromptTight:
      return muon.isGlobalMuon() && muon.globalTrack().isNonnull() && muon.globalTrack()->normalizedChi2() < 10 &&
             hasGlobalMuonHits(muon);
    case TMOneStationLoose: return muon.isTrackerMuon() && hasGoodSegment(muon, arbitration, false);
    case TMOneStationTight: return muon.isTrackerMuon() && hasGoodSegment(muon, arbitration, true);
  }
  throw edm::Exception(edm::errors::Configuration) << "muon::isGoodMuon: unknown selection type " << int(type);
}

float segmentCompatibility(Muon const& muon, Muon::ArbitrationType arbitration) {
  std::map<std::pair<int, int>, double> stationScore;  // crossed stations and their best score
  for (auto const& chamber : muon.matches()) {
    // The lookup creates the station with score 0 before any segment is seen, so a crossed station
    // with no accepted segment still counts in the average and lowers it.
    double& score = stationScore[{chamber.detector, chamber.station}];
    for (auto const& segment : chamber.segmentMatches) {
      if (!Muon::passesArbitration(segment, arbitration)) continue;
      double const px = pull(chamber.x, chamber.xErr, segment.x, segment.xErr);
      double const py = measuresY(chamber, segment) ? pull(chamber.y, chamber.yErr, segment.y, segment.yErr) : 0.0;
      // The score falls linearly from 1 at no distance to 0 at four standard deviations: pulls of
      // 1.2 and 1.6 combine to 2 and score 0.5. An infinite pull also ends at 0. The best segment
      // of the station is kept.
      score = std::max(score, std::max(0.0, 1.0 - std::hypot(px, py) / 4.0));
    }
  }
  if (stationScore.empty()) return 0.f;
  double sum = 0;
  for (auto const& [station, score] : stationScore) sum += score;
  // Three stations scoring 1, 0.5 and 0 give 0.5.
  return static_cast<float>(sum / double(stationScore.size()));
}

double validHitFraction(reco::Track const& track) {
  auto const& hp = track.hitPattern();
  int const valid = hp.numberOfValidTrackerHits();
  // Hits lost before, along and after the measured track all count against it: 16 valid and 4 lost
  // hits give 0.8. A track with neither gives 0.
  int const all = valid + hp.numberOfLostTrackerHits(reco::HitPattern::TRACK_HITS) +
                  hp.numberOfLostTrackerHits(reco::HitPattern::MISSING_INNER_HITS) +
                  hp.numberOfLostTrackerHits(reco::HitPattern::MISSING_OUTER_HITS);
  return all > 0 ? double(valid) / all : 0.0;
}

bool isGoodGlobalMuon(Muon const& muon) {
  return muon.isGlobalMuon() && muon.globalTrack().isNonnull() && muon.globalTrack()->normalizedChi2() < 3 &&
         muon.combinedQuality().chi2LocalPosition < 12 && muon.combinedQuality().trkKink < 20;
}

bool isLooseMuon(Muon const& muon) { return muon.isPFMuon() && (muon.isGlobalMuon() || muon.isTrackerMuon()); }

bool isMediumMuon(Muon const& muon, bool run2016HipMitigation) {
  // The null test has to come before the inner track is dereferenced for its hit fraction.
  if (!isLooseMuon(muon) || muon.innerTrack().isNull()) return false;
  if (validHitFraction(*muon.innerTrack()) < (run2016HipMitigation ? 0.49 : 0.8)) return false;
  // A good global fit lowers the segment score needed: 0.4 passes with one and fails without.
  return segmentCompatibility(muon) > (isGoodGlobalMuon(muon) ? 0.303f : 0.451f);
}

bool isTightMuon(Muon const& muon, reco::Vertex const& vertex) {
  if (!muon.isGlobalMuon() || !muon.isPFMuon()) return false;
  // All three tracks are dereferenced below, directly or in the helpers, so this test must stay
  // first.
  if (muon.globalTrack().isNull() || muon.innerTrack().isNull() || muon.muonBestTrack().isNull()) return false;
  return muon.globalTrack()->normalizedChi2() < 10 && hasGlobalMuonHits(muon) && muon.numberOfMatchedStations() > 1 &&
         bestTrackNearVertex(muon, vertex) && innerTrackHits(muon);
}

bool isSoftMuon(Muon const& muon, reco::Vertex const& vertex, bool run2016HipMitigation) {
  if (muon.innerTrack().isNull() || !isGoodMuon(muon, TMOneStationTight)) return false;
  reco::Track const& inner = *muon.innerTrack();
  auto const& hp = inner.hitPattern();
  return hp.trackerLayersWithMeasurement() > 5 && hp.pixelLayersWithMeasurement() > 0 &&
         std::fabs(inner.dxy(vertex.position())) < 0.3 && std::fabs(inner.dz(vertex.position())) < 20 &&
         (run2016HipMitigation || inner.quality(reco::Track::highPurity));
}

bool isHighPtMuon(Muon const& muon, reco::Vertex const& vertex) {
  // The global track is not tested here because hasGlobalMuonHits does it and fails on null.
  if (!muon.isGlobalMuon() || muon.innerTrack().isNull() || muon.muonBestTrack().isNull()) return false;
  reco::Track const& best = *muon.muonBestTrack();
  return hasGlobalMuonHits(muon) && muon.numberOfMatchedStations() > 1 && best.ptError() / best.pt() < 0.3 &&
         bestTrackNearVertex(muon, vertex) && innerTrackHits(muon);
}

}  // namespace muon
