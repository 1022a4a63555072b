#pragma once
#include "dataformats/interface/FlatTable.h"
#include "framework/interface/BranchDescription.h"
#include "framework/interface/EDGetToken.h"
#include "framework/interface/EventForOutput.h"

#include <cstdint>
#include <string>
#include <vector>

class TBranch;
class TTree;

// Writes one flat-table product into the event tree: a counter and one array
// per column (or one scalar per column for a singleton). Extension tables add
// arrays under their main table's counter. Branches point at the table's own
// stores; no value is copied.
class TableOutputBranches {
public:
  TableOutputBranches(edm::BranchDescription const& desc, edm::EDGetToken const& token);

  // Called for every event: first with extensions false, then true, for all
  // table writers, so main tables are booked before their extensions.
  void fill(edm::EventForOutput const& event, TTree& tree, bool extensions);

private:
  enum ExtensionState : std::int32_t { MainTable = 0, ExtensionTable = 1, NotYetKnown = 2 };

  // What every event reads (branch, column and name) comes first, within
  // one cache line.
  struct NamedBranchPtr {
    TBranch* branch = nullptr;
    // Where the column was in the last event's table; tables of one producer
    // keep their column order, so this usually spares the search by name.
    std::uint32_t lastColumn = 0;
    std::string name;
    std::string title;
    std::string leafType;
  };

  void defineBranchesFromFirstEvent(pellix::FlatTable const& table);
  void branch(TTree& tree);
  std::string branchName(std::string const& column) const;
  template <typename T>
  void pointBranchesAt(pellix::FlatTable const& table, std::vector<NamedBranchPtr>& branches);

  edm::EDGetToken token_;
  std::string baseName_;
  bool singleton_ = false;
  ExtensionState extensionState_ = NotYetKnown;
  std::string doc_;
  std::uint32_t counter_ = 0;
  TBranch* counterBranch_ = nullptr;
  std::vector<NamedBranchPtr> floatBranches_;
  std::vector<NamedBranchPtr> intBranches_;
  std::vector<NamedBranchPtr> uint8Branches_;
  bool branchesBooked_ = false;
};
