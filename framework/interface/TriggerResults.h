#pragma once
// The decision of every path of one process for one event. The path names
// are those of the process's parameter set ("@trigger_paths"), found by the
// set's ID (see TriggerNames); a product may also carry the names itself.

#include "framework/interface/ParameterSet.h"

#include <cstdint>
#include <string>
#include <vector>

namespace edm {

namespace hlt {
enum HLTState : std::uint8_t { Ready = 0, Pass = 1, Fail = 2, Exception = 3 };
}

// State in the two low bits, the index of the last module run above them.
class HLTPathStatus {
public:
  explicit HLTPathStatus(hlt::HLTState state = hlt::Ready, unsigned int index = 0)
      : status_(static_cast<std::uint16_t>(index * 4 + state)) {}
  hlt::HLTState state() const noexcept { return static_cast<hlt::HLTState>(status_ % 4); }
  unsigned int index() const noexcept { return status_ / 4u; }
  bool wasrun() const noexcept { return state() != hlt::Ready; }
  bool accept() const noexcept { return state() == hlt::Pass; }
  bool error() const noexcept { return state() == hlt::Exception; }

private:
  std::uint16_t status_;
};

class HLTGlobalStatus {
public:
  explicit HLTGlobalStatus(std::size_t n = 0) : paths_(n) {}
  std::size_t size() const noexcept { return paths_.size(); }
  HLTPathStatus const& at(std::size_t i) const { return paths_.at(i); }
  HLTPathStatus const& operator[](std::size_t i) const { return paths_.at(i); }
  hlt::HLTState state(std::size_t i) const { return at(i).state(); }
  bool accept(std::size_t i) const { return at(i).accept(); }
  bool error(std::size_t i) const { return at(i).error(); }
  bool wasrun(std::size_t i) const { return at(i).wasrun(); }
  // True when any path accepted (or when there are no paths).
  bool accept() const noexcept;
  void set(std::size_t i, HLTPathStatus status) { paths_.at(i) = status; }

private:
  std::vector<HLTPathStatus> paths_;
};

class TriggerResults : public HLTGlobalStatus {
public:
  TriggerResults() = default;
  TriggerResults(HLTGlobalStatus const& status, ParameterSetID const& psetID)
      : HLTGlobalStatus(status), psetID_(psetID) {}
  TriggerResults(HLTGlobalStatus const& status, std::vector<std::string> names)
      : HLTGlobalStatus(status), names_(std::move(names)) {}

  ParameterSetID const& parameterSetID() const noexcept { return psetID_; }
  // Names stored in the product itself; usually empty (see TriggerNames).
  std::vector<std::string> const& getTriggerNames() const noexcept { return names_; }

private:
  ParameterSetID psetID_;
  std::vector<std::string> names_;
};

}  // namespace edm
