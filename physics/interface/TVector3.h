#pragma once
#include <cmath>

// Three-vector with ROOT's TVector3 conventions, for code that computes
// kinematics the way analysis files written with ROOT do.
class TVector3 {
public:
  TVector3() = default;
  TVector3(double x, double y, double z) : x_(x), y_(y), z_(z) {}

  double X() const { return x_; }
  double Y() const { return y_; }
  double Z() const { return z_; }
  double Perp() const { return std::sqrt(x_ * x_ + y_ * y_); }
  double Mag() const { return std::sqrt(x_ * x_ + y_ * y_ + z_ * z_); }
  double Phi() const { return (x_ == 0 && y_ == 0) ? 0.0 : std::atan2(y_, x_); }
  double CosTheta() const {
    double const mag = Mag();
    return mag == 0 ? 1.0 : z_ / mag;
  }
  // -ln tan(theta/2); along the beam axis +-10e10 (0 for the null vector).
  double PseudoRapidity() const {
    double const cosTheta = CosTheta();
    if (cosTheta * cosTheta < 1) return -0.5 * std::log((1.0 - cosTheta) / (1.0 + cosTheta));
    if (z_ == 0) return 0;
    return z_ > 0 ? 10e10 : -10e10;
  }

private:
  double x_ = 0, y_ = 0, z_ = 0;
};
