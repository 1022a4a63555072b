#include "physics/interface/ReweightingFit.h"

#include <Eigen/Dense>

#include <algorithm>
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
  for (std::size_t i = 0; i < std::min(undetermined.size(), kListedTerms); ++i) listed << (i ? ", " : "") << undetermined[i];
  if (undetermined.size() > kListedTerms) listed << " and " << undetermined.size() - kListedTerms << " more";
  throw edm::Exception(edm::errors::Configuration)
      << context << ": the reweighting points do not determine the EFT fit: " << points << " points for "
      << terms.size() << " terms, rank " << rank << "; not determined: " << listed.str();
}

}  // namespace

ReweightingFit::ReweightingFit(ReweightingPoints const& points, std::string const& context)
    : builder_(points.coefficientNames()), declaredPoints_(points.values().size()) {
  WCFit const layout = builder_.eventFit(std::vector<double>(builder_.termCount(), 0.));
  termNames_ = termNamesOf(layout);

  std::vector<std::vector<double>> rows = points.values();
  referenceAdded_ = std::none_of(rows.begin(), rows.end(),
                                 [&](std::vector<double> const& p) { return p == points.reference(); });
  if (referenceAdded_) rows.push_back(points.reference());
  Eigen::MatrixXd design = designMatrix(rows, layout);

  // Columns scaled to a largest entry of 1, so that the rank does not depend
  // on the units of the coefficients (c*c terms are far smaller than sm*sm).
  Eigen::VectorXd scale = design.cwiseAbs().colwise().maxCoeff().transpose();
  scale = (scale.array() > 0).select(scale, 1.0);
  design = design * scale.cwiseInverse().asDiagonal();

  Eigen::BDCSVD<Eigen::MatrixXd> svd(design, Eigen::ComputeThinU | Eigen::ComputeFullV);
  svd.setThreshold(kRankThreshold);
  if (svd.rank() < design.cols()) failUndetermined(svd, termNames_, rows.size(), context);

  // Pseudo-inverse V S^-1 U^T, unscaled: coefficients = solution * weights.
  Eigen::MatrixXd const solution = scale.cwiseInverse().asDiagonal() * svd.matrixV() *
                                   svd.singularValues().cwiseInverse().asDiagonal() *
                                   svd.matrixU().transpose();
  solution_.assign(solution.data(), solution.data() + solution.size());
}

void ReweightingFit::coefficients(std::span<double const> weights, double eventWeight, std::vector<double>& out) const {
  if (weights.size() != declaredPoints_)
    throw edm::Exception(edm::errors::LogicError)
        << "ReweightingFit: " << weights.size() << " weights for " << declaredPoints_ << " reweighting points";
  auto const terms = static_cast<Eigen::Index>(termNames_.size());
  auto const rows = static_cast<Eigen::Index>(declaredPoints_ + (referenceAdded_ ? 1 : 0));
  Eigen::Map<Eigen::MatrixXd const> const solution(solution_.data(), terms, rows);
  Eigen::Map<Eigen::VectorXd const> const declared(weights.data(), static_cast<Eigen::Index>(declaredPoints_));
  out.resize(termNames_.size());
  Eigen::Map<Eigen::VectorXd> result(out.data(), terms);
  result.noalias() = solution.leftCols(static_cast<Eigen::Index>(declaredPoints_)) * declared;
  if (referenceAdded_) result += solution.col(rows - 1) * eventWeight;
}

WCFit ReweightingFit::fit(std::span<double const> weights, double eventWeight) const {
  std::vector<double> terms;
  coefficients(weights, eventWeight, terms);
  return builder_.eventFit(terms);
}

}  // namespace pellix::eft
