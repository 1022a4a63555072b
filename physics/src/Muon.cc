/*
 * Answers which track represents a muon best and how many stations it is matched in, with one
 * arbitration test applied per segment.
 */
#include "physics/interface/Muon.h"

#include <set>
#include <utility>

namespace reco {

TrackRef const& Muon::muonBestTrack() const {
  switch (bestType_) {
    case OuterTrack: return outer_;
    case CombinedTrack: return global_;
    case InnerTrack: break;
  }
  return inner_;
}

bool Muon::passesArbitration(MuonSegmentMatch const& segment, ArbitrationType type) {
  switch (type) {
    case NoArbitration: return true;
    case SegmentArbitration: return segment.isMask(MuonSegmentMatch::BestInChamber);
    case SegmentAndTrackArbitration:
      return segment.isMask(MuonSegmentMatch::BestInChamber | MuonSegmentMatch::ArbitratedToMuon);
  }
  return false;
}

int Muon::numberOfMatchedStations(ArbitrationType type) const {
  // Keyed by detector and station, so two chambers of the same station count once, and a chamber
  // without an accepted segment adds nothing.
  std::set<std::pair<int, int>> stations;
  for (auto const& chamber : matches_)
    for (auto const& segment : chamber.segmentMatches)
      if (passesArbitration(segment, type)) stations.emplace(chamber.detector, chamber.station);
  return static_cast<int>(stations.size());
}

}  // namespace reco
