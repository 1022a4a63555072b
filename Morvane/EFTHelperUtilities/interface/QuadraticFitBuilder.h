#pragma once
// Builds per-event fits in the full quadratic layout: the factors are the SM
// name followed by the Wilson coefficients, the terms are every product of two
// factors (i <= j, in that order), and the error terms every product of two
// terms (a <= b). With n coefficients a fit has (n+1)(n+2)/2 terms.
//
// An event whose weight at a point is w(P) = sum_k a_k T_k(P) contributes
// w(P)^2 to the variance: error coefficient a_k^2 for (k, k) and 2 a_k a_l
// for (k, l), k < l. All fits built by one builder share one term layout.

#include "Morvane/EFTHelperUtilities/interface/WCFit.h"

#include <string>
#include <vector>

class QuadraticFitBuilder {
public:
  explicit QuadraticFitBuilder(std::vector<std::string> const& coefficientNames, std::string const& smName = "sm");

  std::size_t termCount() const { return prototype_.size(); }
  std::size_t errorTermCount() const { return prototype_.errorPairs().size(); }

  // The fit of one event: termCoefficients[k] multiplies term k. Throws
  // std::invalid_argument when the count is not termCount().
  WCFit eventFit(std::vector<double> const& termCoefficients) const;

private:
  WCFit prototype_;  // layout only, no coefficients
};
