#pragma once
#include <cstdint>
#include <vector>

#include "physics/interface/LorentzVector.h"

namespace reco {

// Hit and layer counts of a track fit. Hits on the track's trajectory are
// valid or lost; missing inner and outer hits are expected layers before the
// first and after the last hit.
class HitPattern {
public:
  enum HitCategory { TRACK_HITS = 0, MISSING_INNER_HITS = 1, MISSING_OUTER_HITS = 2 };

  struct Counts {
    int validPixelHits = 0;
    int validStripHits = 0;
    int validMuonHits = 0;
    int lostTrackerHits = 0;  // along the track
    int missingInnerHits = 0;
    int missingOuterHits = 0;
    int pixelLayersWithMeasurement = 0;
    int stripLayersWithMeasurement = 0;
  };

  HitPattern() = default;
  explicit HitPattern(Counts const& counts) : c_(counts) {}

  int numberOfValidPixelHits() const { return c_.validPixelHits; }
  int numberOfValidStripHits() const { return c_.validStripHits; }
  int numberOfValidTrackerHits() const { return c_.validPixelHits + c_.validStripHits; }
  int numberOfValidMuonHits() const { return c_.validMuonHits; }
  int numberOfLostTrackerHits(HitCategory category) const;
  int pixelLayersWithMeasurement() const { return c_.pixelLayersWithMeasurement; }
  int trackerLayersWithMeasurement() const { return c_.pixelLayersWithMeasurement + c_.stripLayersWithMeasurement; }

private:
  Counts c_;
};

// A fitted charged-particle track: momentum (GeV) at its reference point (cm),
// charge, fit quality, pt uncertainty and hit pattern.
class Track {
public:
  using Point = math::XYZPoint;
  using Vector = math::XYZVector;
  enum TrackQuality { loose = 0, tight = 1, highPurity = 2 };

  Track() = default;
  Track(double chi2, double ndof, Point const& referencePoint, Vector const& momentum, int charge, double ptError,
        HitPattern const& hits)
      : chi2_(chi2),
        ndof_(ndof),
        referencePoint_(referencePoint),
        momentum_(momentum),
        charge_(charge),
        ptError_(ptError),
        hits_(hits) {}

  double chi2() const { return chi2_; }
  double ndof() const { return ndof_; }
  // chi2 / ndof, or chi2 * 1e6 when ndof is 0.
  double normalizedChi2() const { return ndof_ != 0 ? chi2_ / ndof_ : chi2_ * 1e6; }
  int charge() const { return charge_; }

  Vector const& momentum() const { return momentum_; }
  double px() const { return momentum_.x(); }
  double py() const { return momentum_.y(); }
  double pz() const { return momentum_.z(); }
  double pt() const { return momentum_.Rho(); }
  double p() const { return momentum_.R(); }
  double eta() const { return momentum_.Eta(); }
  double phi() const { return momentum_.Phi(); }
  double ptError() const { return ptError_; }

  Point const& referencePoint() const { return referencePoint_; }
  double vx() const { return referencePoint_.x(); }
  double vy() const { return referencePoint_.y(); }
  double vz() const { return referencePoint_.z(); }

  // Transverse and longitudinal impact parameters with respect to a point,
  // for a straight line through the reference point along the momentum.
  double dxy(Point const& p) const;
  double dz(Point const& p) const;

  HitPattern const& hitPattern() const { return hits_; }

  bool quality(TrackQuality q) const { return (qualityMask_ >> q) & 1u; }
  void setQuality(TrackQuality q) { qualityMask_ |= 1u << q; }

private:
  double chi2_ = 0;
  double ndof_ = 0;
  Point referencePoint_;
  Vector momentum_;
  int charge_ = 0;
  double ptError_ = 0;
  HitPattern hits_;
  std::uint8_t qualityMask_ = 0;
};

using TrackCollection = std::vector<Track>;

}  // namespace reco
