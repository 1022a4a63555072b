/*
 * Reads lost-hit counts by category and computes a track's signed transverse and longitudinal
 * impact parameters relative to a point, assuming non-zero pt.
 */
#include "physics/interface/Track.h"

namespace reco {

int HitPattern::numberOfLostTrackerHits(HitCategory category) const {
  switch (category) {
    case TRACK_HITS: return c_.lostTrackerHits;
    case MISSING_INNER_HITS: return c_.missingInnerHits;
    case MISSING_OUTER_HITS: return c_.missingOuterHits;
  }
  return 0;
}

double Track::dxy(Point const& p) const {
  double const dx = vx() - p.x(), dy = vy() - p.y();
  return (-dx * py() + dy * px()) / pt();
}

// Follows the track in a straight line to its closest transverse approach: offset (3, 0, 5) with
// momentum (1, 0, 1) gives 5 - 3 * 1 = 2.
double Track::dz(Point const& p) const {
  double const dx = vx() - p.x(), dy = vy() - p.y();
  double const ptv = pt();
  return (vz() - p.z()) - (dx * px() + dy * py()) / ptv * (pz() / ptv);
}

}  // namespace reco
