/*
 * Builds fits whose terms are all products of two names, the constant name included, and whose
 * error terms are all products of two such terms. The constructor works out both index lists once
 * and keeps them in a prototype; eventFit then puts one event's numbers on a copy of it, so the
 * lists are not rebuilt for each event. Coefficients must come in the order in which allProducts
 * lists the pairs.
 */
#include "Morvane/EFTHelperUtilities/interface/QuadraticFitBuilder.h"

#include <stdexcept>

namespace {

// Lists each unordered pair once, with i <= j. A count of 3 gives (0,0), (0,1), (0,2), (1,1),
// (1,2), (2,2), which is 3 * 4 / 2 = 6 pairs.
std::vector<WCFit::IndexPair> allProducts(int count) {
  std::vector<WCFit::IndexPair> products;
  products.reserve(static_cast<std::size_t>(count) * static_cast<std::size_t>(count + 1) / 2);
  for (int i = 0; i < count; ++i)
    for (int j = i; j < count; ++j) products.emplace_back(i, j);
  return products;
}

}  // namespace

QuadraticFitBuilder::QuadraticFitBuilder(std::vector<std::string> const& coefficientNames, std::string const& smName) {
  // The constant name goes first, so pair 0 is the pure constant term. Two coefficient names make
  // 3 names, 6 pairs and 21 error pairs.
  std::vector<std::string> names{smName};
  names.insert(names.end(), coefficientNames.begin(), coefficientNames.end());
  auto pairs = allProducts(static_cast<int>(names.size()));
  auto errorPairs = allProducts(static_cast<int>(pairs.size()));
  prototype_ = WCFit(std::move(names), std::move(pairs), {}, std::move(errorPairs), {});
  prototype_.setSmName(smName);
}

WCFit QuadraticFitBuilder::eventFit(std::vector<double> const& termCoefficients) const {
  if (termCoefficients.size() != termCount())
    throw std::invalid_argument("QuadraticFitBuilder::eventFit: " + std::to_string(termCoefficients.size()) +
                                " coefficients for " + std::to_string(termCount()) + " terms");
  std::vector<float> errorCoefficients;
  errorCoefficients.reserve(errorTermCount());
  // Expands the square of the event's sum. A mixed product occurs twice in the square but is
  // listed once, hence the factor 2: terms 3 and 5 give 9, 30 and 25, which add up to 64.
  for (auto const& [a, b] : prototype_.errorPairs()) {
    double const ca = termCoefficients[static_cast<std::size_t>(a)];
    double const cb = termCoefficients[static_cast<std::size_t>(b)];
    errorCoefficients.push_back(static_cast<float>(a == b ? ca * ca : 2. * ca * cb));
  }
  return prototype_.withCoefficients(termCoefficients, std::move(errorCoefficients));
}
