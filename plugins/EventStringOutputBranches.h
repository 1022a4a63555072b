#pragma once
#include "framework/interface/BranchDescription.h"
#include "framework/interface/EDGetToken.h"
#include "framework/interface/EventForOutput.h"

#include <cstdint>
#include <string>
#include <vector>

class TBranch;
class TTree;

// Turns a per-event string (the generator model) into one bool branch per
// distinct value, named after the value. A value met late gets a branch
// back-filled with false.
class EventStringOutputBranches {
public:
  // Title of every bit branch; tools joining files recognise the bits by it.
  static constexpr const char* kBitTitle = "EventString bit";

  EventStringOutputBranches(const edm::BranchDescription& desc, const edm::EDGetToken& token,
                            bool updateOnlyAtNewLumi);

  void fill(const edm::EventForOutput& event, TTree& tree);

private:
  struct NamedBranchPtr {
    std::string name;
    std::string title;
    TBranch* branch;
    bool buffer;
  };

  void updateEventStringNames(TTree& tree, const std::string& value);

  edm::EDGetToken token_;
  std::vector<NamedBranchPtr> stringBranches_;
  std::int64_t lastLumi_ = -1;
  std::uint64_t fills_ = 0;
  bool updateOnlyAtNewLumi_;
};
