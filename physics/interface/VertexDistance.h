#pragma once
#include "physics/interface/Measurement1D.h"
#include "physics/interface/Vertex.h"
#include "physics/interface/VertexState.h"

// Distance between a reconstructed vertex and a vertex state, with the
// uncertainty propagated from both covariance matrices along the distance:
//
//   d = x_vertex - x_state,   C = C_vertex + C_state,
//   distance = |d|,           error = sqrt(d^T C d) / |d|,
//
// that is, the variance of the projection of the summed covariance on the
// unit vector d / |d|. For coincident positions the direction is undefined
// and the error is 0 (so the significance is 0 too).
// VertexDistance3D uses all three coordinates, VertexDistanceXY only x and y.

class VertexDistance3D {
public:
  Measurement1D distance(reco::Vertex const& vertex, VertexState const& state) const;
};

class VertexDistanceXY {
public:
  Measurement1D distance(reco::Vertex const& vertex, VertexState const& state) const;
};
