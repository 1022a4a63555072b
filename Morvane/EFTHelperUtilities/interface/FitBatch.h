#pragma once
// The regular bins of an EFT histogram evaluated at many points at once, as
// two matrix products instead of a loop of evalPoint calls:
//   values  = T F^T,  T: each point's term values, F: each bin's coefficients;
//   errors2 = U E^T,  U: each point's products of two terms (shared by all
//                     bins), E: each bin's error coefficients.
// Error terms whose two terms multiply the same factors (c1*c2 times c1*c2
// and c1*c1 times c2*c2) share a column of U, their coefficients added: with
// 16 coefficients 4845 columns instead of 11781 error terms.
// The products run on BLAS, a block of points at a time, so memory stays
// bounded whatever the number of points.
//
// The products need one term layout: that of the first fit with at least
// two names (the "shared terms"). Bins whose fits have it take part in them;
// the others (bins without a fit, fits of other terms, inconsistent fits)
// are evaluated point by point. Every entry equals the histogram's
// GetBinContent(bin, point) -- the base content where the fit has fewer than
// two names, 0 where the base content is 0 -- and the fit's
// evalPointError(point), up to the rounding of another summation order.

#include "Morvane/EFTHelperUtilities/interface/WCFit.h"
#include "Morvane/EFTHelperUtilities/interface/WCPointSet.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

class FitBatch {
public:
  // One regular bin: its fit and its base content.
  struct Bin {
    WCFit fit;
    double content = 0.;
  };

  explicit FitBatch(std::vector<Bin> bins);

  std::size_t binCount() const { return bins_.size(); }
  // The fit whose terms the products use; null when no fit has two names.
  WCFit const* sharedTerms() const;
  // Each bin's coefficients of the shared terms: binCount() rows of
  // sharedTerms()->size() values; zeros for a bin whose fit has other terms
  // or none.
  std::vector<double> termCoefficients() const;
  // The coefficients the bins' fits use (their SM names left out), in the
  // order of first use.
  std::vector<std::string> coefficientNames() const;
  // The bins whose fits have terms, but not the shared ones.
  std::vector<std::size_t> binsWithOtherTerms() const;

  // Fills values and errors, each with one row of binCount() entries per
  // point. Throws std::invalid_argument when a span has another size; an
  // inconsistent fit throws as its evalPoint or evalPointError does.
  void evaluate(WCPointSet const& points, std::span<double> values, std::span<double> errors) const;

private:
  // Index pairs of the shared terms, checked once.
  struct Terms {
    std::vector<std::size_t> first, second;
  };
  // The four factors of a column of U, as indices into the factor values;
  // the SM factor is the constant 1 after the last factor.
  using Product = std::array<std::size_t, 4>;
  // Whether a bin's values can come from the products.
  bool usesProducts(WCFit const& fit) const;
  // Term values (rows x terms) and the columns of U (rows x products) of
  // the points first ... first + rows - 1.
  void fillTermValues(WCPointSet const& points, std::size_t first, std::size_t rows, double* terms,
                      double* errorTerms) const;
  // Gives each error term its column of U, the error terms of equal
  // factors one column.
  void groupErrorTerms(std::vector<std::pair<std::size_t, std::size_t>> const& terms);
  void evaluateProducts(WCPointSet const& points, std::span<double> values, std::span<double> errors) const;
  void evaluateSingleBins(WCPointSet const& points, std::span<double> values, std::span<double> errors) const;

  std::vector<Bin> bins_;
  std::optional<std::size_t> sharedBin_;         // the bin whose fit gives the shared terms
  Terms factorsOfTerm_;                          // names of each shared term's factors
  std::vector<Product> errorProducts_;           // the columns of U
  std::vector<std::size_t> productOfErrorTerm_;  // column of each shared error term
  std::vector<std::size_t> productBins_;         // bins evaluated by the products
  std::vector<std::size_t> singleBins_;          // bins evaluated point by point
  std::vector<double> coefficients_;             // productBins_ x terms
  std::vector<double> errorCoefficients_;        // productBins_ x columns of U
};
