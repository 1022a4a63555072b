#pragma once
// Many points of Wilson-coefficient space at once, kept as one column of
// values per coefficient name: what the histograms' batched evaluation
// (FitBatch, TH1EFT::EvalPoints) takes. A name that is absent counts as 0 at
// every point, as in WCPoint.

#include "Morvane/EFTHelperUtilities/interface/WCPoint.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

class WCPointSet {
public:
  explicit WCPointSet(std::size_t size) : size_(size) {}

  // Number of points.
  std::size_t size() const { return size_; }
  // Sets the coefficient's value at every point (replacing earlier ones).
  // Throws std::invalid_argument unless there are size() values.
  void setStrengths(std::string const& name, std::vector<double> values);
  // The coefficient's values at every point; null when the set has none.
  std::vector<double> const* strengthsOf(std::string const& name) const;
  // Point i, with every coefficient of the set.
  WCPoint point(std::size_t i) const;

private:
  std::size_t size_;
  std::map<std::string, std::vector<double>> strengths_;
};
