#include "physics/interface/ReweightingFit.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "framework/interface/Exception.h"

namespace pellix::eft {

namespace {

// Singular values below this fraction of the largest are taken as zero: the
// weights carry about eight significant digits, so a direction of coefficient
// space the points see that faintly is not determined by them.
constexpr double kRankThreshold = 1e-10;
// A term is undetermined when the null space reaches it by more than this.
constexpr double kNullComponent = 1e-8;
constexpr std::size_t kListedTerms = 10;

std::vector<std::string> termNamesOf(WCFit const& layout) {
  std::vector<std::string> names;
  for (auto const& [a, b] : layout.pairs())
    names.push_back(layout.names()[static_cast<std::size_t>(a)] + "*" + layout.names()[static_cast<std::size_t>(b)]);
  return names;
}

// One row per point: the value of every term there ("sm" is 1).
Eigen::MatrixXd designMatrix(std::vector<std::vector<double>> const& points, WCFit const& layout) {
  Eigen::MatrixXd design(static_cast<Eigen::Index>(points.size()), static_cast<Eigen::Index>(layout.size()));
  for (std::size_t p = 0; p < points.size(); ++p) {
    auto const factor = [&](int i) { return i == 0 ? 1.0 : points[p][static_cast<std::size_t>(i - 1)]; };
    for (std::size_t k = 0; k < layout.pairs().size(); ++k) {
      auto const [a, b] = layout.pairs()[k];
      design(static_cast<Eigen::Index>(p), static_cast<Eigen::Index>(k)) = factor(a) * factor(b);
    }
  }
  return design;
}

[[noreturn]] void failUndetermined(Eigen::BDCSVD<Eigen::MatrixXd> const& svd, std::vector<std::string> const& terms,
                                   std::size_t points, std::string const& context) {
  auto const rank = svd.rank();
  Eigen::MatrixXd const nullSpace = svd.matrixV().rightCols(svd.matrixV().cols() - rank);
  std::vector<std::string> undetermined;
  for (Eigen::Index k = 0; k < nullSpace.rows(); ++k)
    if (nullSpace.row(k).norm() > kNullComponent) undetermined.push_back(terms[static_cast<std::size_t>(k)]);
  std::ostringstream listed;
  for (std::size_t i = 0; i < std::min(undetermined.size(), kListedTerms); ++i)
    listed << (i ? ", " : "") << undetermined[i];
  if (undetermined.size() > kListedTerms) listed << " and " << undetermined.size() - kListedTerms << " more";
  throw edm::Exception(edm::errors::Configuration)
      << context << ": the reweighting points do not determine the EFT fit: " << points << " points for "
      << terms.size() << " terms, rank " << rank << "; not determined: " << listed.str();
}

}  // namespace

struct ReweightingFit::Solver {
  Eigen::MatrixXd design;                          // rows x terms, in the coefficients' own units
  Eigen::VectorXd scale;                           // of each term: the product of its factors' sizes
  Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr;  // of design / scale
};

namespace {

// The size of each term over the rows: the product of the largest absolute
// values its two factors take ("sm" is 1, as is a factor that is always 0).
Eigen::VectorXd termScales(std::vector<std::vector<double>> const& rows, WCFit const& layout) {
  std::vector<double> size(layout.names().size(), 1.0);
  for (std::size_t c = 1; c < size.size(); ++c) {
    double largest = 0;
    for (auto const& row : rows) largest = std::max(largest, std::abs(row[c - 1]));
    if (largest > 0) size[c] = largest;
  }
  Eigen::VectorXd scale(static_cast<Eigen::Index>(layout.size()));
  for (std::size_t k = 0; k < layout.pairs().size(); ++k) {
    auto const [a, b] = layout.pairs()[k];
    scale(static_cast<Eigen::Index>(k)) = size[static_cast<std::size_t>(a)] * size[static_cast<std::size_t>(b)];
  }
  return scale;
}

// The matrix with its rows and columns scaled alternately by the square
// roots of their largest entries until all of them are near 1 (Ruiz's
// equilibration); the rank stays that of the matrix.
Eigen::MatrixXd balancedRowsAndColumns(Eigen::MatrixXd m) {
  constexpr int kRounds = 40;
  for (int round = 0; round < kRounds; ++round) {
    Eigen::VectorXd const rows = m.rowwise().lpNorm<Eigen::Infinity>();
    Eigen::VectorXd const cols = m.colwise().lpNorm<Eigen::Infinity>().transpose();
    if (((rows.array() - 1).abs() < 1e-3).all() && ((cols.array() - 1).abs() < 1e-3).all()) break;
    auto const factor = [](Eigen::VectorXd const& norms) {
      return (norms.array() > 0).select(norms.array().sqrt().inverse(), 1.0).matrix();
    };
    m = factor(rows).asDiagonal() * m * factor(cols).asDiagonal();
  }
  return m;
}

}  // namespace

ReweightingFit::ReweightingFit(ReweightingPoints const& points, std::string const& context)
    : builder_(points.coefficientNames()), declaredPoints_(points.values().size()) {
  WCFit const layout = builder_.eventFit(std::vector<double>(builder_.termCount(), 0.));
  termNames_ = termNamesOf(layout);

  std::vector<std::vector<double>> rows = points.values();
  referenceAdded_ =
      std::none_of(rows.begin(), rows.end(), [&](std::vector<double> const& p) { return p == points.reference(); });
  if (referenceAdded_) rows.push_back(points.reference());

  auto solver = std::make_unique<Solver>();
  solver->design = designMatrix(rows, layout);
  solver->scale = termScales(rows, layout);
  Eigen::MatrixXd const scaled = solver->design * solver->scale.cwiseInverse().asDiagonal();

  // Whether the points determine every term does not depend on the units of
  // the coefficients nor on how large each point's weights are, so the rank
  // is taken with rows and columns balanced to a largest entry of about 1:
  // a far point's row no longer swamps the others, nor does the scale it
  // sets make the near points' cross terms look like zero.
  Eigen::MatrixXd const balanced = balancedRowsAndColumns(solver->design);
  Eigen::BDCSVD<Eigen::MatrixXd> svd(balanced, Eigen::ComputeThinU | Eigen::ComputeFullV);
  svd.setThreshold(kRankThreshold);
  if (svd.rank() < balanced.cols()) failUndetermined(svd, termNames_, rows.size(), context);

  // The fit itself is the least-squares one over the points as they are,
  // solved through the factorization rather than an explicit inverse.
  solver->qr.compute(scaled);
  solver_ = std::move(solver);
}

ReweightingFit::~ReweightingFit() = default;
ReweightingFit::ReweightingFit(ReweightingFit&&) noexcept = default;
ReweightingFit& ReweightingFit::operator=(ReweightingFit&&) noexcept = default;

std::vector<double> ReweightingFit::rowWeights(std::span<double const> weights, double eventWeight) const {
  if (weights.size() != declaredPoints_)
    throw edm::Exception(edm::errors::LogicError)
        << "ReweightingFit: " << weights.size() << " weights for " << declaredPoints_ << " reweighting points";
  std::vector<double> rows(weights.begin(), weights.end());
  if (referenceAdded_) rows.push_back(eventWeight);
  return rows;
}

void ReweightingFit::coefficients(std::span<double const> weights, double eventWeight, std::vector<double>& out) const {
  std::vector<double> const rows = rowWeights(weights, eventWeight);
  Eigen::Map<Eigen::VectorXd const> const b(rows.data(), static_cast<Eigen::Index>(rows.size()));
  out.resize(termNames_.size());
  Eigen::Map<Eigen::VectorXd> result(out.data(), static_cast<Eigen::Index>(out.size()));
  result = solver_->qr.solve(b).cwiseQuotient(solver_->scale);
}

ReweightingFit::Miss ReweightingFit::worstMiss(std::span<double const> weights, double eventWeight,
                                               std::span<double const> coefficients) const {
  std::vector<double> const rows = rowWeights(weights, eventWeight);
  Eigen::Map<Eigen::VectorXd const> const b(rows.data(), static_cast<Eigen::Index>(rows.size()));
  Eigen::Map<Eigen::VectorXd const> const x(coefficients.data(), static_cast<Eigen::Index>(coefficients.size()));
  Eigen::VectorXd const fitted = solver_->design * x;
  double const largest = b.lpNorm<Eigen::Infinity>();
  Miss worst;
  for (Eigen::Index p = 0; p < b.size(); ++p) {
    double const miss = std::abs(fitted(p) - b(p));
    // Weights of 0 everywhere: any miss is relative to nothing.
    double const relative = largest > 0 ? miss / largest : miss;
    if (p == 0 || relative > worst.relative || std::isnan(relative))
      worst = {static_cast<std::size_t>(p), fitted(p), b(p), relative};
  }
  return worst;
}

WCFit ReweightingFit::fit(std::span<double const> weights, double eventWeight) const {
  std::vector<double> terms;
  coefficients(weights, eventWeight, terms);
  return builder_.eventFit(terms);
}

}  // namespace pellix::eft
