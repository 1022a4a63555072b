#pragma once
// Angular distance between two directions (pseudorapidity, azimuth): the
// azimuth difference is taken the short way round, folded by 2 pi when it
// exceeds pi.
#include <cmath>
#include <numbers>

namespace reco {

inline double deltaR2(double eta1, double phi1, double eta2, double phi2) {
  double const dEta = eta1 - eta2;
  double dPhi = phi1 - phi2;
  if (std::fabs(dPhi) > std::numbers::pi) dPhi = std::fabs(dPhi) - 2 * std::numbers::pi;
  return dEta * dEta + dPhi * dPhi;
}

inline double deltaR(double eta1, double phi1, double eta2, double phi2) {
  return std::sqrt(deltaR2(eta1, phi1, eta2, phi2));
}

}  // namespace reco
