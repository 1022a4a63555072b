#pragma once
// Each event's weight as a quadratic function of the Wilson coefficients,
// fitted by least squares to its weights at the reweighting points. The
// factors are "sm" then the coefficients, the terms every product of two
// factors (i <= j, i outer: sm*sm, sm*c1, ..., c1*c1, c1*c2, ...). The card's
// own point counts as a point, with the event's weight, unless a declared
// point already sits there.
//
// The points are the same for every event of a file: the design matrix is
// factored once, into the matrix that takes an event's weights to its term
// coefficients, so each event costs one matrix-vector product.
#include <span>
#include <string>
#include <vector>

#include "Morvane/EFTHelperUtilities/interface/QuadraticFitBuilder.h"
#include "Morvane/EFTHelperUtilities/interface/WCFit.h"
#include "physics/interface/ReweightingPoints.h"

namespace pellix::eft {

class ReweightingFit {
public:
  // Throws edm::Exception (Configuration) naming `context` when the points
  // do not determine every term: the counts of points and terms, the rank,
  // and up to ten of the terms left undetermined.
  ReweightingFit(ReweightingPoints const& points, std::string const& context);

  std::size_t pointCount() const { return declaredPoints_; }  // weights expected per event
  std::vector<std::string> const& termNames() const { return termNames_; }

  // The term coefficients of one event, from its weights at the declared
  // points (in their order) and its own weight (used for the card's point
  // when no declared point sits there). `out` gets termNames().size() values.
  void coefficients(std::span<double const> weights, double eventWeight, std::vector<double>& out) const;
  // The same as a fit whose error parametrization is the square of the fit.
  WCFit fit(std::span<double const> weights, double eventWeight) const;

private:
  QuadraticFitBuilder builder_;
  std::vector<std::string> termNames_;
  std::size_t declaredPoints_;
  bool referenceAdded_;
  std::vector<double> solution_;  // terms x rows, column-major: coefficients = solution_ * weights
};

}  // namespace pellix::eft
