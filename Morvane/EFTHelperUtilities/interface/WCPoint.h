#pragma once
// A point in Wilson-coefficient space: a value for each named coefficient.
//
// Points are passed by value all over the histogram interfaces (one copy per
// bin evaluated), so the strengths live in a shared, copy-on-write table:
// copying a point costs a reference count, not a hash map.

#include <memory>
#include <string>
#include <unordered_map>

class WCPoint {
public:
  using StrengthMap = std::unordered_map<std::string, double>;

  WCPoint() = default;
  explicit WCPoint(StrengthMap strengths, double scalar = 0., std::string label = "");

  // Value stored for a coefficient; 0 when the point has none.
  double strengthOf(std::string const& name) const;
  // Pointer to the stored value, null when absent (no default inserted).
  double const* findStrength(std::string const& name) const;
  void setStrength(std::string const& name, double value);
  StrengthMap const& strengths() const;

  double scalar() const { return scalar_; }
  void setScalar(double value) { scalar_ = value; }
  std::string const& label() const { return label_; }
  void setLabel(std::string value) { label_ = std::move(value); }

private:
  std::shared_ptr<StrengthMap> strengths_;  // null: no strengths
  double scalar_ = 0.;
  std::string label_;
};
