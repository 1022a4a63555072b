/*
 * Decides which products an output module keeps and which paths select its events. The constructor
 * reads the keep/drop rules and the path list from the configuration. selectProducts() then
 * applies the rules to the registry and fills, for each branch type, a list pairing every kept
 * branch with the result of consumeResolved().
 */
#include "framework/interface/OutputModule.h"

#include "framework/interface/ParameterSetDescription.h"
#include "framework/interface/ProductRegistry.h"

#include <algorithm>

namespace edm {

namespace {
// The outer SelectEvents is an untracked set holding a list of the same name. That list is
// accepted as tracked or untracked, and an absent set or list gives an empty result.
std::vector<std::string> selectedPaths(ParameterSet const& pset) {
  if (!pset.existsAs<ParameterSet>("SelectEvents", false)) return {};
  ParameterSet const& select = pset.getUntrackedParameterSet("SelectEvents");
  if (select.existsAs<std::vector<std::string>>("SelectEvents", true))
    return select.getParameter<std::vector<std::string>>("SelectEvents");
  return select.getUntrackedParameter<std::vector<std::string>>("SelectEvents", {});
}
}  // namespace

OutputModule::OutputModule(ParameterSet const& pset)
    : selector_(pset.getUntrackedParameter<std::vector<std::string>>("outputCommands", {"keep *"}), pset.moduleLabel()),
      selectEvents_(selectedPaths(pset)) {}

void OutputModule::fillDescription(ParameterSetDescription& desc,
                                   std::vector<std::string> const& defaultOutputCommands) {
  desc.addUntracked<std::vector<std::string>>("outputCommands", defaultOutputCommands)
      ->setComment("keep/drop rules on friendlyClassName_moduleLabel_productInstanceName_processName");
  ParameterSetDescription select;
  select.addOptional<std::vector<std::string>>("SelectEvents")
      ->setComment("paths whose acceptance lets an event through; none: every event");
  desc.addUntracked<ParameterSetDescription>("SelectEvents", select);
}

void OutputModule::selectProducts(ProductRegistry const& registry) {
  for (int type = InEvent; type < NumBranchTypes; ++type) {
    auto const branchType = static_cast<BranchType>(type);
    std::vector<BranchDescription const*> kept;
    for (auto const& branch : registry.branches(branchType))
      if (selector_.selected(branch)) kept.push_back(&branch);
    // Sorting by branch name makes the order independent of the registry's own order.
    std::sort(kept.begin(), kept.end(), [](auto a, auto b) { return a->branchName() < b->branchName(); });
    // Clearing first lets a repeated call replace the list instead of extending it.
    kept_[type].clear();
    for (auto const* branch : kept) {
      InputTag const tag(branch->moduleLabel(), branch->productInstanceName(), branch->processName());
      kept_[type].emplace_back(branch, consumeResolved(branch->typeInfo(), tag, branchType, registry.slotOf(*branch)));
    }
  }
}

}  // namespace edm
