#pragma once
#include <cmath>
#include <vector>

#include "physics/interface/LorentzVector.h"

namespace reco {

// A reconstructed interaction vertex: position (cm), its covariance (cm^2) and
// the fit's chi2 and (non-integer) number of degrees of freedom.
class Vertex {
public:
  using Point = math::XYZPoint;
  using Error = math::SymMatrix33;

  Vertex() = default;
  Vertex(Point const& position, Error const& covariance, float chi2, float ndof)
      : position_(position), covariance_(covariance), chi2_(chi2), ndof_(ndof) {}

  Point const& position() const { return position_; }
  double x() const { return position_.x(); }
  double y() const { return position_.y(); }
  double z() const { return position_.z(); }
  Error const& covariance() const { return covariance_; }
  double xError() const { return std::sqrt(covariance_(0, 0)); }
  double yError() const { return std::sqrt(covariance_(1, 1)); }
  double zError() const { return std::sqrt(covariance_(2, 2)); }

  float chi2() const { return chi2_; }
  float ndof() const { return ndof_; }
  // chi2 / ndof, or chi2 * 1e6 when ndof is 0, formed in single precision.
  float normalizedChi2() const { return ndof_ != 0 ? chi2_ / ndof_ : chi2_ * 1e6f; }
  // A placeholder vertex (such as the beam spot standing in when no vertex was
  // fitted) has neither chi2 nor degrees of freedom.
  bool isFake() const { return chi2_ == 0 && ndof_ == 0; }

private:
  Point position_;
  Error covariance_;
  float chi2_ = 0;
  float ndof_ = 0;
};

using VertexCollection = std::vector<Vertex>;

}  // namespace reco
