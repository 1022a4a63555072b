#pragma once
// Path names of a process, from the tracked string vector "@trigger_paths"
// of its parameter set: position i names path i of a TriggerResults.

#include "framework/interface/ParameterSet.h"

#include <string>
#include <vector>

namespace edm {

class TriggerNames {
public:
  TriggerNames() = default;
  // Throws edm::Exception(Configuration) when the set lacks "@trigger_paths".
  explicit TriggerNames(ParameterSet const& pset);

  std::vector<std::string> const& triggerNames() const noexcept { return names_; }
  // Throws std::out_of_range beyond size().
  std::string const& triggerName(std::size_t index) const { return names_.at(index); }
  // size() when there is no such path.
  std::size_t triggerIndex(std::string const& name) const;
  std::size_t size() const noexcept { return names_.size(); }
  ParameterSetID const& parameterSetID() const noexcept { return psetID_; }

private:
  std::vector<std::string> names_;
  ParameterSetID psetID_;
};

}  // namespace edm
