#pragma once
#include "physics/interface/Muon.h"
#include "physics/interface/Vertex.h"

// The standard muon identifications. Each returns false for a muon that
// lacks a track the definition needs. Impact parameters are taken with
// respect to the given vertex; "inner" is the tracker track, "global" the
// combined fit, "best" the track the muon designates as its best measurement.
namespace muon {

enum SelectionType {
  All = 0,                    // every muon
  AllGlobalMuons = 1,         // found by the global fit
  AllStandAloneMuons = 2,     // found in the muon system alone
  AllTrackerMuons = 3,        // tracker track matched to muon segments
  TrackerMuonArbitrated = 4,  // tracker muon with at least one counting segment
  AllArbitrated = 5,          // not a tracker muon, or an arbitrated one
  GlobalMuonPromptTight = 6,  // global, global-fit chi2/ndof < 10, >= 1 muon hit in it
  TMOneStationLoose = 11,     // tracker muon with one good segment in x
  TMOneStationTight = 12,     // tracker muon with one good segment in x and y
};

// A segment is good in a coordinate when the track is within 3 cm of it or
// within 3 standard deviations (track and segment errors added in quadrature).
bool isGoodMuon(reco::Muon const& muon, SelectionType type,
                reco::Muon::ArbitrationType arbitration = reco::Muon::SegmentAndTrackArbitration);

// How well the track's crossings of the muon stations agree with the matched
// segments, from 0 (no segment anywhere) to 1. Each station the track
// crosses (a detector and station number) weighs the same; its score is the
// best, over the chambers of the station and their counting segments, of
// max(0, 1 - r / 4), with r = sqrt(pull_x^2 + pull_y^2) the distance between
// track and segment in standard deviations (y only where measured). The
// result is the mean score over the crossed stations; 0 without any.
float segmentCompatibility(reco::Muon const& muon,
                           reco::Muon::ArbitrationType arbitration = reco::Muon::SegmentAndTrackArbitration);

// Valid tracker hits over valid + lost + missing inner + missing outer
// hits; 0 for a track without any.
double validHitFraction(reco::Track const& track);

// Global muon with a well-fitted global track: chi2/ndof < 3, position match
// chi2 < 12 and kink < 20.
bool isGoodGlobalMuon(reco::Muon const& muon);

// Particle-flow muon found as global or tracker muon.
bool isLooseMuon(reco::Muon const& muon);

// Loose, inner-track valid-hit fraction >= 0.8 (0.49 with the 2016 mitigation
// flag), and segment compatibility > 0.303 for a good global muon, else > 0.451.
bool isMediumMuon(reco::Muon const& muon, bool run2016HipMitigation = false);

// Global and particle-flow muon, global-fit chi2/ndof < 10, >= 1 muon hit in
// the global fit, segments in >= 2 stations, best track |dxy| < 0.2 cm and
// |dz| < 0.5 cm, >= 1 valid pixel hit and > 5 tracker layers on the inner track.
bool isTightMuon(reco::Muon const& muon, reco::Vertex const& vertex);

// One-station-tight tracker muon, inner track with > 5 tracker layers, > 0
// pixel layers, |dxy| < 0.3 cm, |dz| < 20 cm, and of high purity unless the
// 2016 mitigation flag is set.
bool isSoftMuon(reco::Muon const& muon, reco::Vertex const& vertex, bool run2016HipMitigation = false);

// Global muon with >= 1 muon hit in the global fit, segments in >= 2
// stations, best-track pt resolution < 0.3, best track |dxy| < 0.2 cm and
// |dz| < 0.5 cm, >= 1 valid pixel hit and > 5 tracker layers on the inner track.
bool isHighPtMuon(reco::Muon const& muon, reco::Vertex const& vertex);

}  // namespace muon
