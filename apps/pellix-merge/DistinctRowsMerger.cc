/*
 * Writes the union of several trees whose branches are all strings, keeping a row only if no
 * earlier row equals it in every branch. The first input fixes the output's title, branches and
 * basket sizes; each later one must show the same branch names in the same order. All distinct
 * rows stay in memory until writeInto() returns. The output tree is created in the target
 * directory and filled here, but writing it out is left to the caller.
 */
#include "DistinctRowsMerger.h"

#include "rootio/interface/BasketCopier.h"
#include "rootio/interface/TBranch.h"
#include "rootio/interface/TDirectory.h"
#include "rootio/interface/TFile.h"
#include "rootio/interface/TTree.h"
#include "rootio/interface/TreeReader.h"

#include <set>
#include <stdexcept>

namespace {

struct StringBranch {
  std::string name;
  std::string title;
  int basketSize;
};

std::vector<StringBranch> stringBranches(TTree& tree, std::string const& where) {
  std::vector<StringBranch> branches;
  for (TObject* object : *tree.GetListOfBranches()) {
    auto const& branch = static_cast<TBranch const&>(*object);
    // A branch "label" passes only if its leaf list is exactly "label/C", so another type or a
    // second leaf is refused.
    if (rootio::leafListOf(branch) != std::string(branch.GetName()) + "/C")
      throw std::runtime_error(where + " branch '" + branch.GetName() + "' holds " + rootio::leafListOf(branch) +
                               ", not a string");
    branches.push_back({branch.GetName(), branch.GetTitle(), branch.GetBasketSize()});
  }
  return branches;
}

std::string names(std::vector<StringBranch> const& branches) {
  std::string text;
  for (auto const& b : branches) text += (text.empty() ? "" : ", ") + b.name;
  return text;
}

}  // namespace

DistinctRowsMerger::DistinctRowsMerger(std::vector<TreeInput> inputs, std::string name)
    : inputs_(std::move(inputs)), name_(std::move(name)) {}

void DistinctRowsMerger::writeInto(TDirectory& target) {
  TTree* output = nullptr;
  std::vector<StringBranch> layout;
  std::vector<std::string> row;
  std::set<std::vector<std::string>> seen;
  for (TreeInput const& input : inputs_) {
    const std::string where = describeTree(input, name_);
    LoadedTree tree(input, name_);
    auto const branches = stringBranches(*tree, where);
    if (!output) {
      layout = branches;
      row.resize(layout.size());
      output = new TTree(name_.c_str(), tree->GetTitle(), 99, &target);
      output->SetAutoSave(0);
      for (auto const& b : layout)
        output->Branch(b.name.c_str(), nullptr, (b.name + "/C").c_str(), b.basketSize)->SetTitle(b.title.c_str());
    } else if (names(branches) != names(layout)) {
      throw std::runtime_error(where + " has the branches " + names(branches) + " where " + inputs_.front().path +
                               " has " + names(layout));
    }

    TFile& file = *input.directory->GetFile();
    std::vector<rootio::BranchCursor> cursors;
    // Cursors are opened in the order of layout, so that cursor k always fills row[k].
    for (auto const& b : layout) cursors.emplace_back(file, *tree->GetBranch(b.name.c_str()));
    for (Long64_t e = 0; e < tree->GetEntries(); ++e) {
      for (std::size_t k = 0; k < cursors.size(); ++k) row[k] = cursors[k].string(e);
      // The set stores a copy of the row and reports whether it was new. Inputs with the rows A, B
      // and B, C give A, B, C.
      if (!seen.insert(row).second) continue;
      // The addresses are set anew for each row, since assigning a longer string to row[k] can
      // move its buffer and leave the old address dangling.
      for (std::size_t k = 0; k < row.size(); ++k)
        output->GetBranch(layout[k].name.c_str())->SetAddress(const_cast<char*>(row[k].c_str()));
      output->Fill();
    }
  }
  entries_ = output ? output->GetEntries() : 0;
}
