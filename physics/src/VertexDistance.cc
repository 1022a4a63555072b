/*
 * Measures the distance between a vertex and a vertex state, in space or in the transverse plane,
 * with an error from their summed covariances.
 */
#include "physics/interface/VertexDistance.h"

#include <algorithm>
#include <cmath>

namespace {

// Distance and error over the first `dims` coordinates (2 or 3).
Measurement1D projectedDistance(reco::Vertex const& vertex, VertexState const& state, int dims) {
  double const d[3] = {vertex.x() - state.position().x(), vertex.y() - state.position().y(),
                       dims == 3 ? vertex.z() - state.position().z() : 0.0};
  math::SymMatrix33 const c = vertex.covariance() + state.error();
  double norm2 = 0, variance = 0;
  for (int i = 0; i < dims; ++i) {
    norm2 += d[i] * d[i];
    for (int j = 0; j < dims; ++j) variance += d[i] * c(i, j) * d[j];
  }
  // Coinciding points have no direction to project the error on, and would divide by zero below.
  if (norm2 == 0) return {0.0, 0.0};
  // With d = (3, 4) and covariance 0.04 times identity, variance is 1, so the result is 5 with
  // error sqrt(1 / 25) = 0.2.
  return {std::sqrt(norm2), std::sqrt(std::max(variance, 0.0) / norm2)};
}

}  // namespace

Measurement1D VertexDistance3D::distance(reco::Vertex const& vertex, VertexState const& state) const {
  return projectedDistance(vertex, state, 3);
}

Measurement1D VertexDistanceXY::distance(reco::Vertex const& vertex, VertexState const& state) const {
  return projectedDistance(vertex, state, 2);
}
