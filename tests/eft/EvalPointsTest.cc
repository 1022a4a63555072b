// Batched evaluation (FitBatch, TH1EFT/TH2EFT::EvalPoints) against the same
// histograms evaluated one point and one bin at a time.
#include "Morvane/EFTHelperUtilities/interface/FitBatch.h"
#include "Morvane/EFTHelperUtilities/interface/QuadraticFitBuilder.h"
#include "Morvane/EFTHelperUtilities/interface/TH1EFT.h"
#include "Morvane/EFTHelperUtilities/interface/TH2EFT.h"

#include "EftTestFits.h"
#include "fixtures/EftEventFits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::vector<std::string> coefficientNames(int count) {
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) names.push_back("c" + std::to_string(i));
  return names;
}

// `count` random points over every name but the last (absent: 0 at every
// point), plus a name no fit uses.
WCPointSet randomPoints(std::vector<std::string> const& names, std::size_t count) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> uniform(-1., 1.);
  WCPointSet points(count);
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    std::vector<double> values(count);
    for (double& v : values) v = uniform(rng);
    points.setStrengths(names[i], values);
  }
  points.setStrengths("unused", std::vector<double>(count, 5.));
  return points;
}

// Every entry against GetBinContent(bin, point) and evalPointError, bins
// in the order of the histogram's GetFitBatch.
template <class Hist>
void expectOnePointAtATime(Hist& h, std::vector<int> const& bins, WCPointSet const& points) {
  std::vector<double> values(points.size() * bins.size()), errors(values.size());
  h.EvalPoints(points, values, errors);
  for (std::size_t p = 0; p < points.size(); ++p) {
    WCPoint const point = points.point(p);
    for (std::size_t i = 0; i < bins.size(); ++i) {
      double const value = h.GetBinContent(bins[i], point);
      double const error = h.GetBinFit(bins[i]).evalPointError(&point);
      double const gotValue = values[p * bins.size() + i], gotError = errors[p * bins.size() + i];
      ASSERT_NEAR(gotValue, value, 1e-12 * std::abs(value)) << "point " << p << ", bin " << bins[i];
      ASSERT_NEAR(gotError, error, 1e-9 * std::abs(error)) << "point " << p << ", bin " << bins[i];
    }
  }
}

std::vector<int> binsOneTo(int n) {
  std::vector<int> bins;
  for (int b = 1; b <= n; ++b) bins.push_back(b);
  return bins;
}

}  // namespace

// Few coefficients (one block of points) and the analysis size of 16
// coefficients, where 11781 error terms (4845 columns of U) make three
// blocks of points.
TEST(EvalPoints, TH1EFTMatchesPerPointEvaluationInEveryKindOfBin) {
  struct Case {
    int coefficients;
    std::size_t points;
  };
  for (Case const c : {Case{3, 700}, Case{16, 1000}}) {
    SCOPED_TRACE(std::to_string(c.coefficients) + " coefficients");
    auto const names = coefficientNames(c.coefficients);
    pellix::fixtures::RandomEventFits fits(names);
    TH1EFT h("h", "batch", 12, 0., 12.);
    h.SetDirectory(nullptr);
    for (int bin = 0; bin < 12; ++bin) {
      if (bin == 4 || bin == 8) continue;  // bins without fits
      for (int event = 0; event < 3; ++event) h.Fill(bin + 0.5, 1. + event, fits.next());
    }
    h.Fill(4.5, 2.5);                               // content, no fit: the content at every point
    h.SetBinContent(3, 0.);                         // a fit but no content: value 0, error from the fit
    h.binFits[6] = eft_test::eventFit(1., 2., 3.);  // other terms: evaluated on its own
    h.binFits[10].setSmName("SM");                  // other SM name: its "sm" is a coefficient
    expectOnePointAtATime(h, binsOneTo(12), randomPoints(names, c.points));
  }
}

TEST(EvalPoints, TH2EFTCellsRunXOuterYInner) {
  auto const names = coefficientNames(4);
  pellix::fixtures::RandomEventFits fits(names);
  TH2EFT h("h2", "batch", 3, 0., 3., 4, 0., 4.);
  h.SetDirectory(nullptr);
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 4; ++y)
      if (x != 1 || y != 2) h.Fill(x + 0.5, y + 0.5, 1. + x + 10. * y, fits.next());
  h.SetBinContent(h.GetBin(3, 1), 0.);
  std::vector<int> cells;
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 4; ++j) cells.push_back(h.GetBin(i, j));
  expectOnePointAtATime(h, cells, randomPoints(names, 50));

  // The order is visible in the values themselves: at the reference point
  // a cell holds its fit's sm*sm sum, here different in every cell.
  WCPointSet reference(1);
  std::vector<double> values(12), errors(12);
  h.EvalPoints(reference, values, errors);
  WCPoint const none;
  EXPECT_EQ(values[1 * 4 + 3], h.GetBinFit(h.GetBin(2, 4)).evalPoint(&none));
  EXPECT_EQ(values[1 * 4 + 2], h.GetBinContent(h.GetBin(2, 3))) << "cell without a fit";
}

TEST(EvalPoints, SharedTermsAndCoefficientsPerBin) {
  TH1EFT h("h", "batch", 4, 0., 4.);
  h.SetDirectory(nullptr);
  h.Fill(0.5, 1., eft_test::eventFit(1., 2., 3.));
  h.Fill(0.5, 1., eft_test::eventFit(1., 0., 1.));
  h.Fill(2.5, 1., eft_test::eventFit(4., 5., 6.));
  const QuadraticFitBuilder other({"c1", "c2"});
  h.Fill(3.5, 1., other.eventFit(std::vector<double>(other.termCount(), 1.)));
  FitBatch const batch = h.GetFitBatch();
  ASSERT_NE(batch.sharedTerms(), nullptr);
  EXPECT_EQ(batch.sharedTerms()->names(), (std::vector<std::string>{"sm", "c1"}));
  EXPECT_EQ(batch.termCoefficients(), (std::vector<double>{2., 2., 4., 0., 0., 0., 4., 5., 6., 0., 0., 0.}));
  EXPECT_EQ(batch.binsWithOtherTerms(), std::vector<std::size_t>{3});

  TH1EFT empty("e", "no fits", 3, 0., 3.);
  empty.SetDirectory(nullptr);
  empty.Fill(1.5, 2.);
  EXPECT_EQ(empty.GetFitBatch().sharedTerms(), nullptr);
  WCPointSet points(2);
  points.setStrengths("c1", {1., 2.});
  std::vector<double> values(6), errors(6);
  empty.EvalPoints(points, values, errors);
  EXPECT_EQ(values, (std::vector<double>{0., 2., 0., 0., 2., 0.}));
  EXPECT_EQ(errors, std::vector<double>(6, 0.));
}

TEST(EvalPoints, RefusesWrongSizesAndFailsAsPerPointEvaluationOnInconsistentFits) {
  TH1EFT h("h", "batch", 2, 0., 2.);
  h.SetDirectory(nullptr);
  h.Fill(0.5, 1., eft_test::eventFit(1., 2., 3.));
  WCPointSet points(3);
  EXPECT_THROW(points.setStrengths("c1", {1., 2.}), std::invalid_argument);
  std::vector<double> values(6), errors(5);
  EXPECT_THROW(h.EvalPoints(points, values, errors), std::invalid_argument);

  // Fewer coefficients than terms: evalPoint's out-of-range error.
  h.binFits[1] = WCFit({"sm", "c1"}, {{0, 0}, {0, 1}}, {1.}, {}, {});
  h.SetBinContent(2, 1.);
  errors.resize(6);
  EXPECT_THROW(h.EvalPoints(points, values, errors), std::out_of_range);
}
