#pragma once
// Joins the entries of one tree from several inputs, in input order (the
// Events tree of event files, and any tree without a merge rule of its own).
//
// The branch sets must agree: a branch missing from an input, an extra one
// or one with another leaf list is an error naming the file and the branch.
// Event-string bits are the exception: their writer makes one per string
// value seen, so inputs may hold different ones; a bit an input lacks reads
// false for its entries, as the writer itself back-fills. Inputs without
// entries are not compared (their writer books branches at the first entry).
//
// Baskets are copied one at a time, cluster by cluster, and one input's
// tree header is loaded at a time: memory does not grow with the trees.

#include "TreeInput.h"

#include "rootio/interface/BasketCopier.h"

#include <string>
#include <vector>

class TDirectory;
class TTree;

class TreeConcatenation {
public:
  // `verifyBaskets`: see rootio::BasketCopier.
  TreeConcatenation(std::vector<TreeInput> inputs, std::string name, bool verifyBaskets);

  // Checks every input's branches, then writes the joined tree into `target`.
  void writeInto(TDirectory& target);

  long long entries() const { return entries_; }
  rootio::BasketCopier const& copier() const { return copier_; }

private:
  struct Branch {
    std::string name;
    std::string leafList;
    std::string title;
    int basketSize;
    bool optional;  // an event-string bit
  };
  struct InputLayout {
    long long entries;
    std::string title;
    std::vector<Branch> branches;
  };

  InputLayout readLayout(TreeInput const& input) const;
  void compareWithPlan(std::size_t input, InputLayout const& layout, std::size_t reference);
  void copyInput(std::size_t input, TTree& output);

  std::vector<TreeInput> inputs_;
  std::string name_;
  std::vector<Branch> branches_;  // of the output, in order
  std::vector<long long> inputEntries_;
  rootio::BasketCopier copier_;
  long long entries_ = 0;
};
