#pragma once
// Merges the LuminosityBlocks or Runs trees of event files. Entries with the
// same id (run and luminosity block, or run) from any inputs are fragments of
// one block: they become one entry whose counter columns are combined as the
// host combines fragments (pellix::MergeableCounterTable::mergeProduct),
// fragments taken in input order. Entries come out ordered by id.
//
// The columns are those the summary-table writer makes: 64-bit integer and
// double scalars, and arrays of them behind an "n" counter. Norms of
// weighted columns are not in the files, so every double adds up like a
// plain sum. A column some inputs lack reads 0 (or an empty array) there,
// as the writer back-fills columns that appear late.
//
// Memory holds the ids of every entry and one basket per branch and input.

#include "TreeInput.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TDirectory;
class TTree;

namespace pellix {
class MergeableCounterTable;
}
namespace rootio {
class BranchCursor;
}

class SummaryTreeMerger {
public:
  // `idBranches`: the unsigned 32-bit branches naming a block, at most two.
  SummaryTreeMerger(std::vector<TreeInput> inputs, std::string name, std::vector<std::string> idBranches);
  ~SummaryTreeMerger();

  void writeInto(TDirectory& target);
  long long entries() const { return entries_; }
  // Each block merged from fragments: "run 1 luminosityBlock 2 is in a.root and b.root".
  std::vector<std::string> const& joinedBlocks() const { return joinedBlocks_; }

private:
  enum class Kind { Int, Float, VectorInt, VectorFloat };
  struct Column {
    std::string name;
    Kind kind;
    std::string leafList;
    std::string title;
    std::string counter;  // arrays: the counter branch, its leaf list and title
    std::string counterLeafList;
    std::string counterTitle;
  };
  using Id = std::array<std::uint64_t, 2>;
  struct Fragment {
    Id id;
    std::size_t input;
    long long entry;
  };
  struct Input;
  struct Output;

  void readColumns(std::size_t input);
  std::vector<Fragment> readIds();
  pellix::MergeableCounterTable tableOf(Fragment const& fragment);
  pellix::MergeableCounterTable merge(std::vector<Fragment>::const_iterator first,
                                      std::vector<Fragment>::const_iterator last);
  std::string describeBlock(Id const& id) const;
  std::string describeJoin(std::vector<Fragment>::const_iterator first,
                           std::vector<Fragment>::const_iterator last) const;

  std::vector<TreeInput> inputs_;
  std::string name_;
  std::vector<std::string> idBranches_;
  std::vector<Column> columns_;
  std::vector<std::unique_ptr<Input>> loaded_;
  long long entries_ = 0;
  std::vector<std::string> joinedBlocks_;
};
