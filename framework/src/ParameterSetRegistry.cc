/*
 * Keeps parameter sets in a process-wide table under their IDs. insertMapped() collects a set and
 * its tracked nested sets, computes their IDs and stores those not yet present. Every access to
 * the table goes through the one mutex.
 */
#include "framework/interface/ParameterSetRegistry.h"

namespace edm::pset {

namespace {

// Tracked nested sets have their own identity and are stored as well.
void collectTracked(ParameterSet const& pset, std::vector<ParameterSet const*>& out) {
  // The set goes in ahead of its children; insertMapped() relies on this when it returns the ID of
  // the first entry.
  out.push_back(&pset);
  for (auto const& name : pset.getParameterNamesForType<ParameterSet>(true)) {
    collectTracked(pset.getParameterSet(name), out);
  }
  for (auto const& name : pset.getParameterNamesForType<std::vector<ParameterSet>>(true)) {
    for (auto const& element : pset.getParameterSetVector(name)) {
      collectTracked(element, out);
    }
  }
}

}  // namespace

Registry& Registry::instance() {
  static Registry registry;
  return registry;
}

ParameterSetID Registry::insertMapped(ParameterSet const& pset) {
  std::vector<ParameterSet const*> all;
  collectTracked(pset, all);
  std::vector<std::pair<ParameterSetID, ParameterSet const*>> keyed;
  keyed.reserve(all.size());
  for (auto const* p : all) {
    // The IDs are computed before the lock is taken, which keeps the locked part short.
    keyed.emplace_back(p->id(), p);
  }
  std::lock_guard lock(mutex_);
  for (auto const& [id, p] : keyed) {
    // An ID already present keeps its stored set, so inserting the same set again changes nothing.
    sets_.try_emplace(id, *p);
  }
  return keyed.front().first;
}

// Null means the ID is not registered. The pointer leads into the table and must not be used after
// clear().
ParameterSet const* Registry::getMapped(ParameterSetID const& id) const {
  std::lock_guard lock(mutex_);
  auto it = sets_.find(id);
  return it == sets_.end() ? nullptr : &it->second;
}

std::size_t Registry::size() const {
  std::lock_guard lock(mutex_);
  return sets_.size();
}

void Registry::clear() {
  std::lock_guard lock(mutex_);
  sets_.clear();
}

std::vector<std::pair<ParameterSetID, std::string>> Registry::canonicalForms() const {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<ParameterSetID, std::string>> out;
  out.reserve(sets_.size());
  for (auto const& [id, p] : sets_) {
    out.emplace_back(id, p.toString());
  }
  return out;
}

}  // namespace edm::pset
