#pragma once
// The processes that made the products of an event (or run, luminosity
// block), oldest first, and a registry of every history a writer has seen.

#include "framework/interface/Digest.h"
#include "framework/interface/ParameterSet.h"

#include <compare>
#include <map>
#include <string>
#include <vector>

namespace edm {

struct ProcessConfiguration {
  std::string processName;
  ParameterSetID parameterSetID;  // the process's own set (trigger paths, ...)
  std::string releaseVersion;
  friend bool operator==(ProcessConfiguration const&, ProcessConfiguration const&) = default;
};

class ProcessHistoryID {
public:
  ProcessHistoryID() = default;
  explicit ProcessHistoryID(vorn::MD5Result digest) : digest_(digest) {}
  std::string toString() const { return digest_.toString(); }
  friend auto operator<=>(ProcessHistoryID const&, ProcessHistoryID const&) = default;

private:
  vorn::MD5Result digest_;
};

class ProcessHistory {
public:
  using const_iterator = std::vector<ProcessConfiguration>::const_iterator;

  ProcessHistory() = default;
  explicit ProcessHistory(std::vector<ProcessConfiguration> processes);

  void push_back(ProcessConfiguration process);
  std::size_t size() const noexcept { return processes_.size(); }
  bool empty() const noexcept { return processes_.empty(); }
  ProcessConfiguration const& operator[](std::size_t i) const { return processes_[i]; }
  const_iterator begin() const noexcept { return processes_.begin(); }
  const_iterator end() const noexcept { return processes_.end(); }
  // Position of the named process, or size() when absent.
  std::size_t indexOf(std::string const& processName) const;

  // MD5 of the names, parameter-set IDs and versions, in order.
  ProcessHistoryID id() const;

  friend bool operator==(ProcessHistory const&, ProcessHistory const&) = default;

private:
  std::vector<ProcessConfiguration> processes_;
};

// Every distinct history registered, by ID. Not thread-safe: its owner (an
// output module) is called serially.
class ProcessHistoryRegistry {
public:
  using const_iterator = std::map<ProcessHistoryID, ProcessHistory>::const_iterator;

  // True when the history was new.
  bool registerProcessHistory(ProcessHistory const& history);
  ProcessHistory const* getMapped(ProcessHistoryID const& id) const;
  std::size_t size() const noexcept { return histories_.size(); }
  const_iterator begin() const noexcept { return histories_.begin(); }
  const_iterator end() const noexcept { return histories_.end(); }

private:
  std::map<ProcessHistoryID, ProcessHistory> histories_;
};

}  // namespace edm
