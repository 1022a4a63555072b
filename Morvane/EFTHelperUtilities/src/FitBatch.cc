/*
 * Evaluates the fits of many bins at many points, giving one value and one error per point and
 * bin. The constructor splits the bins in two: those with the same terms as the first fit of at
 * least two names have their coefficients packed into two matrices, and the rest are listed for
 * evaluation one by one. evaluate() runs both paths over the same output arrays, each path writing
 * the entries of its own bins. For the matrix path, the values of the terms at a block of points
 * are multiplied by the packed coefficients, so the order of terms and products fixed in the
 * constructor must match the one used when filling them.
 */
#include "Morvane/EFTHelperUtilities/interface/FitBatch.h"

#include "BinFits.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string>

namespace {

// Doubles in the largest working matrix of one block of points (16 MB): the
// columns of U of about 430 points at 16 coefficients.
constexpr std::size_t kBlockDoubles = std::size_t{1} << 21;

// The sign is tested before the cast, so a negative index is refused and never converted to a huge
// unsigned one.
bool indexBelow(int index, std::size_t size) { return index >= 0 && static_cast<std::size_t>(index) < size; }

// Pairs as unsigned indices when all lie below `size`; nothing otherwise.
std::optional<std::vector<std::pair<std::size_t, std::size_t>>> checkedPairs(std::vector<WCFit::IndexPair> const& pairs,
                                                                             std::size_t size) {
  std::vector<std::pair<std::size_t, std::size_t>> checked;
  checked.reserve(pairs.size());
  for (auto const& [a, b] : pairs) {
    // A single bad index rejects the whole list, so callers never work with part of the terms.
    if (!indexBelow(a, size) || !indexBelow(b, size)) return std::nullopt;
    checked.emplace_back(static_cast<std::size_t>(a), static_cast<std::size_t>(b));
  }
  return checked;
}

// The spans cannot grow here, so the caller must size them exactly. evaluate() checks both before
// writing anything.
void requireSize(std::span<double> out, std::size_t expected, char const* what) {
  if (out.size() != expected)
    throw std::invalid_argument(std::string("FitBatch::evaluate: ") + what + " holds " + std::to_string(out.size()) +
                                " entries, expected points x bins = " + std::to_string(expected));
}

// c (rows x columns) = a (rows x inner) times b (columns x inner) transposed.
void multiplyTransposed(double const* a, double const* b, double* c, std::size_t rows, std::size_t columns,
                        std::size_t inner) {
  // BLAS requires a leading dimension of at least 1, and `inner` serves as that dimension for a
  // and b. A product over no terms is zero, so it is written directly.
  if (inner == 0) {
    std::fill(c, c + rows * columns, 0.);
    return;
  }
  // In row-major order the leading dimension is the row length: k for both inputs and n for the
  // result. Each dimension must fit in a blasint.
  auto const m = static_cast<blasint>(rows), n = static_cast<blasint>(columns), k = static_cast<blasint>(inner);
  cblas_dgemm(CblasRowMajor, CblasNoTrans, CblasTrans, m, n, k, 1., a, k, b, k, 0., c, n);
}

}  // namespace

FitBatch::FitBatch(std::vector<Bin> bins) : bins_(std::move(bins)) {
  // The first fit with at least two names becomes the pattern for the matrix path. The loop stops
  // there, and with no such fit sharedBin_ stays empty and every bin is evaluated singly.
  for (std::size_t i = 0; i < bins_.size() && !sharedBin_; ++i)
    if (bins_[i].fit.names().size() >= 2) sharedBin_ = i;
  if (sharedBin_) {
    WCFit const& shared = bins_[*sharedBin_].fit;
    auto const factors = checkedPairs(shared.pairs(), shared.names().size());
    auto const terms = checkedPairs(shared.errorPairs(), shared.pairs().size());
    // With indices out of range every bin goes point by point, to fail as
    // its own evaluation does.
    if (factors && terms) {
      for (auto const& [a, b] : *factors) {
        factorsOfTerm_.first.push_back(a);
        factorsOfTerm_.second.push_back(b);
      }
      // This needs factorsOfTerm_ complete, because each error term is looked up there by the
      // indices of its two terms.
      groupErrorTerms(*terms);
    } else {
      sharedBin_.reset();
    }
  }
  // Each bin lands in exactly one of the two lists. The position of a bin in productBins_ is also
  // its row in both coefficient matrices, so the three must be extended together.
  for (std::size_t i = 0; i < bins_.size(); ++i) {
    WCFit const& fit = bins_[i].fit;
    if (!usesProducts(fit)) {
      singleBins_.push_back(i);
      continue;
    }
    productBins_.push_back(i);
    std::size_t const termCount = factorsOfTerm_.first.size();
    // usesProducts() has checked that the fit holds a coefficient for each of its pairs, so this
    // range exists. Coefficients beyond termCount are left out to keep every row the same length.
    coefficients_.insert(coefficients_.end(), fit.coefficients().begin(), fit.coefficients().begin() + termCount);
    std::size_t const row = errorCoefficients_.size();
    errorCoefficients_.resize(row + errorProducts_.size(), 0.);
    // Several error terms may share one column, so their coefficients are added up. If terms 0 and
    // 3 both map to column 2 with coefficients 0.5 and 1.5, that column gets 2.
    for (std::size_t m = 0; m < productOfErrorTerm_.size(); ++m)
      errorCoefficients_[row + productOfErrorTerm_[m]] += static_cast<double>(fit.errorCoefficients()[m]);
  }
}

// Merges error terms that are the same product of four factors. With names sm and ctW, where sm is
// the SM name, the constant factor has index 2: the terms sm*sm times ctW*ctW and sm*ctW times
// sm*ctW both become {1, 1, 2, 2} after sorting and share one column.
void FitBatch::groupErrorTerms(std::vector<std::pair<std::size_t, std::size_t>> const& terms) {
  WCFit const& shared = bins_[*sharedBin_].fit;
  std::size_t const one = shared.names().size();  // the constant factor's index
  // The SM name always counts as 1, so it is replaced by the constant factor. Otherwise equal
  // products could get different keys.
  auto const factorIndex = [&](std::size_t i) { return shared.names()[i] == shared.smName() ? one : i; };
  std::map<Product, std::size_t> columns;
  for (auto const& [a, b] : terms) {
    Product product{factorIndex(factorsOfTerm_.first[a]), factorIndex(factorsOfTerm_.second[a]),
                    factorIndex(factorsOfTerm_.first[b]), factorIndex(factorsOfTerm_.second[b])};
    // Multiplication ignores order, so sorting gives equal products the same key.
    std::sort(product.begin(), product.end());
    // The next free column number is offered with each product; emplace keeps the earlier number
    // when the product is already known.
    auto const [it, added] = columns.emplace(product, errorProducts_.size());
    if (added) errorProducts_.push_back(product);
    productOfErrorTerm_.push_back(it->second);
  }
}

// The length checks guard the constructor, which copies one coefficient per pair and reads one per
// error pair. A fit with too few takes the single-bin path.
bool FitBatch::usesProducts(WCFit const& fit) const {
  if (!sharedBin_ || fit.names().size() < 2 || !fit.sameTerms(bins_[*sharedBin_].fit)) return false;
  return fit.coefficients().size() >= fit.pairs().size() && fit.errorCoefficients().size() >= fit.errorPairs().size();
}

WCFit const* FitBatch::sharedTerms() const { return sharedBin_ ? &bins_[*sharedBin_].fit : nullptr; }

// Returns a matrix of bins by terms in the original bin order. Rows of bins outside the matrix
// path stay zero.
std::vector<double> FitBatch::termCoefficients() const {
  std::size_t const termCount = factorsOfTerm_.first.size();
  std::vector<double> all(bins_.size() * termCount, 0.);
  for (std::size_t s = 0; s < productBins_.size(); ++s)
    std::copy_n(coefficients_.begin() + static_cast<std::ptrdiff_t>(s * termCount), termCount,
                all.begin() + static_cast<std::ptrdiff_t>(productBins_[s] * termCount));
  return all;
}

// Names keep the order of their first appearance across the bins, without duplicates and without
// each fit's SM name.
std::vector<std::string> FitBatch::coefficientNames() const {
  std::vector<std::string> names;
  for (Bin const& bin : bins_)
    for (std::string const& name : bin.fit.names())
      if (name != bin.fit.smName() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  return names;
}

// Compares terms alone: a bin evaluated singly for want of coefficients is not listed when its
// terms match. Without a shared fit, every bin with a non-empty fit is listed.
std::vector<std::size_t> FitBatch::binsWithOtherTerms() const {
  std::vector<std::size_t> other;
  for (std::size_t i = 0; i < bins_.size(); ++i) {
    WCFit const& fit = bins_[i].fit;
    if (fit.size() > 0 && !(sharedBin_ && fit.sameTerms(bins_[*sharedBin_].fit))) other.push_back(i);
  }
  return other;
}

void FitBatch::evaluate(WCPointSet const& points, std::span<double> values, std::span<double> errors) const {
  requireSize(values, points.size() * bins_.size(), "values");
  requireSize(errors, points.size() * bins_.size(), "errors");
  if (!productBins_.empty()) evaluateProducts(points, values, errors);
  if (!singleBins_.empty()) evaluateSingleBins(points, values, errors);
}

void FitBatch::fillTermValues(WCPointSet const& points, std::size_t first, std::size_t rows, double* terms,
                              double* products) const {
  WCFit const& shared = bins_[*sharedBin_].fit;
  // Each factor's values: the SM name is 1, an absent coefficient 0; the
  // constant 1 that pads the products comes last.
  std::vector<std::vector<double> const*> columns;
  std::vector<double> constants;
  for (std::string const& name : shared.names()) {
    bool const sm = name == shared.smName();
    columns.push_back(sm ? nullptr : points.strengthsOf(name));
    constants.push_back(sm ? 1. : 0.);
  }
  // The extra last entry stays 1 throughout. Its index is the number of names, the one
  // groupErrorTerms() uses for the constant factor.
  std::vector<double> factors(columns.size() + 1, 1.);
  std::size_t const termCount = factorsOfTerm_.first.size(), productCount = errorProducts_.size();
  for (std::size_t r = 0; r < rows; ++r) {
    // The columns run over all points, hence first + r, while the output rows start again at 0 in
    // each block.
    for (std::size_t i = 0; i < columns.size(); ++i) factors[i] = columns[i] ? (*columns[i])[first + r] : constants[i];
    double* t = terms + r * termCount;
    for (std::size_t k = 0; k < termCount; ++k)
      t[k] = factors[factorsOfTerm_.first[k]] * factors[factorsOfTerm_.second[k]];
    double* u = products + r * productCount;
    for (std::size_t c = 0; c < productCount; ++c) {
      Product const& p = errorProducts_[c];
      u[c] = factors[p[0]] * factors[p[1]] * (factors[p[2]] * factors[p[3]]);
    }
  }
}

void FitBatch::evaluateProducts(WCPointSet const& points, std::span<double> values, std::span<double> errors) const {
  std::size_t const termCount = factorsOfTerm_.first.size(), columnCount = errorProducts_.size();
  std::size_t const binCount = bins_.size(), matrixBins = productBins_.size();
  std::size_t const widest = std::max({termCount, columnCount, matrixBins, std::size_t{1}});
  // Limits the widest matrix to kBlockDoubles entries, but takes at least one point. With a widest
  // row of 4096 a block has 512 points, so 1200 points go in blocks of 512, 512 and 176.
  std::size_t const block = std::max<std::size_t>(1, std::min(points.size(), kBlockDoubles / widest));
  std::vector<double> terms(block * termCount), products(block * columnCount);
  std::vector<double> blockValues(block * matrixBins), blockErrors(block * matrixBins);
  for (std::size_t first = 0; first < points.size(); first += block) {
    // The last block may be shorter. It uses the front of the same buffers, since the row length
    // does not depend on the number of rows.
    std::size_t const rows = std::min(block, points.size() - first);
    fillTermValues(points, first, rows, terms.data(), products.data());
    multiplyTransposed(terms.data(), coefficients_.data(), blockValues.data(), rows, matrixBins, termCount);
    multiplyTransposed(products.data(), errorCoefficients_.data(), blockErrors.data(), rows, matrixBins, columnCount);
    for (std::size_t r = 0; r < rows; ++r) {
      double* valueRow = values.data() + (first + r) * binCount;
      double* errorRow = errors.data() + (first + r) * binCount;
      for (std::size_t s = 0; s < matrixBins; ++s) {
        std::size_t const bin = productBins_[s];
        // A bin without content is 0 whatever its fit says; its error still comes from the fit.
        // The slot s counts matrix rows, while `bin` is the column in the caller's arrays.
        valueRow[bin] = bins_[bin].content == 0 ? 0. : blockValues[r * matrixBins + s];
        errorRow[bin] = std::sqrt(blockErrors[r * matrixBins + s]);
      }
    }
  }
}

void FitBatch::evaluateSingleBins(WCPointSet const& points, std::span<double> values, std::span<double> errors) const {
  // A WCPoint per point only where some fit depends on the point.
  bool const needsPoints = std::any_of(singleBins_.begin(), singleBins_.end(), [&](std::size_t bin) {
    WCFit const& fit = bins_[bin].fit;
    return fit.names().size() >= 2 || !fit.errorPairs().empty();
  });
  WCPoint const none;
  std::size_t const binCount = bins_.size();
  for (std::size_t p = 0; p < points.size(); ++p) {
    WCPoint const point = needsPoints ? points.point(p) : none;
    for (std::size_t bin : singleBins_) {
      Bin const& b = bins_[bin];
      // Results are stored point by point: with 3 bins, bin 1 of point 2 is entry 2 * 3 + 1 = 7.
      values[p * binCount + bin] = morvane::binfits::fitContent(b.fit, b.content, point);
      errors[p * binCount + bin] = b.fit.evalPointError(&point);
    }
  }
}
