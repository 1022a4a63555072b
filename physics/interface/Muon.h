#pragma once
#include <vector>

#include "framework/interface/Ref.h"
#include "physics/interface/PATObject.h"
#include "physics/interface/RecoCandidate.h"
#include "physics/interface/Track.h"

namespace reco {

using TrackRef = edm::Ref<TrackCollection>;

// A muon-detector segment matched to a track in one chamber: its local
// position (cm) with uncertainties and arbitration flags.
struct MuonSegmentMatch {
  enum Flags : unsigned {
    BestInChamber = 1u << 0,    // the segment closest to the track in this chamber
    ArbitratedToMuon = 1u << 1  // and this muon is the track closest to the segment
  };
  float x = 0, y = 0;
  float xErr = 0, yErr = 0;  // yErr 0: the chamber does not measure y
  unsigned mask = 0;

  bool isMask(unsigned flags) const { return (mask & flags) == flags; }
};

// A muon chamber the track crosses: where the extrapolated track meets it
// (cm, with uncertainties) and the segments matched there.
struct MuonChamberMatch {
  enum Detector { DT = 1, CSC = 2 };
  int detector = DT;
  int station = 1;  // 1 to 4
  float x = 0, y = 0;
  float xErr = 0, yErr = 0;
  std::vector<MuonSegmentMatch> segmentMatches;
};

// Quality of the global fit's combination of tracker and muon-system tracks.
struct MuonQuality {
  float chi2LocalPosition = 0;  // tracker vs stand-alone position match
  float trkKink = 0;            // largest kink along the tracker track
};

// A reconstructed muon: which algorithms found it, its tracks (tracker,
// muon system, global fit), the one taken as the best measurement, the
// chambers crossed and the combined-fit quality.
class Muon : public RecoCandidate {
public:
  enum MuonType : unsigned { GlobalMuon = 1u << 1, TrackerMuon = 1u << 2, StandAloneMuon = 1u << 3, PFMuon = 1u << 5 };
  enum MuonTrackType { InnerTrack, OuterTrack, CombinedTrack };
  // Which segment matches count (see MuonSegmentMatch::Flags): any, the
  // best one per chamber, or the best one per chamber that is also not
  // claimed by a closer muon.
  enum ArbitrationType { NoArbitration = 0, SegmentArbitration = 1, SegmentAndTrackArbitration = 2 };

  using RecoCandidate::RecoCandidate;

  void setType(unsigned typeMask) { type_ = typeMask; }
  void setInnerTrack(TrackRef const& t) { inner_ = t; }
  void setOuterTrack(TrackRef const& t) { outer_ = t; }
  void setGlobalTrack(TrackRef const& t) { global_ = t; }
  void setBestTrack(MuonTrackType type) { bestType_ = type; }
  void setCombinedQuality(MuonQuality const& q) { quality_ = q; }
  void setMatches(std::vector<MuonChamberMatch> matches) { matches_ = std::move(matches); }

  unsigned type() const { return type_; }
  bool isGlobalMuon() const { return type_ & GlobalMuon; }
  bool isTrackerMuon() const { return type_ & TrackerMuon; }
  bool isStandAloneMuon() const { return type_ & StandAloneMuon; }
  bool isPFMuon() const { return type_ & PFMuon; }

  TrackRef const& innerTrack() const { return inner_; }
  TrackRef const& outerTrack() const { return outer_; }
  TrackRef const& globalTrack() const { return global_; }
  MuonTrackType muonBestTrackType() const { return bestType_; }
  TrackRef const& muonBestTrack() const;

  MuonQuality const& combinedQuality() const { return quality_; }
  std::vector<MuonChamberMatch> const& matches() const { return matches_; }
  // Whether a segment match counts under the arbitration.
  static bool passesArbitration(MuonSegmentMatch const& segment, ArbitrationType type);
  // Distinct (detector, station) pairs with at least one counting segment.
  int numberOfMatchedStations(ArbitrationType type = SegmentAndTrackArbitration) const;

private:
  unsigned type_ = 0;
  TrackRef inner_, outer_, global_;
  MuonTrackType bestType_ = InnerTrack;
  MuonQuality quality_;
  std::vector<MuonChamberMatch> matches_;
};

}  // namespace reco

namespace pat {

class Muon : public PATObject<reco::Muon> {
public:
  using PATObject<reco::Muon>::PATObject;
};

using MuonCollection = std::vector<Muon>;

}  // namespace pat
