#pragma once
// Every parameter set of the job, by ID (the provenance writer stores them).
// Inserting a set also inserts its tracked nested sets. Thread-safe.

#include "framework/interface/ParameterSet.h"

#include <map>
#include <mutex>
#include <vector>

namespace edm::pset {

class Registry {
public:
  static Registry& instance();

  // Stores the set's tracked content under its ID; returns the ID.
  ParameterSetID insertMapped(ParameterSet const& pset);
  // Null when unknown.
  ParameterSet const* getMapped(ParameterSetID const& id) const;
  std::size_t size() const;
  void clear();

  // (ID, canonical text) of every set, in ID order.
  std::vector<std::pair<ParameterSetID, std::string>> canonicalForms() const;

private:
  Registry() = default;
  mutable std::mutex mutex_;
  std::map<ParameterSetID, ParameterSet> sets_;
};

}  // namespace edm::pset
