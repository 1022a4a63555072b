/*
 * Value types for vector kinematics and a small symmetric matrix. The vectors store Cartesian
 * components alone and compute angles, lengths and masses on each call, so a sum needs to add only
 * components and nothing cached can go stale. Both vector classes take their eta and phi from the
 * two free functions, which settle the zero and beam-axis cases in one place. The matrix is
 * independent of the vectors.
 */
#pragma once
#include <cmath>

// Minimal Cartesian three- and four-vectors with the conventions analysis code
// expects: pseudorapidity and azimuth from (px, py, pz), and the signed mass
// -sqrt(-m2) for space-like four-vectors.
namespace math {

// Pseudorapidity from the transverse and longitudinal components. A vector
// along the beam axis gets +-(|z| + 22756), the limit used by the usual
// Lorentz-vector classes, so that such vectors still order by z.
inline double etaFromRhoZ(double rho, double z) {
  constexpr double etaMax = 22756.0;
  if (rho > 0) return std::asinh(z / rho);
  // Reached only when rho is not positive, so the division above never sees zero; a null vector
  // gets 0 rather than a beam-axis limit.
  if (z == 0) return 0;
  return z > 0 ? z + etaMax : z - etaMax;
}

// The result lies in [-pi, pi]. The zero test matters for signed zeros: atan2(0, -0.0) would give
// pi.
inline double phiFromXY(double x, double y) { return (x == 0 && y == 0) ? 0.0 : std::atan2(y, x); }

template <class T>
class Cartesian3D {
public:
  using Scalar = T;
  constexpr Cartesian3D() = default;
  constexpr Cartesian3D(T x, T y, T z) : x_(x), y_(y), z_(z) {}
  // Explicit because converting double to float components loses precision.
  template <class U>
  constexpr explicit Cartesian3D(Cartesian3D<U> const& o)
      : x_(static_cast<T>(o.x())), y_(static_cast<T>(o.y())), z_(static_cast<T>(o.z())) {}

  constexpr T x() const { return x_; }
  constexpr T y() const { return y_; }
  constexpr T z() const { return z_; }
  T Rho() const { return std::sqrt(x_ * x_ + y_ * y_); }
  T Perp2() const { return x_ * x_ + y_ * y_; }
  T Mag2() const { return x_ * x_ + y_ * y_ + z_ * z_; }
  T R() const { return std::sqrt(Mag2()); }
  double Eta() const { return etaFromRhoZ(Rho(), z_); }
  double Phi() const { return phiFromXY(x_, y_); }
  T Dot(Cartesian3D const& o) const { return x_ * o.x_ + y_ * o.y_ + z_ * o.z_; }

  Cartesian3D operator-(Cartesian3D const& o) const { return {x_ - o.x_, y_ - o.y_, z_ - o.z_}; }
  Cartesian3D operator+(Cartesian3D const& o) const { return {x_ + o.x_, y_ + o.y_, z_ + o.z_}; }
  constexpr bool operator==(Cartesian3D const&) const = default;

private:
  T x_{}, y_{}, z_{};
};

using XYZPoint = Cartesian3D<double>;
using XYZPointF = Cartesian3D<float>;
using XYZVector = Cartesian3D<double>;

class XYZTLorentzVector {
public:
  constexpr XYZTLorentzVector() = default;
  constexpr XYZTLorentzVector(double px, double py, double pz, double e) : px_(px), py_(py), pz_(pz), e_(e) {}

  constexpr double px() const { return px_; }
  constexpr double py() const { return py_; }
  constexpr double pz() const { return pz_; }
  constexpr double energy() const { return e_; }
  double pt() const { return std::sqrt(px_ * px_ + py_ * py_); }
  double p() const { return std::sqrt(px_ * px_ + py_ * py_ + pz_ * pz_); }
  double eta() const { return etaFromRhoZ(pt(), pz_); }
  double phi() const { return phiFromXY(px_, py_); }
  double theta() const { return (px_ == 0 && py_ == 0 && pz_ == 0) ? 0.0 : std::atan2(pt(), pz_); }
  double mass2() const { return e_ * e_ - (px_ * px_ + py_ * py_ + pz_ * pz_); }
  // The sign keeps space-like vectors apart and avoids the root of a negative number: e = 3 with p
  // = 5 gives m2 = -16 and mass -4.
  double mass() const {
    double const m2 = mass2();
    return m2 >= 0 ? std::sqrt(m2) : -std::sqrt(-m2);
  }
  // Transverse energy E * sin(theta).
  double et() const {
    // pt / p is sin(theta); a vector at rest has no direction and gets 0.
    double const mom = p();
    return mom > 0 ? e_ * pt() / mom : 0.0;
  }
  // Finite only for |pz| < |e|: e = 5, pz = 3 gives 0.5 * ln(8 / 2), about 0.69.
  double rapidity() const { return 0.5 * std::log((e_ + pz_) / (e_ - pz_)); }
  XYZVector vect() const { return {px_, py_, pz_}; }

  XYZTLorentzVector& operator+=(XYZTLorentzVector const& o) {
    px_ += o.px_;
    py_ += o.py_;
    pz_ += o.pz_;
    e_ += o.e_;
    return *this;
  }
  XYZTLorentzVector operator+(XYZTLorentzVector const& o) const { return XYZTLorentzVector(*this) += o; }
  constexpr bool operator==(XYZTLorentzVector const&) const = default;

  // Four-vector of given (pt, eta, phi, mass).
  static XYZTLorentzVector fromPtEtaPhiM(double pt, double eta, double phi, double m) {
    // pz inverts eta = asinh(pz / pt). The mass enters squared, so its sign is lost and the energy
    // is the positive root: pt = 3, eta = 0, m = 4 gives e = 5.
    double const px = pt * std::cos(phi), py = pt * std::sin(phi), pz = pt * std::sinh(eta);
    return {px, py, pz, std::sqrt(px * px + py * py + pz * pz + m * m)};
  }

private:
  double px_{}, py_{}, pz_{}, e_{};
};

// Symmetric 3x3 matrix (covariances), stored as its lower triangle.
class SymMatrix33 {
public:
  constexpr SymMatrix33() = default;
  static constexpr SymMatrix33 diagonal(double a, double b, double c) {
    SymMatrix33 m;
    m(0, 0) = a;
    m(1, 1) = b;
    m(2, 2) = c;
    return m;
  }
  constexpr double operator()(int i, int j) const { return v_[index(i, j)]; }
  // Writing (i, j) also changes (j, i), as both share one element.
  constexpr double& operator()(int i, int j) { return v_[index(i, j)]; }
  SymMatrix33 operator+(SymMatrix33 const& o) const {
    SymMatrix33 r;
    for (int k = 0; k < 6; ++k) r.v_[k] = v_[k] + o.v_[k];
    return r;
  }
  constexpr bool operator==(SymMatrix33 const&) const = default;

private:
  // Row i starts after i * (i + 1) / 2 elements, and swapped indices meet: (2, 1) and (1, 2) both
  // give 3 + 1 = 4. Indices must be 0 to 2; nothing checks them.
  static constexpr int index(int i, int j) { return i >= j ? i * (i + 1) / 2 + j : j * (j + 1) / 2 + i; }
  double v_[6]{};
};

}  // namespace math
