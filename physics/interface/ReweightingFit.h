#pragma once
// Each event's weight as a quadratic function of the Wilson coefficients,
// fitted by least squares to its weights at the reweighting points. The
// factors are "sm" then the coefficients, the terms every product of two
// factors (i <= j, i outer: sm*sm, sm*c1, ..., c1*c1, c1*c2, ...). The card's
// own point counts as a point, with the event's weight, unless a declared
// point already sits there.
//
// The points are the same for every event of a file: the design matrix is
// factored once (QR), so each event costs the product with Q and one
// triangular solve. Each coefficient is measured in units of its largest
// size over the points, and the rank is taken with the rows and columns
// balanced, so a point far out (cHW = 10^6 beside 0.1) neither spoils the
// others' fit nor passes for a missing one.
#include <cstddef>
#include <memory>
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
  ~ReweightingFit();
  ReweightingFit(ReweightingFit&&) noexcept;
  ReweightingFit& operator=(ReweightingFit&&) noexcept;

  std::size_t pointCount() const { return declaredPoints_; }  // weights expected per event
  std::vector<std::string> const& termNames() const { return termNames_; }

  // The term coefficients of one event, from its weights at the declared
  // points (in their order) and its own weight (used for the card's point
  // when no declared point sits there). `out` gets termNames().size() values.
  void coefficients(std::span<double const> weights, double eventWeight, std::vector<double>& out) const;
  // The same as a fit whose error parametrization is the square of the fit.
  WCFit fit(std::span<double const> weights, double eventWeight) const;

  // How far the fit with these term coefficients is from the weights it was
  // fitted to: the point it misses most (a declared point's position, or
  // pointCount() for the card's own point) and by how much, relative to
  // the largest of the weights.
  struct Miss {
    std::size_t point = 0;
    double fitted = 0, weight = 0;
    double relative = 0;
  };
  Miss worstMiss(std::span<double const> weights, double eventWeight, std::span<double const> coefficients) const;

private:
  struct Solver;  // the scaled design matrix and its factorization

  // The weight of every row: the declared points, then the card's point.
  std::vector<double> rowWeights(std::span<double const> weights, double eventWeight) const;

  QuadraticFitBuilder builder_;
  std::vector<std::string> termNames_;
  std::size_t declaredPoints_;
  bool referenceAdded_;
  std::unique_ptr<Solver const> solver_;
};

}  // namespace pellix::eft
