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
  static constexpr char const* kBitTitle = "EventString bit";

  EventStringOutputBranches(edm::BranchDescription const& desc, edm::EDGetToken const& token, bool updateOnlyAtNewLumi);

  void fill(edm::EventForOutput const& event, TTree& tree);

private:
  struct NamedBranchPtr {
    std::string name;
    std::string title;
    TBranch* branch;
    bool buffer;
  };

  void updateEventStringNames(TTree& tree, std::string const& value);

  edm::EDGetToken token_;
  std::vector<NamedBranchPtr> stringBranches_;
  std::int64_t lastLumi_ = -1;
  std::uint64_t fills_ = 0;
  bool updateOnlyAtNewLumi_;
};
