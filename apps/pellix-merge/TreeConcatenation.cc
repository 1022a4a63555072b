/*
 * Joins trees by copying stored baskets instead of refilling entries. writeInto reads the layout
 * of every input, takes the first one with entries as the reference, and has compareWithPlan check
 * the others and add their extra optional bits to branches_. Only then are the output branches
 * booked and the non-empty inputs copied in order by copyInput. branches_ must be complete before
 * booking, because copyInput looks up its source and target branches from that list.
 */
#include "TreeConcatenation.h"

#include "plugins/EventStringOutputBranches.h"

#include "rootio/interface/TBranch.h"
#include "rootio/interface/TDirectory.h"
#include "rootio/interface/TFile.h"
#include "rootio/interface/TLeaf.h"
#include "rootio/interface/TTree.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

namespace {

// Whether one of the branch's baskets starts at `entry`.
bool isBasketBoundary(TBranch const& branch, Long64_t entry) {
  // Binary search for the first basket starting at or after the entry. With baskets starting at 0,
  // 100 and 250, entry 100 finds 100 and is a boundary; entry 120 finds 250 and is not.
  Int_t low = 0, high = branch.GetWriteBasket();
  while (low < high) {
    const Int_t mid = low + (high - low) / 2;
    if (branch.GetBasketEntry(mid) < entry)
      low = mid + 1;
    else
      high = mid;
  }
  return branch.GetBasketEntry(low) == entry;
}

// Where copying may end a cluster: the input's cluster starts at which every
// branch starts a basket (ROOT's and our writers flush all branches there),
// and the end of the tree.
std::vector<Long64_t> cuts(TTree& tree, std::vector<TBranch*> const& branches) {
  std::vector<Long64_t> out;
  for (Long64_t start : tree.GetClusterStarts()) {
    // Entry 0 would end an empty cluster, and the end of the tree is added once below. With
    // cluster starts 0, 100 and 200 in 300 entries, and one branch without a basket start at 200,
    // the cuts are 100 and 300.
    if (start <= 0 || start >= tree.GetEntries()) continue;
    if (std::all_of(branches.begin(), branches.end(),
                    [&](TBranch const* b) { return !b || isBasketBoundary(*b, start); }))
      out.push_back(start);
  }
  out.push_back(tree.GetEntries());
  return out;
}

}  // namespace

TreeConcatenation::TreeConcatenation(std::vector<TreeInput> inputs, std::string name, bool verifyBaskets)
    : inputs_(std::move(inputs)), name_(std::move(name)), copier_(verifyBaskets) {}

TreeConcatenation::InputLayout TreeConcatenation::readLayout(TreeInput const& input) const {
  // The header is held only during this call; the layout keeps copies of what is needed.
  LoadedTree tree(input, name_);
  InputLayout layout{tree->GetEntries(), tree->GetTitle(), {}};
  for (TObject* object : *tree->GetListOfBranches()) {
    auto const& branch = static_cast<TBranch const&>(*object);
    const std::string leafList = rootio::leafListOf(branch);
    // A boolean branch is optional only if its title marks it as an event-string bit; an ordinary
    // boolean must be in every compared input.
    bool const bit = leafList == std::string(branch.GetName()) + "/O" &&
                     std::string(branch.GetTitle()) == EventStringOutputBranches::kBitTitle;
    layout.branches.push_back({branch.GetName(), leafList, branch.GetTitle(), branch.GetBasketSize(), bit});
  }
  return layout;
}

void TreeConcatenation::compareWithPlan(std::size_t input, InputLayout const& layout, std::size_t reference) {
  const std::string where = describeTree(inputs_[input], name_);
  std::unordered_map<std::string, std::size_t> planned;
  for (std::size_t i = 0; i < branches_.size(); ++i) planned.emplace(branches_[i].name, i);
  // Sized before the loop, so bits appended below are not looked up in it. It covers just the
  // branches known before this input.
  std::vector<bool> seen(branches_.size(), false);
  for (Branch const& branch : layout.branches) {
    auto const found = planned.find(branch.name);
    if (found == planned.end()) {
      if (!branch.optional)
        throw std::runtime_error(where + " has a branch '" + branch.name + "' that " + inputs_[reference].path +
                                 " lacks");
      branches_.push_back(branch);
      continue;
    }
    Branch const& expected = branches_[found->second];
    if (branch.leafList != expected.leafList)
      throw std::runtime_error(where + " branch '" + branch.name + "' holds " + branch.leafList + " where " +
                               inputs_[reference].path + " holds " + expected.leafList);
    seen[found->second] = true;
  }
  for (std::size_t i = 0; i < seen.size(); ++i)
    if (!seen[i] && !branches_[i].optional)
      throw std::runtime_error(where + " lacks the branch '" + branches_[i].name + "' that " + inputs_[reference].path +
                               " holds");
}

void TreeConcatenation::writeInto(TDirectory& target) {
  std::vector<InputLayout> layouts;
  for (TreeInput const& input : inputs_) layouts.push_back(readLayout(input));
  // The first input with entries shows the branches every input must have.
  auto const withEntries =
      std::find_if(layouts.begin(), layouts.end(), [](InputLayout const& l) { return l.entries > 0; });
  // If all inputs are empty, the first one supplies the branches and title of an empty output.
  auto const reference = static_cast<std::size_t>(withEntries == layouts.end() ? 0 : withEntries - layouts.begin());
  branches_ = layouts[reference].branches;
  for (std::size_t i = 0; i < layouts.size(); ++i) {
    inputEntries_.push_back(layouts[i].entries);
    if (i != reference && layouts[i].entries > 0) compareWithPlan(i, layouts[i], reference);
  }

  auto* output = new TTree(name_.c_str(), layouts[reference].title.c_str(), 99, &target);
  // Clusters come from the inputs; the header is written once, at the end.
  output->SetAutoSave(0);
  output->SetAutoFlush(0);
  for (Branch const& branch : branches_)
    output->Branch(branch.name.c_str(), nullptr, branch.leafList.c_str(), branch.basketSize)
        ->SetTitle(branch.title.c_str());
  for (std::size_t i = 0; i < inputs_.size(); ++i)
    if (inputEntries_[i] > 0) copyInput(i, *output);
  entries_ = output->GetEntries();
}

void TreeConcatenation::copyInput(std::size_t input, TTree& output) {
  LoadedTree tree(inputs_[input], name_);
  TFile& file = *inputs_[input].directory->GetFile();
  const Long64_t entries = tree->GetEntries();
  std::vector<TBranch*> sources;
  std::vector<TBranch*> targets;
  for (Branch const& branch : branches_) {
    TBranch* source = tree->GetBranch(branch.name.c_str());
    // A shorter or longer branch would shift the entries of all later inputs against the other
    // branches.
    if (source && source->GetEntries() != entries)
      throw std::runtime_error(describeTree(inputs_[input], name_) + " branch '" + branch.name + "' holds " +
                               std::to_string(source->GetEntries()) + " entries, the tree " + std::to_string(entries));
    sources.push_back(source);
    targets.push_back(output.GetBranch(branch.name.c_str()));
  }

  // The next basket to copy for each source branch, carried over from one cut to the next.
  std::vector<Int_t> next(sources.size(), 0);
  Long64_t begin = 0;
  for (Long64_t end : cuts(*tree, sources)) {
    for (std::size_t k = 0; k < sources.size(); ++k) {
      if (TBranch* source = sources[k]) {
        // Each cut is a basket start in every source branch, or the end of the tree, so no basket
        // straddles it. With baskets at 0, 50 and 100 and a cut at 100, the first two are copied
        // now and the third in the next round.
        while (next[k] < source->GetWriteBasket() && source->GetBasketEntry(next[k]) < end)
          copier_.copy(file, *source, next[k]++, *targets[k]);
      } else {
        Bool_t bit = false;  // a bit this input never set
        targets[k]->SetAddress(&bit);
        for (Long64_t e = begin; e < end; ++e) targets[k]->Fill();
        // The output branch outlives the local bit, so its address must be cleared here.
        targets[k]->SetAddress(nullptr);
      }
    }
    output.AddClusterOfEntries(end - begin);
    begin = end;
  }
  for (std::size_t k = 0; k < sources.size(); ++k) {
    if (!sources[k]) continue;
    if (next[k] != sources[k]->GetWriteBasket())
      throw std::runtime_error(describeTree(inputs_[input], name_) + " branch '" + branches_[k].name +
                               "' has baskets past its last entry");
    // Copied baskets bypass filling, which would otherwise track the leaf's range; in ROOT a
    // counter's maximum sizes the buffers for its arrays.
    targets[k]->GetLeaf()->IncludeRange(*sources[k]->GetLeaf());
  }
}
