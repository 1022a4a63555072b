/*
 * Books tree branches from the first table seen and, at each later event, points them at the new
 * table's column data, so the caller can then fill the tree. Main tables own a counter branch;
 * extension tables find that counter by name and must have the same number of rows. This is why
 * fill runs in two passes per event, and why the tables must stay alive until the tree has been
 * filled.
 */
#include "plugins/TableOutputBranches.h"

#include "framework/interface/Exception.h"
#include "framework/interface/Handle.h"

#include "rootio/interface/TBranch.h"
#include "rootio/interface/TTree.h"

namespace {
constexpr int kBufferSize = 32000;
}

TableOutputBranches::TableOutputBranches(edm::BranchDescription const& desc, edm::EDGetToken const& token)
    : token_(token) {
  if (desc.className() != "pellix::FlatTable")
    throw vorn::Exception("Configuration") << "PellixOutputModule can only write out pellix::FlatTable objects";
}

// Fixes the set of branches for the whole job: a column that first appears in a later event gets
// no branch, and one that disappears makes pointBranchesAt throw.
void TableOutputBranches::defineBranchesFromFirstEvent(pellix::FlatTable const& table) {
  baseName_ = table.tableName();
  for (std::uint32_t i = 0; i < table.columnCount(); ++i) {
    pellix::FlatTable::Column const& c = table.column(i);
    auto add = [&c](std::vector<NamedBranchPtr>& branches, char const* leafType) {
      branches.push_back({.name = c.name, .title = c.doc, .leafType = leafType});
    };
    switch (c.type) {
      case pellix::FlatTable::ColumnType::Float32: add(floatBranches_, "F"); break;
      case pellix::FlatTable::ColumnType::Int32: add(intBranches_, "I"); break;
      case pellix::FlatTable::ColumnType::UInt8: add(uint8Branches_, "b"); break;
      // Bool columns are read as uint8_t, like UInt8 ones, so they share a list and differ only in
      // leaf type.
      case pellix::FlatTable::ColumnType::Bool: add(uint8Branches_, "O"); break;
    }
  }
}

// With base name "Jet", column "pt" becomes "Jet_pt" and an unnamed column becomes "Jet"; with no
// base name the column name stands alone.
std::string TableOutputBranches::branchName(std::string const& column) const {
  if (baseName_.empty()) return column;
  if (column.empty()) return baseName_;
  return baseName_ + "_" + column;
}

// For a main table "Jet" with a float column "pt" this books "nJet/i" and then "Jet_pt[nJet]/F".
// The counter comes first because the arrays take their length from it.
void TableOutputBranches::branch(TTree& tree) {
  const std::string counterName = "n" + baseName_;
  if (!singleton_) {
    if (extensionState_ == ExtensionTable) {
      counterBranch_ = tree.FindBranch(counterName.c_str());
      if (counterBranch_ == nullptr)
        throw vorn::Exception("LogicError") << "Trying to save an extension table for " << baseName_
                                            << " before having saved the corresponding main table\n";
    } else {
      if (tree.FindBranch(counterName.c_str()) != nullptr)
        throw vorn::Exception("LogicError") << "Trying to save multiple main tables for " << baseName_ << "\n";
      // The tree keeps the address of counter_, so this object must not move once its branches are
      // booked.
      counterBranch_ = tree.Branch(counterName.c_str(), &counter_, (counterName + "/i").c_str(), kBufferSize);
      counterBranch_->SetTitle(doc_.c_str());
    }
  }
  const std::string suffix = singleton_ ? "" : "[" + counterName + "]";
  for (auto* list : {&floatBranches_, &intBranches_, &uint8Branches_}) {
    for (NamedBranchPtr& entry : *list) {
      const std::string name = branchName(entry.name);
      // Booked without an address; pointBranchesAt supplies one before the tree is filled.
      entry.branch = tree.Branch(name.c_str(), nullptr, (name + suffix + "/" + entry.leafType).c_str(), kBufferSize);
      entry.branch->SetTitle(entry.title.c_str());
    }
  }
}

template <typename T>
void TableOutputBranches::pointBranchesAt(pellix::FlatTable const& table, std::vector<NamedBranchPtr>& branches) {
  for (NamedBranchPtr& entry : branches) {
    // The bounds test comes first, since this table may have fewer columns than the last one. A
    // new entry starts at position 0, so "eta" in column 1 is searched by name once and then found
    // directly while the order holds.
    if (entry.lastColumn >= table.columnCount() || table.column(entry.lastColumn).name != entry.name) {
      const std::int32_t index = table.columnIndex(entry.name);
      if (index == -1)
        throw vorn::Exception("LogicError") << "Missing column in input for " << baseName_ << "_" << entry.name;
      entry.lastColumn = static_cast<std::uint32_t>(index);
    }
    // The tree only reads through the address, at the next fill; the column's
    // type is checked on the way.
    entry.branch->SetAddress(const_cast<T*>(table.columnValues<T>(entry.lastColumn).data()));
  }
}

// A writer acts in the pass that matches its table's kind and returns at once in the other. Until
// the first table has been seen the kind is unknown, so both passes go on to read it.
void TableOutputBranches::fill(edm::EventForOutput const& event, TTree& tree, bool extensions) {
  const ExtensionState pass = extensions ? ExtensionTable : MainTable;
  if (extensionState_ != NotYetKnown && extensionState_ != pass) return;

  edm::Handle<pellix::FlatTable> handle;
  event.getByToken(token_, handle);
  pellix::FlatTable const& table = *handle;
  counter_ = table.rowCount();
  singleton_ = table.isSingleton();

  if (!branchesBooked_) {
    extensionState_ = table.isExtension() ? ExtensionTable : MainTable;
    // An extension table met in the main pass only has its kind recorded. It is booked in the
    // second pass, when the main table's counter branch exists.
    if (extensionState_ != pass) return;
    defineBranchesFromFirstEvent(table);
    doc_ = table.tableDoc();
    branchesBooked_ = true;
    branch(tree);
  }

  if (!singleton_ && extensionState_ == ExtensionTable) {
    // Reads the main writer's counter_ through the branch, which holds this event's row count
    // because the main pass has already run.
    auto const mainCounter = *reinterpret_cast<std::uint32_t const*>(counterBranch_->GetAddress());
    if (mainCounter != counter_)
      throw vorn::Exception("LogicError")
          << "Mismatch in number of entries between extension and main table for " << table.tableName();
  }

  pointBranchesAt<float>(table, floatBranches_);
  pointBranchesAt<std::int32_t>(table, intBranches_);
  pointBranchesAt<std::uint8_t>(table, uint8Branches_);
}
