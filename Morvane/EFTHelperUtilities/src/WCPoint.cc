/*
 * Holds a table of named strengths with a scalar and a label. Copies share the table, and
 * setStrength duplicates it before changing a shared one.
 */
#include "Morvane/EFTHelperUtilities/interface/WCPoint.h"

WCPoint::WCPoint(StrengthMap strengths, double scalar, std::string label)
    : strengths_(std::make_shared<StrengthMap>(std::move(strengths))), scalar_(scalar), label_(std::move(label)) {}

double const* WCPoint::findStrength(std::string const& name) const {
  // Null means the name is not set, unlike a stored 0. The pointer leads into the table and must
  // not outlive it.
  if (!strengths_) return nullptr;
  auto it = strengths_->find(name);
  return it == strengths_->end() ? nullptr : &it->second;
}

double WCPoint::strengthOf(std::string const& name) const {
  double const* value = findStrength(name);
  return value ? *value : 0.;
}

void WCPoint::setStrength(std::string const& name, double value) {
  // Copies share the table until one of them changes it.
  if (!strengths_)
    strengths_ = std::make_shared<StrengthMap>();
  else if (strengths_.use_count() > 1)
    strengths_ = std::make_shared<StrengthMap>(*strengths_);
  (*strengths_)[name] = value;
}

WCPoint::StrengthMap const& WCPoint::strengths() const {
  // Gives callers an empty map to iterate when no table exists yet.
  static const StrengthMap none;
  return strengths_ ? *strengths_ : none;
}
