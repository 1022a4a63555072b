#pragma once
// Small fits for the histogram tests: one coefficient c1, terms sm*sm, sm*c1,
// c1*c1, so an event's weight at c1 is a + b c1 + c c1^2; and comparisons of
// histograms and their fits.
#include "Morvane/EFTHelperUtilities/interface/QuadraticFitBuilder.h"
#include "Morvane/EFTHelperUtilities/interface/WCFit.h"
#include "Morvane/EFTHelperUtilities/interface/WCPoint.h"

#include "rootio/interface/TH1.h"

#include <gtest/gtest.h>

#include <string>

namespace eft_test {

inline WCFit eventFit(double a, double b = 0., double c = 0.) {
  static const QuadraticFitBuilder builder({"c1"});
  return builder.eventFit({a, b, c});
}

inline WCPoint atC1(double value) { return WCPoint({{"c1", value}}); }

// Sum of the quadratic coefficients: a fit's value at c1 = 1.
inline double valueAtOne(WCFit const& fit) {
  WCPoint p = atC1(1.);
  return fit.evalPoint(&p);
}

inline void expectSameFit(WCFit const& a, WCFit const& b) {
  EXPECT_EQ(a.names(), b.names());
  EXPECT_EQ(a.pairs(), b.pairs());
  EXPECT_EQ(a.coefficients(), b.coefficients());
  EXPECT_EQ(a.errorPairs(), b.errorPairs());
  EXPECT_EQ(a.errorCoefficients(), b.errorCoefficients());
  EXPECT_EQ(a.tag(), b.tag());
  EXPECT_EQ(a.columnWidth(), b.columnWidth());
  EXPECT_EQ(a.smName(), b.smName());
}

// Same cells (contents and errors), entries and statistics.
inline void expectSameCells(const TH1& a, const TH1& b) {
  ASSERT_EQ(a.GetNcells(), b.GetNcells());
  for (int bin = 0; bin < a.GetNcells(); ++bin) {
    EXPECT_EQ(a.GetBinContent(bin), b.GetBinContent(bin)) << a.GetName() << " bin " << bin;
    EXPECT_EQ(a.GetBinError(bin), b.GetBinError(bin)) << a.GetName() << " bin " << bin;
  }
  EXPECT_EQ(a.GetEntries(), b.GetEntries());
  double sa[TH1::kNstat] = {0}, sb[TH1::kNstat] = {0};
  a.GetStats(sa);
  b.GetStats(sb);
  for (int i = 0; i < TH1::kNstat; ++i) EXPECT_EQ(sa[i], sb[i]) << a.GetName() << " statistic " << i;
}

// Same fit in every bin, overflow and underflow (TH1EFT or TH2EFT).
template <class Hist>
void expectSameFits(Hist const& a, Hist const& b) {
  ASSERT_EQ(a.binFits.size(), b.binFits.size());
  for (std::size_t i = 0; i < a.binFits.size(); ++i) expectSameFit(a.binFits[i], b.binFits[i]);
  expectSameFit(a.overflowFit, b.overflowFit);
  expectSameFit(a.underflowFit, b.underflowFit);
}

}  // namespace eft_test
