#pragma once
#include "physics/interface/LorentzVector.h"

// What a vertex distance needs of a fitted vertex: its position (cm, single
// precision, as fits keep it), the position covariance (cm^2) and a weight.
class VertexState {
public:
  using Point = math::XYZPointF;
  using Error = math::SymMatrix33;

  Point const& position() const { return position_; }
  Error const& error() const { return error_; }
  double weight() const { return weight_; }

protected:
  VertexState(Point const& position, Error const& error, double weight)
      : position_(position), error_(error), weight_(weight) {}

private:
  Point position_;
  Error error_;
  double weight_;
};

// The state of one vertex fit (a single component, no mixture).
class BasicSingleVertexState : public VertexState {
public:
  BasicSingleVertexState(Point const& position, Error const& error, double weight = 1.0)
      : VertexState(position, error, weight) {}
};
