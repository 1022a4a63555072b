/*
 * Turns the trigger results of an event into the values of bool branches in an output tree. fill()
 * drives the work: it refreshes the cached menu names when the results point to another menu,
 * rebuilds the mapping from paths to branches when the run number changes, then copies the
 * decisions into the buffers the branches read. Those buffers live inside the entries of
 * triggerBranches_, so branch addresses must be set again after the vector grows. The count of
 * past fills tells how many entries a late branch has to catch up on, which assumes one tree entry
 * per call of fill().
 */
#include "plugins/TriggerOutputBranches.h"

#include "framework/interface/Exception.h"
#include "framework/interface/Handle.h"
#include "framework/interface/MessageLogger.h"
#include "framework/interface/ParameterSetRegistry.h"

#include "rootio/interface/TBranch.h"
#include "rootio/interface/TObjArray.h"
#include "rootio/interface/TTree.h"

#include <algorithm>

namespace {
constexpr int kBufferSize = 32000;

// With start position 0, rfind can match at the front only, so the rest of the string is not
// searched.
bool startsWith(std::string const& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

// HLT and L1 paths carry a menu version ("_v13") that must not split a branch.
std::string stripVersion(std::string const& path) {
  // The last "_v" is the cut, so "HLT_vbf_v3" becomes "HLT_vbf" and keeps its inner "_v".
  auto const pos = path.rfind("_v");
  if (pos != std::string::npos && (startsWith(path, "HLT") || startsWith(path, "L1"))) return path.substr(0, pos);
  return path;
}

bool isWritten(std::string const& stripped) {
  return startsWith(stripped, "HLT") || startsWith(stripped, "Flag") || startsWith(stripped, "L1");
}
}  // namespace

TriggerOutputBranches::TriggerOutputBranches(edm::BranchDescription const& desc, edm::EDGetToken const& token)
    : token_(token), processName_(desc.processName()) {
  if (desc.className() != "edm::TriggerResults")
    throw vorn::Exception("Configuration")
        << "PellixOutputModule/TriggerOutputBranches can only write out edm::TriggerResults objects";
}

// The result is empty when the parameter set is not registered or has no "@trigger_paths" string
// list; fill() then skips its size check and passes on an empty name list.
std::optional<edm::TriggerNames> TriggerOutputBranches::menuNames(edm::TriggerResults const& results) {
  edm::ParameterSet const* pset = edm::pset::Registry::instance().getMapped(results.parameterSetID());
  if (pset != nullptr && pset->existsAs<std::vector<std::string>>("@trigger_paths", true))
    return edm::TriggerNames(*pset);
  return std::nullopt;
}

// Returns true when the name is already taken, which tells the caller to add the process suffix.
bool TriggerOutputBranches::verifyBranchUniqueName(TTree& tree, std::string const& name) const {
  TObjArray* branches = tree.GetListOfBranches();
  for (int i = 0; i < branches->GetEntriesFast(); ++i) {
    auto const* b = static_cast<TBranch const*>(branches->At(i));
    if (name == b->GetName()) {
      edm::LogWarning("TriggerOutputBranches")
          << "Found a branch with name " << b->GetName() << " already present with title " << b->GetTitle()
          << ": will add suffix _p" << processName_ << " to the new branch.\n";
      return true;
    }
  }
  return false;
}

// Names stored with the results take precedence; the menu's names are used only when there are
// none.
void TriggerOutputBranches::updateTriggerNames(TTree& tree, edm::TriggerNames const& names,
                                               edm::TriggerResults const& results) {
  std::vector<std::string> paths = results.getTriggerNames();
  if (paths.empty()) {
    for (unsigned j = 0; j < results.size(); ++j) paths.push_back(names.triggerName(j));
  }
  for (std::string& p : paths) p = stripVersion(p);

  for (NamedBranchPtr& entry : triggerBranches_) {
    // A path absent from this run keeps -1, so its branch stays in the tree and fill() gives it
    // false.
    entry.index = -1;
    entry.buffer = false;
    for (std::size_t j = 0; j < paths.size(); ++j)
      if (paths[j] == entry.name) entry.index = static_cast<std::int32_t>(j);
  }

  for (std::size_t j = 0; j < paths.size(); ++j) {
    std::string const& name = paths[j];
    if (!isWritten(name)) continue;
    // The comparison uses the path name, not the branch name, so a branch that got the process
    // suffix is still recognised in the next run.
    bool const known = std::any_of(triggerBranches_.begin(), triggerBranches_.end(),
                                   [&](NamedBranchPtr const& e) { return e.name == name; });
    if (known) continue;
    const std::string title = "Trigger/flag bit (process: " + processName_ + ")";
    const std::string branchName = verifyBranchUniqueName(tree, name) ? name + "_p" + processName_ : name;
    bool backfill = false;
    // The local variable is the branch's address only for the back-fill below; fill() moves the
    // address to the entry's own buffer before it sets this event's value.
    TBranch* b = tree.Branch(branchName.c_str(), &backfill, (branchName + "/O").c_str(), kBufferSize);
    b->SetTitle(title.c_str());
    triggerBranches_.push_back(NamedBranchPtr{name, title, static_cast<std::int32_t>(j), b, false});
    // After 5 earlier events fills_ is 5 and the new branch gets 5 false entries; the current
    // event is not counted yet, because fill() raises fills_ last.
    for (std::uint64_t i = 0; i < fills_; ++i) b->Fill();
  }
}

void TriggerOutputBranches::fill(edm::EventForOutput const& event, TTree& tree) {
  edm::Handle<edm::TriggerResults> handle;
  event.getByToken(token_, handle);
  edm::TriggerResults const& results = *handle;
  // The menu's names are looked up again only when the results point to
  // another menu, not for every event.
  if (!menuID_ || *menuID_ != results.parameterSetID()) {
    menuNames_ = menuNames(results);
    menuID_ = results.parameterSetID();
  }
  if (menuNames_ && menuNames_->size() != results.size())
    throw vorn::Exception("LogicError") << "edm::EventBase::triggerNames_ Encountered vector\n"
                                           "of trigger names and a TriggerResults object with\n"
                                           "different sizes.  This should be impossible.\n"
                                           "Please send information to reproduce this problem to\n"
                                           "the edm developers.\n";
  auto const run = static_cast<std::int64_t>(event.id().run());
  if (run != lastRun_) {
    lastRun_ = run;
    static edm::TriggerNames const noMenu;
    updateTriggerNames(tree, menuNames_ ? *menuNames_ : noMenu, results);
    // New branches may have moved the entries: point every branch at its
    // entry again.
    for (NamedBranchPtr& entry : triggerBranches_) entry.branch->SetAddress(&entry.buffer);
  }
  // The index test comes first, so -1 is never cast to unsigned and passed to at().
  for (NamedBranchPtr& entry : triggerBranches_)
    entry.buffer = entry.index >= 0 && results.at(static_cast<unsigned>(entry.index)).state() == edm::hlt::Pass;
  ++fills_;
}
