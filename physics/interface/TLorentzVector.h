/*
 * Holds a momentum three-vector and an energy. Transverse momentum, angles and mass are worked out
 * on each call, so nothing goes stale after SetPxPyPzE.
 */
#pragma once
#include <cmath>

#include "physics/interface/TVector3.h"

// Four-vector with ROOT's TLorentzVector conventions: M() is -sqrt(-m2) for
// space-like vectors.
class TLorentzVector {
public:
  TLorentzVector() = default;
  TLorentzVector(double px, double py, double pz, double e) : p_(px, py, pz), e_(e) {}

  void SetPxPyPzE(double px, double py, double pz, double e) {
    p_ = TVector3(px, py, pz);
    e_ = e;
  }
  double Px() const { return p_.X(); }
  double Py() const { return p_.Y(); }
  double Pz() const { return p_.Z(); }
  double E() const { return e_; }
  TVector3 const& Vect() const { return p_; }
  double Pt() const { return p_.Perp(); }
  double Eta() const { return p_.PseudoRapidity(); }
  double Phi() const { return p_.Phi(); }
  double M2() const { return e_ * e_ - (Px() * Px() + Py() * Py() + Pz() * Pz()); }
  double M() const {
    double const m2 = M2();
    // For p = (3, 0, 0) and e = 0, M2() is -9 and the result is -3, where a plain root would give
    // NaN.
    return m2 < 0 ? -std::sqrt(-m2) : std::sqrt(m2);
  }

private:
  TVector3 p_;
  double e_ = 0;
};
