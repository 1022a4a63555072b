#pragma once
// Where a product lives, and the transition in which a module puts it.

#include <string>

namespace edm {

enum BranchType { InEvent = 0, InLumi = 1, InRun = 2, NumBranchTypes = 3 };

enum class Transition { Event, BeginLuminosityBlock, EndLuminosityBlock, BeginRun, EndRun };

constexpr BranchType branchTypeOf(Transition t) {
  switch (t) {
    case Transition::Event: return InEvent;
    case Transition::BeginLuminosityBlock:
    case Transition::EndLuminosityBlock: return InLumi;
    case Transition::BeginRun:
    case Transition::EndRun: return InRun;
  }
  return InEvent;
}

// "Event", "LuminosityBlock", "Run"
std::string const& branchTypeName(BranchType type);

}  // namespace edm
