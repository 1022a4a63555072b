#pragma once
// A quadratic parametrization of a summed event weight in Wilson coefficients,
// with the quartic parametrization of its statistical error.
//
// Quadratic term k is coefficients[k] * v(names[a]) * v(names[b]) with
// (a, b) = pairs[k]; error term m is errorCoefficients[m] * T_a * T_b with
// (a, b) = errorPairs[m] and T the quadratic terms' factor products. The
// factor named smName ("sm") is the constant 1.
//
// Every bin of a histogram holds one fit, and all of them usually share one
// term layout (names, pairs, errorPairs): the layout is kept immutable and
// shared between copies, and the coefficient arrays are copy-on-write, so a
// fit passed by value costs two reference counts. Semantically every copy is
// a full, independent copy.

#include "Morvane/EFTHelperUtilities/interface/WCPoint.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace rootio {
template <class T>
struct Dictionary;
}

class WCFit {
public:
  using IndexPair = std::pair<int, int>;

  WCFit() = default;
  WCFit(std::vector<std::string> names, std::vector<IndexPair> pairs, std::vector<double> coefficients,
        std::vector<IndexPair> errorPairs, std::vector<float> errorCoefficients, std::string tag = "");

  // Number of quadratic terms (the length of pairs).
  unsigned size() const { return static_cast<unsigned>(layout().pairs.size()); }
  // Print "[ERROR] WCFit tried to access invalid index i" and throw
  // std::out_of_range for an index beyond the terms.
  double getCoefficient(unsigned i) const;
  float getErrorCoefficient(unsigned i) const;

  // Adds another fit term by term (by position; names are not compared).
  void addFit(WCFit const& added);
  double evalPoint(WCPoint const* point) const;
  double evalPointError(WCPoint const* point) const;
  void scale(double factor);
  // Prints a header row of term names and a row of coefficients.
  void dump(bool append = false, unsigned maxColumns = 13, std::string filterName = "") const;

  std::vector<std::string> const& names() const { return layout().names; }
  std::vector<IndexPair> const& pairs() const { return layout().pairs; }
  std::vector<double> const& coefficients() const { return values().coefficients; }
  std::vector<IndexPair> const& errorPairs() const { return layout().errorPairs; }
  std::vector<float> const& errorCoefficients() const { return values().errorCoefficients; }
  std::string const& tag() const { return tag_; }
  int columnWidth() const { return columnWidth_; }
  std::string const& smName() const { return smName_; }
  // Whether the other fit has the same terms: names, pairs, error pairs and
  // SM name (the coefficients may differ).
  bool sameTerms(WCFit const& other) const;

  // A fit with this fit's terms (names, pairs, errorPairs), tag, column width
  // and SM name, and the given coefficients. The term layout is shared, not
  // copied: the cheap way to build one fit per event.
  WCFit withCoefficients(std::vector<double> coefficients, std::vector<float> errorCoefficients) const;

  void setTag(std::string tag) { tag_ = std::move(tag); }
  void setColumnWidth(int width) { columnWidth_ = width; }
  void setSmName(std::string name) { smName_ = std::move(name); }

private:
  template <class>
  friend struct rootio::Dictionary;  // reads and writes the lists

  // Which factors multiply in which term; never changed once built.
  struct Layout {
    std::vector<std::string> names;
    std::vector<IndexPair> pairs;
    std::vector<IndexPair> errorPairs;
    // Checked once so that evaluation runs without per-access bound tests.
    bool pairsInRange = true;       // every pair names two existing factors
    bool errorPairsInRange = true;  // every error pair names two valid terms
  };
  struct Values {
    std::vector<double> coefficients;
    std::vector<float> errorCoefficients;
  };

  // Equal layouts built one after the other (fits read from a file, fits
  // built one per event) come back as one shared object.
  static std::shared_ptr<const Layout> makeLayout(std::vector<std::string> names, std::vector<IndexPair> pairs,
                                                  std::vector<IndexPair> errorPairs);
  void replaceLayout(std::vector<std::string> names, std::vector<IndexPair> pairs, std::vector<IndexPair> errorPairs);
  Layout const& layout() const;
  Values const& values() const;
  Values& ownValues();
  // Throws std::out_of_range when a coefficient list is shorter than its
  // pair list (or, for checkTerms, a pair names a missing factor).
  void checkTerms() const;
  void checkErrorTerms() const;
  // Value of every factor at the point, in the order of names.
  void factorValues(WCPoint const& point, double* out) const;

  std::shared_ptr<const Layout> layout_;  // null: no terms
  std::shared_ptr<Values> values_;        // null: no coefficients
  std::string tag_;
  int columnWidth_ = 12;
  std::string smName_ = "sm";
};
