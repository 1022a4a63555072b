/*
 * Stores a quadratic function of named strengths and a matching form for its error, and adds,
 * scales, evaluates and prints them. The names and index pairs sit in an immutable layout, the
 * numbers in a separate table, and copies of a fit share both. Methods that change numbers go
 * through ownValues, which splits off a private table first. Index and length checks are made when
 * a fit is used, not when it is built, so a fit may be incomplete while it is being put together.
 */
#include "Morvane/EFTHelperUtilities/interface/WCFit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace {

// Working memory for one evaluation: on the stack for the usual sizes, so an
// evaluation allocates nothing.
template <std::size_t InlineCapacity>
class ScratchValues {
public:
  // The limit is inclusive: with a capacity of 64, 64 values stay inline and 65 go to the heap.
  explicit ScratchValues(std::size_t n) {
    if (n > InlineCapacity) heap_.resize(n);
    data_ = n > InlineCapacity ? heap_.data() : inline_.data();
  }
  // A copied data_ would still point into the source object's inline array, so copying is ruled
  // out.
  ScratchValues(ScratchValues const&) = delete;
  ScratchValues& operator=(ScratchValues const&) = delete;
  double* data() { return data_; }

private:
  // Not initialised, so callers must write each element before reading it.
  std::array<double, InlineCapacity> inline_;
  std::vector<double> heap_;
  double* data_;
};

// Both -1 and an index equal to size are refused.
bool indexBelow(int index, std::size_t size) { return index >= 0 && static_cast<std::size_t>(index) < size; }

void require(bool consistent, char const* what) {
  if (!consistent) throw std::out_of_range(std::string("WCFit: ") + what);
}

WCPoint const& requirePoint(WCPoint const* point, char const* operation) {
  if (!point) throw std::invalid_argument(std::string("WCFit::") + operation + ": null point");
  return *point;
}

std::string rightAligned(std::string const& text, int width) {
  std::ostringstream out;
  out << std::setw(width) << text;
  return out.str();
}

std::string sixDecimals(double value) {
  // Ample for any double: the largest prints 309 digits, a point and six decimals, 317 characters
  // with a sign.
  char text[512];
  std::snprintf(text, sizeof text, "%f", value);
  return text;
}

}  // namespace

WCFit::WCFit(std::vector<std::string> names, std::vector<IndexPair> pairs, std::vector<double> coefficients,
             std::vector<IndexPair> errorPairs, std::vector<float> errorCoefficients, std::string tag)
    : layout_(makeLayout(std::move(names), std::move(pairs), std::move(errorPairs))),
      values_(std::make_shared<Values>(Values{std::move(coefficients), std::move(errorCoefficients)})),
      tag_(std::move(tag)) {}

WCFit WCFit::withCoefficients(std::vector<double> coefficients, std::vector<float> errorCoefficients) const {
  // The copy keeps layout, tag and constant name. The new vectors are not measured here;
  // checkTerms and checkErrorTerms do that on evaluation.
  WCFit built(*this);
  built.values_ = std::make_shared<Values>(Values{std::move(coefficients), std::move(errorCoefficients)});
  return built;
}

std::shared_ptr<const WCFit::Layout> WCFit::makeLayout(std::vector<std::string> names, std::vector<IndexPair> pairs,
                                                       std::vector<IndexPair> errorPairs) {
  // Builds a candidate, works out its range flags, then hands back an equal recent layout if there
  // is one. Sharing saves memory and lets sameTerms succeed on a pointer comparison.
  auto built = std::make_shared<Layout>();
  built->names = std::move(names);
  built->pairs = std::move(pairs);
  built->errorPairs = std::move(errorPairs);
  auto const pairInRange = [&](IndexPair const& p) {
    return indexBelow(p.first, built->names.size()) && indexBelow(p.second, built->names.size());
  };
  // Error pairs index into pairs, which in turn index into names, so both levels have to hold.
  auto const termInRange = [&](int k) {
    return indexBelow(k, built->pairs.size()) && pairInRange(built->pairs[static_cast<std::size_t>(k)]);
  };
  // Recorded once here, so that an evaluation tests one flag and not all indices. Nothing is
  // thrown, because a layout set up in steps can be inconsistent in between.
  built->pairsInRange = std::all_of(built->pairs.begin(), built->pairs.end(), pairInRange);
  built->errorPairsInRange = std::all_of(built->errorPairs.begin(), built->errorPairs.end(), [&](IndexPair const& p) {
    return termInRange(p.first) && termInRange(p.second);
  });
  // A few recent layouts, not just the last one: a fit read from a file gets
  // its layout in three steps (names, pairs, error pairs).
  thread_local std::array<std::weak_ptr<const Layout>, 4> recent;
  // Slots are reused in turn, 0, 1, 2, 3, 0. The weak pointers do not keep a layout alive after
  // its last fit is gone, and being per thread the cache needs no lock.
  thread_local std::size_t nextSlot = 0;
  for (auto const& slot : recent) {
    auto known = slot.lock();
    if (known && known->pairs == built->pairs && known->errorPairs == built->errorPairs && known->names == built->names)
      return known;
  }
  recent[nextSlot++ % recent.size()] = built;
  return built;
}

bool WCFit::sameTerms(WCFit const& other) const {
  // The constant name is not part of the layout, yet it decides which factor counts as 1, so it is
  // compared even when the layout is shared.
  if (smName_ != other.smName_) return false;
  if (layout_ == other.layout_) return true;  // shared, as most bins of a histogram
  Layout const& mine = layout();
  Layout const& theirs = other.layout();
  return mine.names == theirs.names && mine.pairs == theirs.pairs && mine.errorPairs == theirs.errorPairs;
}

void WCFit::replaceLayout(std::vector<std::string> names, std::vector<IndexPair> pairs,
                          std::vector<IndexPair> errorPairs) {
  layout_ = makeLayout(std::move(names), std::move(pairs), std::move(errorPairs));
}

WCFit::Layout const& WCFit::layout() const {
  // Stands in for a fit without a layout, so callers can read sizes with no null test.
  static const Layout none;
  return layout_ ? *layout_ : none;
}

WCFit::Values const& WCFit::values() const {
  static const Values none;
  return values_ ? *values_ : none;
}

WCFit::Values& WCFit::ownValues() {
  // Copy on write: a table held by another fit is duplicated before it is changed. Call this
  // before writing, and do not keep the reference across a copy of the fit, or later writes would
  // show in both.
  if (!values_)
    values_ = std::make_shared<Values>();
  else if (values_.use_count() > 1)
    values_ = std::make_shared<Values>(*values_);
  return *values_;
}

void WCFit::checkTerms() const {
  require(layout().pairsInRange, "a pair refers to a missing name");
  // Surplus coefficients are allowed; only a shortage would make the evaluation read past the end.
  require(values().coefficients.size() >= layout().pairs.size(), "fewer coefficients than pairs");
}

void WCFit::checkErrorTerms() const {
  require(layout().errorPairsInRange, "an error pair refers to a missing term");
  require(values().errorCoefficients.size() >= layout().errorPairs.size(), "fewer error coefficients than error pairs");
}

double WCFit::getCoefficient(unsigned i) const {
  if (i >= size()) {
    std::cout << "[ERROR] WCFit tried to access invalid index " << i << std::endl;
    throw std::out_of_range("WCFit::getCoefficient: invalid index " + std::to_string(i));
  }
  // at() still guards the case of fewer stored coefficients than terms.
  return values().coefficients.at(i);
}

float WCFit::getErrorCoefficient(unsigned i) const {
  if (i >= layout().errorPairs.size()) {
    std::cout << "[ERROR] WCFit tried to access invalid index " << i << std::endl;
    throw std::out_of_range("WCFit::getErrorCoefficient: invalid index " + std::to_string(i));
  }
  return values().errorCoefficients.at(i);
}

void WCFit::addFit(WCFit const& added) {
  if (added.size() == 0) return;
  // An empty fit adopts the other's layout and numbers by sharing them, which costs no copy;
  // ownValues separates the two at the next change. A tag already set is kept.
  if (size() == 0) {
    layout_ = added.layout_;
    values_ = added.values_;
    if (tag_.empty()) tag_ = added.tag_;
    return;
  }
  // Only the number of terms is compared, not the names, so the caller must make sure that both
  // fits list their terms in the same order. On a mismatch this fit stays unchanged.
  if (size() != added.size()) {
    std::cout << "[ERROR] WCFit mismatch in pairs! (addFit), this->size(): " << size()
              << ", added_fit.size(): " << added.size() << std::endl;
    return;
  }
  const std::size_t errorTerms = layout().errorPairs.size();
  if (errorTerms != added.layout().errorPairs.size()) {
    std::cout << "[ERROR] WCFit mismatch in error pairs! (addFit)" << std::endl;
    return;
  }
  // The sums run over the error terms; quadratic coefficients take part only
  // below size(). Elements are independent, so two plain loops give the same
  // result as one interleaved loop and vectorise.
  const std::size_t quadraticTerms = std::min<std::size_t>(errorTerms, size());
  // All checks come before the first write, so a throw leaves no half-added fit.
  require(values().coefficients.size() >= quadraticTerms && added.values().coefficients.size() >= quadraticTerms,
          "fewer coefficients than pairs");
  require(values().errorCoefficients.size() >= errorTerms && added.values().errorCoefficients.size() >= errorTerms,
          "fewer error coefficients than error pairs");
  Values const& source = added.values();
  // If both fits share one table, this gives the target its own copy and `added` keeps its
  // numbers. The source reference stays valid because `added` still holds that table.
  Values& target = ownValues();
  double const* from = source.coefficients.data();
  double* to = target.coefficients.data();
  for (std::size_t i = 0; i < quadraticTerms; ++i) to[i] += from[i];
  float const* errorFrom = source.errorCoefficients.data();
  float* errorTo = target.errorCoefficients.data();
  for (std::size_t i = 0; i < errorTerms; ++i) errorTo[i] += errorFrom[i];
}

void WCFit::factorValues(WCPoint const& point, double* out) const {
  auto const& names = layout().names;
  // With the constant name at 1, constant, linear and quadratic terms all follow one formula. A
  // name the point does not set gives 0, which removes its terms.
  for (std::size_t i = 0; i < names.size(); ++i) out[i] = names[i] == smName_ ? 1. : point.strengthOf(names[i]);
}

double WCFit::evalPoint(WCPoint const* point) const {
  WCPoint const& at = requirePoint(point, "evalPoint");
  checkTerms();
  Layout const& terms = layout();
  ScratchValues<64> factors(terms.names.size());
  double* v = factors.data();
  factorValues(at, v);
  double const* c = values().coefficients.data();
  double sum = 0.;
  // Names sm and c with pairs (0,0), (0,1), (1,1) and coefficients 1, 0.5, 0.25, taken at c = 2
  // with sm as the constant, give 1 + 1 + 1 = 3.
  for (std::size_t k = 0; k < terms.pairs.size(); ++k) {
    IndexPair const& p = terms.pairs[k];
    sum += c[k] * v[p.first] * v[p.second];
  }
  return sum;
}

double WCFit::evalPointError(WCPoint const* point) const {
  WCPoint const& at = requirePoint(point, "evalPointError");
  Layout const& terms = layout();
  // A fit without error terms reports an error of zero, not a failure.
  if (terms.errorPairs.empty()) return 0.;
  checkErrorTerms();
  ScratchValues<64> factors(terms.names.size());
  double* v = factors.data();
  factorValues(at, v);
  // Each factor product once per quadratic term instead of once per use.
  ScratchValues<512> termValues(terms.pairs.size());
  double* t = termValues.data();
  for (std::size_t k = 0; k < terms.pairs.size(); ++k) {
    IndexPair const& p = terms.pairs[k];
    // checkErrorTerms vouches only for terms that error pairs use. Another pair may still hold a
    // bad index, and the test keeps it from reading outside the factors.
    bool const usable =
        terms.pairsInRange || (indexBelow(p.first, terms.names.size()) && indexBelow(p.second, terms.names.size()));
    t[k] = usable ? v[p.first] * v[p.second] : 0.;  // an unusable term is never referenced
  }
  float const* e = values().errorCoefficients.data();
  double sum = 0.;
  for (std::size_t m = 0; m < terms.errorPairs.size(); ++m) {
    IndexPair const& p = terms.errorPairs[m];
    // Sums the squared error. For one event from QuadraticFitBuilder with coefficients 1, 0.5,
    // 0.25 and term values 1, 2, 4 the sum is 9, and its root 3 equals that event's value.
    sum += static_cast<double>(e[m]) * t[p.first] * t[p.second];
  }
  return std::sqrt(sum);
}

void WCFit::scale(double factor) {
  require(values().coefficients.size() >= layout().pairs.size(), "fewer coefficients than pairs");
  require(values().errorCoefficients.size() >= layout().errorPairs.size(), "fewer error coefficients than error pairs");
  // Without a table the checks above pass only if there are no terms at all, so there is nothing
  // to scale.
  if (!values_) return;
  Values& target = ownValues();
  for (std::size_t k = 0; k < layout().pairs.size(); ++k) target.coefficients[k] *= factor;
  // Error coefficients describe a squared error: a factor of 2 doubles the value and multiplies
  // these by 4, so that the error after the root doubles as well.
  double const squared = factor * factor;
  for (std::size_t m = 0; m < layout().errorPairs.size(); ++m)
    target.errorCoefficients[m] = static_cast<float>(static_cast<double>(target.errorCoefficients[m]) * squared);
}

void WCFit::dump(bool append, unsigned maxColumns, std::string filterName) const {
  Layout const& terms = layout();
  std::string header = rightAligned("", columnWidth_);
  std::string row = rightAligned(tag_, columnWidth_);
  for (std::size_t k = 0; k < terms.pairs.size(); ++k) {
    // k counts pairs, including those the filter skips, so the limit applies to the position in
    // the list.
    if (k >= maxColumns) {
      header += "  ...";
      row += "  ...";
      break;
    }
    IndexPair const& p = terms.pairs[k];
    // at() turns a bad index into an exception; a negative one becomes huge in the cast and fails
    // the same way.
    std::string const& a = terms.names.at(static_cast<std::size_t>(p.first));
    std::string const& b = terms.names.at(static_cast<std::size_t>(p.second));
    if (!filterName.empty()) {
      auto const passes = [&](std::string const& n) { return n == filterName || n == "sm"; };
      if (!passes(a) || !passes(b)) continue;
    }
    header += rightAligned(a + "*" + b, columnWidth_);
    row += rightAligned(sixDecimals(values().coefficients.at(k)), columnWidth_);
  }
  // With append the header is left out, so rows of further fits line up under the first one's
  // columns.
  if (!append) std::cout << header << std::endl;
  std::cout << row << std::endl;
}
