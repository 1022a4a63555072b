/*
 * Merges in two stages. readColumns first builds one list of output columns from the headers of
 * all inputs; then readIds lists every entry as a fragment sorted by id, and each run of equal ids
 * passes through tableOf and merge into one filled entry. The values reach the tree through the
 * buffers of Output, whose addresses the branches hold. columns_ and loaded_ must be complete
 * before a fragment is read, and a position in columns_ also indexes each input's cursors and the
 * output buffers.
 */
#include "SummaryTreeMerger.h"

#include "dataformats/interface/MergeableCounterTable.h"
#include "framework/interface/Exception.h"

#include "rootio/interface/BasketCopier.h"
#include "rootio/interface/TBranch.h"
#include "rootio/interface/TDirectory.h"
#include "rootio/interface/TFile.h"
#include "rootio/interface/TLeaf.h"
#include "rootio/interface/TTree.h"
#include "rootio/interface/TreeReader.h"

#include <algorithm>
#include <stdexcept>

namespace {

template <class Columns>
auto const* findColumn(Columns const& columns, std::string const& name) {
  // A linear search by name. The pointer goes into the container itself, so it must not be used
  // after the container grows; null means no such column.
  auto const found = std::find_if(columns.begin(), columns.end(), [&](auto const& c) { return c.name == name; });
  return found == columns.end() ? nullptr : &*found;
}

}  // namespace

struct SummaryTreeMerger::Input {
  // Declared before the cursors made from its branches, so it is destroyed after them.
  LoadedTree tree;
  std::vector<rootio::BranchCursor> ids;
  std::vector<std::unique_ptr<rootio::BranchCursor>> columns;  // null where the input lacks the column
};

// The values of one output entry, where the branches read them.
struct SummaryTreeMerger::Output {
  std::vector<std::uint32_t> ids;
  // This and the vectors below have one slot per column whatever its kind, so one index fits them
  // all; the slots of other kinds stay unused.
  std::vector<long long> ints;
  std::vector<double> floats;
  std::vector<std::uint32_t> counts;
  std::vector<std::vector<long long>> intArrays;
  std::vector<std::vector<double>> floatArrays;
};

SummaryTreeMerger::SummaryTreeMerger(std::vector<TreeInput> inputs, std::string name,
                                     std::vector<std::string> idBranches)
    : inputs_(std::move(inputs)), name_(std::move(name)), idBranches_(std::move(idBranches)) {
  // Id has two slots and readIds writes one per id branch, so a third branch would write past its
  // end.
  if (idBranches_.empty() || idBranches_.size() > std::tuple_size_v<Id>)
    throw std::invalid_argument("a summary tree is named by one or two id branches");
}

SummaryTreeMerger::~SummaryTreeMerger() = default;

// Must be called once per input in input order: the loaded header is appended to loaded_, and its
// position there has to equal the index into inputs_.
void SummaryTreeMerger::readColumns(std::size_t index) {
  TreeInput const& input = inputs_[index];
  const std::string where = describeTree(input, name_);
  std::unique_ptr<Input> in(new Input{LoadedTree(input, name_), {}, {}});
  TFile& file = *input.directory->GetFile();
  for (std::string const& id : idBranches_) {
    TBranch const* branch = in->tree->GetBranch(id.c_str());
    if (!branch) throw std::runtime_error(where + " lacks the id branch '" + id + "'");
    // The leaf list must match exactly, for example "run/i", because the merged ids are written
    // back as unsigned 32-bit values.
    if (rootio::leafListOf(*branch) != id + "/i")
      throw std::runtime_error(where + " branch '" + id + "' holds " + rootio::leafListOf(*branch) + ", not " + id +
                               "/i");
    in->ids.emplace_back(file, *branch);
  }

  // Counter branches are collected first so that the loop below can skip them. They are not
  // columns of their own: each is booked again with its array, and its value comes from the size
  // of the merged array.
  std::vector<std::string> counters;
  for (TObject* object : *in->tree->GetListOfLeaves())
    if (TLeaf const* count = static_cast<TLeaf*>(object)->GetLeafCount()) counters.emplace_back(count->GetName());
  for (TObject* object : *in->tree->GetListOfBranches()) {
    auto const& branch = static_cast<TBranch const&>(*object);
    const std::string name = branch.GetName();
    if (std::find(idBranches_.begin(), idBranches_.end(), name) != idBranches_.end() ||
        std::find(counters.begin(), counters.end(), name) != counters.end())
      continue;
    TLeaf const& leaf = *branch.GetLeaf();
    TLeaf const* count = leaf.GetLeafCount();
    char const type = leaf.GetLeafType().code;
    Column column{name, Kind::Int, rootio::leafListOf(branch), branch.GetTitle(), "", "", ""};
    // L is a 64-bit integer and D a double. With a counter they make an array column, without one
    // a scalar. A fixed-length array has no counter but a length above 1, so it matches neither
    // case and is refused, as is any other type.
    if (count && (type == 'L' || type == 'D')) {
      TBranch const& counter = *count->GetBranch();
      column.kind = type == 'L' ? Kind::VectorInt : Kind::VectorFloat;
      column.counter = counter.GetName();
      column.counterLeafList = rootio::leafListOf(counter);
      column.counterTitle = counter.GetTitle();
    } else if (!count && leaf.GetLen() == 1 && (type == 'L' || type == 'D')) {
      column.kind = type == 'L' ? Kind::Int : Kind::Float;
    } else {
      throw std::runtime_error(where + " branch '" + name + "' holds " + column.leafList +
                               ", not a counter column (64-bit integers or doubles)");
    }
    // The first input that has a column decides its position and title; columns first seen in a
    // later input go to the end. Titles may differ between inputs, but leaf lists may not, so a
    // name that is a scalar in one input and an array in another is an error.
    Column const* known = findColumn(columns_, name);
    if (!known) {
      columns_.push_back(column);
    } else if (known->leafList != column.leafList || known->counterLeafList != column.counterLeafList) {
      throw std::runtime_error(where + " branch '" + name + "' holds " + column.leafList +
                               " where another input holds " + known->leafList);
    }
  }
  loaded_.push_back(std::move(in));
}

// Reads only the id branches, for all entries of all inputs. For ids (1,2) and (1,1) in the first
// input and (1,2) in the second, the result is (1,1), then (1,2) of the first input, then (1,2) of
// the second. writeInto relies on equal ids being neighbours.
std::vector<SummaryTreeMerger::Fragment> SummaryTreeMerger::readIds() {
  std::vector<Fragment> fragments;
  for (std::size_t i = 0; i < loaded_.size(); ++i) {
    Input& in = *loaded_[i];
    long long const entries = in.tree->GetEntries();
    for (long long e = 0; e < entries; ++e) {
      // The id starts as zeros, so with a single id branch the second number is 0 in every
      // fragment and does not affect the order or the comparison.
      Fragment f{{}, i, e};
      for (std::size_t k = 0; k < in.ids.size(); ++k) f.id[k] = in.ids[k].values<std::uint64_t>(e).at(0);
      fragments.push_back(f);
    }
  }
  // Stable: the fragments of a block stay in input order.
  std::stable_sort(fragments.begin(), fragments.end(),
                   [](Fragment const& a, Fragment const& b) { return a.id < b.id; });
  return fragments;
}

// Turns one stored entry back into a counter table, so that fragments can be combined by
// mergeProduct instead of by rules of this class.
pellix::MergeableCounterTable SummaryTreeMerger::tableOf(Fragment const& fragment) {
  Input& in = *loaded_[fragment.input];
  pellix::MergeableCounterTable table;
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    rootio::BranchCursor* cursor = in.columns[c].get();
    // A column the input lacks is left out of the table, not added as zero. writeInto supplies the
    // zero if no fragment of the block has it.
    if (!cursor) continue;
    Column const& column = columns_[c];
    switch (column.kind) {
      case Kind::Int:
        table.addSingleInt(column.name, column.title, cursor->values<long long>(fragment.entry).at(0));
        break;
      case Kind::Float:
        table.addSingleFloat(column.name, column.title, cursor->values<double>(fragment.entry).at(0));
        break;
      case Kind::VectorInt:
        table.addVectorInt(column.name, column.title, cursor->values<long long>(fragment.entry));
        break;
      case Kind::VectorFloat:
        table.addVectorFloat(column.name, column.title, cursor->values<double>(fragment.entry));
        break;
    }
  }
  return table;
}

std::string SummaryTreeMerger::describeBlock(Id const& id) const {
  std::string text;
  // Runs over the id branches, not over Id, so an unused second number is not printed.
  for (std::size_t k = 0; k < idBranches_.size(); ++k)
    text += (k ? " " : "") + idBranches_[k] + " " + std::to_string(id[k]);
  return text;
}

std::string SummaryTreeMerger::describeJoin(std::vector<Fragment>::const_iterator first,
                                            std::vector<Fragment>::const_iterator last) const {
  std::string text = describeBlock(first->id) + " is in ";
  std::vector<std::size_t> named;
  for (auto f = first; f != last; ++f) {
    // One input can hold several fragments of a block, but its path is named once: fragments from
    // inputs 0, 0 and 1 give two paths.
    if (std::find(named.begin(), named.end(), f->input) != named.end()) continue;
    text += (named.empty() ? "" : " and ") + inputs_[f->input].path;
    named.push_back(f->input);
  }
  return text;
}

// The range must not be empty, since the first fragment is the starting table. The others are
// folded into it one by one in input order.
pellix::MergeableCounterTable SummaryTreeMerger::merge(std::vector<Fragment>::const_iterator first,
                                                       std::vector<Fragment>::const_iterator last) {
  pellix::MergeableCounterTable merged = tableOf(*first);
  for (auto f = first + 1; f != last; ++f) {
    try {
      merged.mergeProduct(tableOf(*f));
    } catch (vorn::Exception const& e) {
      // The host's message may end in line breaks; they are cut so that the text can close the
      // one-line error that names the input and the block.
      std::string message = e.message();
      while (!message.empty() && message.back() == '\n') message.pop_back();
      throw std::runtime_error(describeTree(inputs_[f->input], name_) + " (" + describeBlock(f->id) +
                               ") does not merge with " + inputs_[first->input].path + ": " + message);
    }
  }
  return merged;
}

void SummaryTreeMerger::writeInto(TDirectory& target) {
  for (std::size_t i = 0; i < inputs_.size(); ++i) readColumns(i);
  // Needs its own loop after all headers are read: a later input can still add columns, and every
  // input needs one cursor slot for each of them, null where it has no such branch.
  for (std::size_t i = 0; i < inputs_.size(); ++i) {
    Input& in = *loaded_[i];
    TFile& file = *inputs_[i].directory->GetFile();
    for (Column const& column : columns_) {
      TBranch const* branch = in.tree->GetBranch(column.name.c_str());
      in.columns.push_back(branch ? std::make_unique<rootio::BranchCursor>(file, *branch) : nullptr);
    }
  }

  // Buffers sized before any branch takes their address.
  Output values;
  values.ids.resize(idBranches_.size());
  values.ints.resize(columns_.size());
  values.floats.resize(columns_.size());
  values.counts.resize(columns_.size());
  values.intArrays.resize(columns_.size());
  values.floatArrays.resize(columns_.size());

  TTree const& model = *loaded_.front()->tree;
  // Not deleted here: as in ROOT, a tree made in a directory belongs to that directory.
  auto* output = new TTree(name_.c_str(), model.GetTitle(), 99, &target);
  output->SetAutoSave(0);
  for (std::size_t k = 0; k < idBranches_.size(); ++k)
    output->Branch(idBranches_[k].c_str(), &values.ids[k], (idBranches_[k] + "/i").c_str())
        ->SetTitle(model.GetBranch(idBranches_[k].c_str())->GetTitle());
  std::vector<TBranch*> arrayBranches(columns_.size(), nullptr);
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    Column const& column = columns_[c];
    switch (column.kind) {
      case Kind::Int: output->Branch(column.name.c_str(), &values.ints[c], column.leafList.c_str()); break;
      case Kind::Float: output->Branch(column.name.c_str(), &values.floats[c], column.leafList.c_str()); break;
      case Kind::VectorInt:
      case Kind::VectorFloat:
        // The counter is booked before its array because the array's leaf list refers to it for
        // the length.
        output->Branch(column.counter.c_str(), &values.counts[c], column.counterLeafList.c_str())
            ->SetTitle(column.counterTitle.c_str());
        // Booked without an address, since the array's storage can move with each entry; the
        // address is set before each fill.
        arrayBranches[c] = output->Branch(column.name.c_str(), nullptr, column.leafList.c_str());
        break;
    }
    output->GetBranch(column.name.c_str())->SetTitle(column.title.c_str());
  }

  const std::vector<Fragment> fragments = readIds();
  for (auto first = fragments.begin(); first != fragments.end();) {
    // The search starts at the fragment that defines the id, so the range holds at least that one.
    // With ids 1, 1, 2 the first round takes two fragments and the second takes one.
    auto const last = std::find_if(first, fragments.end(), [&](Fragment const& f) { return f.id != first->id; });
    const pellix::MergeableCounterTable table = merge(first, last);
    // Counts fragments, not inputs, so a block split within a single file is reported too.
    if (last - first > 1) joinedBlocks_.push_back(describeJoin(first, last));
    // The narrowing loses nothing, as readColumns accepted only unsigned 32-bit id branches.
    for (std::size_t k = 0; k < idBranches_.size(); ++k) values.ids[k] = static_cast<std::uint32_t>(first->id[k]);
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      std::string const& name = columns_[c].name;
      switch (columns_[c].kind) {
        case Kind::Int: {
          auto const* column = findColumn(table.singleIntColumns(), name);
          // A column that no fragment of this block has reads 0. The value must be set in every
          // round, or the one from the previous block would be filled again.
          values.ints[c] = column ? column->value : 0;
          break;
        }
        case Kind::Float: {
          auto const* column = findColumn(table.singleFloatColumns(), name);
          values.floats[c] = column ? column->value : 0;
          break;
        }
        case Kind::VectorInt: {
          auto const* column = findColumn(table.vectorIntColumns(), name);
          values.intArrays[c] = column ? column->values : std::vector<long long>();
          // The count has to be set along with the array, as it tells how many values the entry
          // holds; a missing column gives an empty array and the count 0.
          values.counts[c] = static_cast<std::uint32_t>(values.intArrays[c].size());
          // Taken after the assignment above, which may have reallocated the storage and left the
          // previous address dangling.
          arrayBranches[c]->SetAddress(values.intArrays[c].data());
          break;
        }
        case Kind::VectorFloat: {
          auto const* column = findColumn(table.vectorFloatColumns(), name);
          values.floatArrays[c] = column ? column->values : std::vector<double>();
          values.counts[c] = static_cast<std::uint32_t>(values.floatArrays[c].size());
          arrayBranches[c]->SetAddress(values.floatArrays[c].data());
          break;
        }
      }
    }
    output->Fill();
    first = last;
  }
  entries_ = output->GetEntries();
}
