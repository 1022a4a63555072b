/*
 * Turns counter tables into tree branches whose set of columns may grow while the file is being
 * written. For each block, fillTable first creates the branches of new columns and back-fills
 * them, then points every value branch at the table's own memory. The entry itself is written
 * later by the caller's fill of the tree, so the table has to stay alive until then. The count of
 * past fills ties the steps together, since it sets how many empty entries a late branch receives.
 */
#include "plugins/SummaryTableOutputBranches.h"

#include "framework/interface/Exception.h"
#include "framework/interface/Handle.h"

#include "rootio/interface/TBranch.h"
#include "rootio/interface/TTree.h"

#include <algorithm>

namespace {
constexpr int kBufferSize = 32000;

template <typename Entry>
bool hasEntry(std::vector<Entry> const& entries, std::string const& name) {
  return std::any_of(entries.begin(), entries.end(), [&](Entry const& e) { return e.name == name; });
}

// Entries are created in table order and never dropped, so a table matching
// the entries one to one is the only one whose values can be pointed at.
template <typename Column, typename Entry>
void checkSameColumns(std::vector<Column> const& columns, std::vector<Entry> const& entries) {
  // The size test comes first and stops the loop from indexing past the shorter list. Given
  // entries a, b, a table a, b, c passes because c was appended beforehand; a table with only a
  // fails, and so does a, c, b, since the entries then read a, b, c.
  bool same = columns.size() == entries.size();
  for (std::size_t i = 0; same && i < columns.size(); ++i) same = columns[i].name == entries[i].name;
  if (!same) throw vorn::Exception("LogicError") << "Mismatch in table columns";
}
}  // namespace

SummaryTableOutputBranches::SummaryTableOutputBranches(edm::BranchDescription const& desc, edm::EDGetToken const& token)
    : token_(token) {
  // The type is checked at construction, so a wrong product stops the job before any block is
  // written.
  if (desc.className() != "pellix::MergeableCounterTable")
    throw vorn::Exception("Configuration") << "PellixOutputModule can only write out MergableCounterTable objects";
}

template <typename Column>
void SummaryTableOutputBranches::makeScalarBranches(std::vector<Column> const& columns, TTree& tree,
                                                    std::string const& leafType, std::vector<NamedBranchPtr>& entries) {
  for (Column const& column : columns) {
    if (hasEntry(entries, column.name)) continue;
    static decltype(column.value) zero{};  // outlives the call: the branch may keep this address
    TBranch* b = tree.Branch(column.name.c_str(), &zero, (column.name + "/" + leafType).c_str(), kBufferSize);
    b->SetTitle(column.doc.c_str());
    // The new branch must catch up with the tree: after three earlier blocks it gets three zeros,
    // and its first real value lands in entry 3. Filling the branch alone leaves the tree's entry
    // count unchanged.
    for (std::uint64_t i = 0; i < fills_; ++i) b->Fill();
    entries.push_back(NamedBranchPtr{column.name, b});
  }
}

template <typename Column>
void SummaryTableOutputBranches::makeVectorBranches(std::vector<Column> const& columns, TTree& tree,
                                                    std::string const& leafType,
                                                    std::vector<NamedVectorBranchPtr>& entries) {
  for (Column const& column : columns) {
    if (hasEntry(entries, column.name)) continue;
    const std::string counterName = "n" + column.name;
    static std::uint32_t zero = 0;
    // The counter branch has to exist before the values branch, whose leaf list names it as the
    // array length.
    TBranch* counter = tree.Branch(counterName.c_str(), &zero, (counterName + "/i").c_str(), kBufferSize);
    TBranch* values = tree.Branch(column.name.c_str(), nullptr,
                                  (column.name + "[" + counterName + "]/" + leafType).c_str(), kBufferSize);
    counter->SetTitle(("Number of entries in " + column.name).c_str());
    values->SetTitle(column.doc.c_str());
    // The counter still reads the static zero here, so each back-filled array has length 0 and the
    // null address of the values branch is not read.
    for (std::uint64_t i = 0; i < fills_; ++i) {
      counter->Fill();
      values->Fill();
    }
    // The counter is not yet tied to this entry's count; updateBranches does that once the lists
    // have stopped growing.
    entries.push_back(NamedVectorBranchPtr{column.name, values, 0, counter});
  }
}

template <typename Column>
void SummaryTableOutputBranches::fillScalarBranches(std::vector<Column> const& columns,
                                                    std::vector<NamedBranchPtr>& entries) {
  // Names are compared before any address is set, because columns and branches are then paired
  // purely by position.
  checkSameColumns(columns, entries);
  for (std::size_t i = 0; i < columns.size(); ++i)
    entries[i].branch->SetAddress(const_cast<decltype(columns[i].value)*>(&columns[i].value));
}

template <typename Column>
void SummaryTableOutputBranches::fillVectorBranches(std::vector<Column> const& columns,
                                                    std::vector<NamedVectorBranchPtr>& entries) {
  checkSameColumns(columns, entries);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    // The counter branch already points at this count, so storing the new length is enough. The
    // data address is set on each call, since every block brings its own table with its own
    // arrays.
    entries[i].count = static_cast<std::uint32_t>(columns[i].values.size());
    entries[i].branch->SetAddress(
        const_cast<typename decltype(columns[i].values)::value_type*>(columns[i].values.data()));
  }
}

void SummaryTableOutputBranches::updateBranches(pellix::MergeableCounterTable const& table, TTree& tree) {
  // The leaf codes fix how many bytes ROOT reads at each address: L is a 64-bit integer and D a
  // double. The column value types must match them.
  makeScalarBranches(table.singleIntColumns(), tree, "L", intBranches_);
  makeScalarBranches(table.singleFloatColumns(), tree, "D", floatBranches_);
  makeScalarBranches(table.singleFloatWithNormColumns(), tree, "D", floatWithNormBranches_);
  makeVectorBranches(table.vectorIntColumns(), tree, "L", vectorIntBranches_);
  makeVectorBranches(table.vectorFloatColumns(), tree, "D", vectorFloatBranches_);
  makeVectorBranches(table.vectorFloatWithNormColumns(), tree, "D", vectorFloatWithNormBranches_);
  // Growing a list may have moved the counts the counter branches read.
  for (auto* list : {&vectorIntBranches_, &vectorFloatBranches_, &vectorFloatWithNormBranches_})
    for (NamedVectorBranchPtr& entry : *list) entry.counterBranch->SetAddress(&entry.count);
}

void SummaryTableOutputBranches::fillTable(pellix::MergeableCounterTable const& table, TTree& tree) {
  // This must run before the fill helpers, which throw if a column has no branch yet.
  updateBranches(table, tree);
  fillScalarBranches(table.singleIntColumns(), intBranches_);
  fillScalarBranches(table.singleFloatColumns(), floatBranches_);
  fillScalarBranches(table.singleFloatWithNormColumns(), floatWithNormBranches_);
  fillVectorBranches(table.vectorIntColumns(), vectorIntBranches_);
  fillVectorBranches(table.vectorFloatColumns(), vectorFloatBranches_);
  fillVectorBranches(table.vectorFloatWithNormColumns(), vectorFloatWithNormBranches_);
  // Counted once per call, on the understanding that the caller fills the tree exactly once after
  // each. A skipped or doubled fill would misalign every branch created later.
  ++fills_;
}

void SummaryTableOutputBranches::fill(edm::RunForOutput const& run, TTree& tree) {
  edm::Handle<pellix::MergeableCounterTable> handle;
  run.getByToken(token_, handle);
  fillTable(*handle, tree);
}

void SummaryTableOutputBranches::fill(edm::LuminosityBlockForOutput const& lumi, TTree& tree) {
  edm::Handle<pellix::MergeableCounterTable> handle;
  lumi.getByToken(token_, handle);
  fillTable(*handle, tree);
}
