/*
 * Keeps the ordered list of processes and derives an ID from it, under which the registry stores
 * each distinct history once.
 */
#include "framework/interface/ProcessHistory.h"

namespace edm {

ProcessHistory::ProcessHistory(std::vector<ProcessConfiguration> processes) : processes_(std::move(processes)) {}

void ProcessHistory::push_back(ProcessConfiguration process) { processes_.push_back(std::move(process)); }

// Returns the first match, or the number of processes if there is none, so callers must compare
// with the size.
std::size_t ProcessHistory::indexOf(std::string const& processName) const {
  for (std::size_t i = 0; i < processes_.size(); ++i)
    if (processes_[i].processName == processName) return i;
  return processes_.size();
}

ProcessHistoryID ProcessHistory::id() const {
  vorn::Digest digest;
  for (auto const& p : processes_) {
    // Each field ends with a NUL so that ("ab","c") and ("a","bc") differ.
    digest.append(p.processName.data(), p.processName.size() + 1);
    std::string const pset = p.parameterSetID.isValid() ? p.parameterSetID.toString() : std::string();
    // An invalid ID adds just the NUL, which keeps the field boundaries fixed. Reading size() + 1
    // bytes is allowed because std::string ends its data with a NUL.
    digest.append(pset.data(), pset.size() + 1);
    digest.append(p.releaseVersion.data(), p.releaseVersion.size() + 1);
  }
  return ProcessHistoryID(digest.digest());
}

// Returns false if the ID was already known; the stored history is then kept.
bool ProcessHistoryRegistry::registerProcessHistory(ProcessHistory const& history) {
  return histories_.emplace(history.id(), history).second;
}

ProcessHistory const* ProcessHistoryRegistry::getMapped(ProcessHistoryID const& id) const {
  auto const it = histories_.find(id);
  return it == histories_.end() ? nullptr : &it->second;
}

}  // namespace edm
