#pragma once
#include "framework/interface/BranchDescription.h"
#include "framework/interface/EDGetToken.h"
#include "framework/interface/EventForOutput.h"
#include "framework/interface/TriggerNames.h"
#include "framework/interface/TriggerResults.h"

#include <cstdint>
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
  TriggerOutputBranches(const edm::BranchDescription& desc, const edm::EDGetToken& token);

  void fill(const edm::EventForOutput& event, TTree& tree);
  const std::string& processName() const { return processName_; }

private:
  struct NamedBranchPtr {
    std::string name;
    std::string title;
    std::int32_t index;
    TBranch* branch;
    bool buffer;
  };

  void updateTriggerNames(TTree& tree, const edm::TriggerNames& names, const edm::TriggerResults& results);
  edm::TriggerNames triggerNames(const edm::TriggerResults& results) const;
  bool verifyBranchUniqueName(TTree& tree, const std::string& name) const;

  edm::EDGetToken token_;
  std::vector<NamedBranchPtr> triggerBranches_;
  std::int64_t lastRun_ = -1;
  std::uint64_t fills_ = 0;
  std::string processName_;
};
