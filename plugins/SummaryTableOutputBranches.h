#pragma once
#include "dataformats/interface/MergeableCounterTable.h"
#include "framework/interface/BranchDescription.h"
#include "framework/interface/EDGetToken.h"
#include "framework/interface/EventForOutput.h"

#include <cstdint>
#include <string>
#include <vector>

class TBranch;
class TTree;

// Writes one counter-table product per run (or luminosity block) into the
// Runs (LuminosityBlocks) tree. A column met for the first time gets its
// branches then, back-filled with zeros (empty arrays) for earlier entries.
class SummaryTableOutputBranches {
public:
  SummaryTableOutputBranches(edm::BranchDescription const& desc, edm::EDGetToken const& token);

  // Point the branches at the block's table; the caller fills the tree.
  void fill(edm::RunForOutput const& run, TTree& tree);
  void fill(edm::LuminosityBlockForOutput const& lumi, TTree& tree);

private:
  struct NamedBranchPtr {
    std::string name;
    TBranch* branch;
  };
  struct NamedVectorBranchPtr {
    std::string name;
    TBranch* branch;
    std::uint32_t count;
    TBranch* counterBranch;
  };

  void fillTable(pellix::MergeableCounterTable const& table, TTree& tree);
  void updateBranches(pellix::MergeableCounterTable const& table, TTree& tree);
  template <typename Column>
  void makeScalarBranches(std::vector<Column> const& columns, TTree& tree, std::string const& leafType,
                          std::vector<NamedBranchPtr>& entries);
  template <typename Column>
  void makeVectorBranches(std::vector<Column> const& columns, TTree& tree, std::string const& leafType,
                          std::vector<NamedVectorBranchPtr>& entries);
  template <typename Column>
  static void fillScalarBranches(std::vector<Column> const& columns, std::vector<NamedBranchPtr>& entries);
  template <typename Column>
  static void fillVectorBranches(std::vector<Column> const& columns, std::vector<NamedVectorBranchPtr>& entries);

  edm::EDGetToken token_;
  std::vector<NamedBranchPtr> intBranches_;
  std::vector<NamedBranchPtr> floatBranches_;
  std::vector<NamedBranchPtr> floatWithNormBranches_;
  std::vector<NamedVectorBranchPtr> vectorIntBranches_;
  std::vector<NamedVectorBranchPtr> vectorFloatBranches_;
  std::vector<NamedVectorBranchPtr> vectorFloatWithNormBranches_;
  std::uint64_t fills_ = 0;
};
