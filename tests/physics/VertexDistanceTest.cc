/*
 * Checks 3D and transverse vertex distances, their errors and significance against numbers worked
 * out by hand. Each table case pairs a vertex with a state, and the expected error is sqrt(d^T C
 * d) / |d|, with C the sum of both covariances. The other tests pin exact results for a float
 * position and for a zero error.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "physics/interface/VertexDistance.h"

namespace {

reco::Vertex vertexAt(double x, double y, double z, math::SymMatrix33 const& cov) {
  return reco::Vertex({x, y, z}, cov, 1.f, 1.f);
}

struct DistanceCase {
  char const* what;
  reco::Vertex vertex;
  BasicSingleVertexState state;
  double d3, e3, dxy, exy;
};

TEST(VertexDistance, MatchesHandComputedValues) {
  math::SymMatrix33 vcov = math::SymMatrix33::diagonal(0.01, 0.04, 0.09);
  math::SymMatrix33 const scov = math::SymMatrix33::diagonal(0.03, 0.05, 0.1);
  math::SymMatrix33 correlated = vcov;
  // Setting one element of the symmetric matrix sets its mirror too, so the cross term counts
  // twice: 1.8 + 0.24 = 2.04.
  correlated(0, 1) = 0.01;
  // Summed covariance diag(0.04, 0.09, 0.19); d = vertex - state.
  DistanceCase const cases[] = {
      // d = (-3, -4, 0): d^T C d = 9*0.04 + 16*0.09 = 1.8
      {"transverse only", vertexAt(0, 0, 0, vcov), BasicSingleVertexState({3, 4, 0}, scov, 1.0), 5, std::sqrt(1.8) / 5,
       5, std::sqrt(1.8) / 5},
      // d = (-3, -4, -12): 3D adds 144*0.19 = 27.36 -> sqrt(29.16) = 5.4
      {"with z", vertexAt(0, 0, 0, vcov), BasicSingleVertexState({3, 4, 12}, scov, 1.0), 13, 5.4 / 13, 5,
       std::sqrt(1.8) / 5},
      // correlation adds 2 * (-3) * (-4) * 0.01 = 0.24
      {"correlated x-y", vertexAt(0, 0, 0, correlated), BasicSingleVertexState({3, 4, 0}, scov, 1.0), 5,
       std::sqrt(2.04) / 5, 5, std::sqrt(2.04) / 5},
      // pure z displacement: transverse distance and error vanish
      {"along z", vertexAt(1, 1, 1, vcov), BasicSingleVertexState({1, 1, 3}, scov, 1.0), 2, std::sqrt(0.19), 0, 0},
      {"coincident", vertexAt(0.5, 0.5, 0.5, vcov), BasicSingleVertexState({0.5, 0.5, 0.5}, scov, 1.0), 0, 0, 0, 0},
  };
  VertexDistance3D const d3;
  VertexDistanceXY const dxy;
  for (auto const& c : cases) {
    Measurement1D const m3 = d3.distance(c.vertex, c.state);
    Measurement1D const mxy = dxy.distance(c.vertex, c.state);
    EXPECT_NEAR(m3.value(), c.d3, 1e-6) << c.what;
    EXPECT_NEAR(m3.error(), c.e3, 1e-6) << c.what;
    EXPECT_NEAR(mxy.value(), c.dxy, 1e-6) << c.what;
    EXPECT_NEAR(mxy.error(), c.exy, 1e-6) << c.what;
    // The coincident case expects distance 0 and error 0, and 0 / 0 is a NaN that no comparison
    // accepts.
    if (c.e3 > 0) {
      EXPECT_NEAR(m3.significance(), c.d3 / c.e3, 1e-5) << c.what;
    }
  }
}

TEST(VertexDistance, StatePositionIsSinglePrecision) {
  // 0.1 as float differs from 0.1 as double by about 1.5e-9.
  reco::Vertex const v({0, 0, 0}, math::SymMatrix33::diagonal(1, 1, 1), 1.f, 1.f);
  BasicSingleVertexState const s({0.1f, 0.f, 0.f}, math::SymMatrix33(), 1.0);
  // The square of a 24-bit float significand fits in a double's 53 bits, so the root of the
  // squares returns the same number and the comparison can be exact.
  EXPECT_EQ(VertexDistance3D().distance(v, s).value(), double(0.1f));
}

TEST(Measurement1D, SignificanceIsZeroWithoutError) {
  // A zero error gives significance 0, not the infinity of 2.0 / 0.0.
  EXPECT_EQ(Measurement1D(2.0, 0.0).significance(), 0.0);
  EXPECT_EQ(Measurement1D(2.0, 0.5).significance(), 4.0);
}

}  // namespace
