/*
 * Supplies the masses, charges, angular distance and random four-momenta that the synthetic event
 * builders draw on.
 */
#pragma once
// Particle properties and random momenta shared by the synthetic builders.
#include <cmath>
#include <cstdlib>

#include "physics/interface/DeltaR.h"
#include "physics/interface/LorentzVector.h"
#include "plugins/sources/SyntheticRandom.h"

namespace pellix::synthetic {

using math::XYZTLorentzVector;

inline constexpr double kBeamEnergy = 6500;

// The sign of the id is dropped, so 13 and -13 share a mass; an id outside the list gets 0.
inline double massOf(int pdgId) {
  switch (std::abs(pdgId)) {
    case 11: return 0.000511;
    case 13: return 0.10566;
    case 211: return 0.13957;
    case 130: return 0.49761;
    default: return 0.0;
  }
}

inline int chargeOf(int pdgId) {
  switch (pdgId) {
    case 211:
    case -11:
    case -13:
    case -15: return 1;
    case -211:
    case 11:
    case 13:
    case 15: return -1;
    default: return 0;
  }
}

inline double deltaR(XYZTLorentzVector const& a, XYZTLorentzVector const& b) {
  return reco::deltaR(a.eta(), a.phi(), b.eta(), b.phi());
}

// minPt is added to the exponential draw, not applied as a cut, so a meanPt of 15 with a minPt of
// 3 averages 18.
inline XYZTLorentzVector randomP4(SyntheticRandom& r, double meanPt, double minPt, double maxEta, double mass) {
  return XYZTLorentzVector::fromPtEtaPhiM(minPt + r.exponential(meanPt), r.uniform(-maxEta, maxEta), r.phi(), mass);
}

}  // namespace pellix::synthetic
