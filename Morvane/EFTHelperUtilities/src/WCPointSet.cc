/*
 * Keeps one column of strengths per name, each checked to hold one value per point, and gives them
 * back either as a column or as a row across all names.
 */
#include "Morvane/EFTHelperUtilities/interface/WCPointSet.h"

#include <stdexcept>

void WCPointSet::setStrengths(std::string const& name, std::vector<double> values) {
  if (values.size() != size_)
    throw std::invalid_argument("WCPointSet: " + std::to_string(values.size()) + " values for '" + name + "', " +
                                "expected one per point (" + std::to_string(size_) + ")");
  strengths_[name] = std::move(values);
}

std::vector<double> const* WCPointSet::strengthsOf(std::string const& name) const {
  auto const it = strengths_.find(name);
  return it == strengths_.end() ? nullptr : &it->second;
}

WCPoint WCPointSet::point(std::size_t i) const {
  WCPoint::StrengthMap strengths;
  // With no names stored the loop does not run, so the range check in at() never fires.
  for (auto const& [name, values] : strengths_) strengths.emplace(name, values.at(i));
  return WCPoint(std::move(strengths));
}
