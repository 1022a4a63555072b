#pragma once
// Small fits for the histogram tests: one coefficient c1, terms sm*sm, sm*c1,
// c1*c1, so an event's weight at c1 is a + b c1 + c c1^2.
#include "Morvane/EFTHelperUtilities/interface/QuadraticFitBuilder.h"
#include "Morvane/EFTHelperUtilities/interface/WCFit.h"
#include "Morvane/EFTHelperUtilities/interface/WCPoint.h"

#include <gtest/gtest.h>

#include <string>

namespace eft_test {

inline WCFit eventFit(double a, double b = 0., double c = 0.) {
  static const QuadraticFitBuilder builder({"c1"});
  return builder.eventFit({a, b, c});
}

inline WCPoint atC1(double value) { return WCPoint({{"c1", value}}); }

// Sum of the quadratic coefficients: a fit's value at c1 = 1.
inline double valueAtOne(const WCFit& fit) {
  WCPoint p = atC1(1.);
  return fit.evalPoint(&p);
}

inline void expectSameFit(const WCFit& a, const WCFit& b) {
  EXPECT_EQ(a.names(), b.names());
  EXPECT_EQ(a.pairs(), b.pairs());
  EXPECT_EQ(a.coefficients(), b.coefficients());
  EXPECT_EQ(a.errorPairs(), b.errorPairs());
  EXPECT_EQ(a.errorCoefficients(), b.errorCoefficients());
  EXPECT_EQ(a.tag(), b.tag());
  EXPECT_EQ(a.columnWidth(), b.columnWidth());
  EXPECT_EQ(a.smName(), b.smName());
}

}  // namespace eft_test
