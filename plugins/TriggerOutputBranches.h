#pragma once
#include "framework/interface/BranchDescription.h"
#include "framework/interface/EDGetToken.h"
#include "framework/interface/EventForOutput.h"
#include "framework/interface/TriggerNames.h"
#include "framework/interface/TriggerResults.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class TBranch;
class TTree;

// Writes the path decisions of one process's trigger results as one bool
// branch per HLT/L1/Flag path (version suffix dropped). New paths of a later
// run get a branch back-filled with false; a name already in the tree gets
// the suffix "_p" + process name.
class TriggerOutputBranches {
public:
  TriggerOutputBranches(edm::BranchDescription const& desc, edm::EDGetToken const& token);

  void fill(edm::EventForOutput const& event, TTree& tree);
  std::string const& processName() const { return processName_; }

private:
  struct NamedBranchPtr {
    std::string name;
    std::string title;
    std::int32_t index;
    TBranch* branch;
    bool buffer;
  };

  void updateTriggerNames(TTree& tree, edm::TriggerNames const& names, edm::TriggerResults const& results);
  // The names of the menu the results point to, if it is registered.
  static std::optional<edm::TriggerNames> menuNames(edm::TriggerResults const& results);
  bool verifyBranchUniqueName(TTree& tree, std::string const& name) const;

  edm::EDGetToken token_;
  std::vector<NamedBranchPtr> triggerBranches_;
  std::int64_t lastRun_ = -1;
  std::optional<edm::ParameterSetID> menuID_;  // of the last results seen
  std::optional<edm::TriggerNames> menuNames_;
  std::uint64_t fills_ = 0;
  std::string processName_;
};
