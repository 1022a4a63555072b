/*
 * Reads the run, block and event numbers of every input, from a TTree through branch cursors or
 * from an RNTuple by whole columns, and folds them into spans of consecutive events. Both readers
 * end in append(), which grows the newest span or opens another. Once all inputs are added,
 * first() sorts the spans of all of them together and sweeps them once, looking for an id shared
 * by two inputs.
 */
#include "EventIdOverlap.h"

#include "rootio/interface/TBranch.h"
#include "rootio/interface/TDirectory.h"
#include "rootio/interface/TFile.h"
#include "rootio/interface/TTree.h"
#include "rootio/interface/TreeReader.h"
#include "rootio/ntuple/NTupleReader.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <tuple>

namespace {

rootio::BranchCursor idCursor(TreeInput const& input, TTree& tree, char const* name) {
  TBranch const* branch = tree.GetBranch(name);
  if (!branch)
    throw std::runtime_error(describeTree(input, "Events") + " has no branch '" + name +
                             "' to tell its events apart; --allow-duplicate-events merges without checking");
  return rootio::BranchCursor(*input.directory->GetFile(), *branch);
}

}  // namespace

void EventIdOverlap::add(TreeInput const& input) {
  LoadedTree tree(input, "Events");
  rootio::BranchCursor runs = idCursor(input, *tree, "run");
  rootio::BranchCursor blocks = idCursor(input, *tree, "luminosityBlock");
  rootio::BranchCursor events = idCursor(input, *tree, "event");
  auto value = [](rootio::BranchCursor& cursor, Long64_t entry) {
    auto const [column, index] = cursor.locate(entry);
    return column.value<std::uint64_t>(index);
  };
  // Numbers the inputs by order of call, and only after all three branches are found, so an input
  // refused for a missing branch uses up no number.
  std::uint32_t const index = inputs_++;
  for (Long64_t e = 0, n = tree->GetEntries(); e < n; ++e) {
    auto const run = static_cast<std::uint32_t>(value(runs, e));
    auto const block = static_cast<std::uint32_t>(value(blocks, e));
    append(index, run, block, value(events, e));
  }
}

void EventIdOverlap::addNTuple(TreeInput const& input) {
  TFile& file = *input.directory->GetFile();
  const rootio::ntuple::NTupleReader reader(file, "Events");
  auto column = [&](char const* name) {
    const std::uint32_t field = reader.FieldId(name);
    return std::pair{reader.ReadColumn(field, 0), reader.ColumnInfo(field, 0).memoryBytes};
  };
  auto const [runs, runBytes] = column("run");
  auto const [blocks, blockBytes] = column("luminosityBlock");
  auto const [events, eventBytes] = column("event");
  auto value = [](std::vector<char> const& values, std::size_t width, std::uint64_t entry) {
    std::uint64_t v = 0;
    // Each entry takes width bytes: with a width of 4, entry 2 is bytes 8 to 11 and needs a size
    // of at least 12.
    if ((entry + 1) * width <= values.size()) std::memcpy(&v, values.data() + entry * width, width);
    return v;
  };
  std::uint32_t const index = inputs_++;
  for (std::uint64_t e = 0; e < reader.Entries(); ++e)
    append(index, static_cast<std::uint32_t>(value(runs, runBytes, e)),
           static_cast<std::uint32_t>(value(blocks, blockBytes, e)), value(events, eventBytes, e));
}

// Only the newest span is tried, so events 1, 2, 3, 7 of one block give the spans 1-3 and 7-7. A
// repeated or smaller number opens a span of its own, as does a change of input, run or block.
void EventIdOverlap::append(std::uint32_t index, std::uint32_t run, std::uint32_t block, std::uint64_t event) {
  bool const extends = !spans_.empty() && spans_.back().input == index && spans_.back().run == run &&
                       spans_.back().luminosityBlock == block && spans_.back().lastEvent + 1 == event;
  if (extends)
    spans_.back().lastEvent = event;
  else
    spans_.push_back({run, block, event, event, index});
}

std::optional<EventIdOverlap::Overlap> EventIdOverlap::first() {
  auto const start = [](Span const& s) { return std::tie(s.run, s.luminosityBlock, s.firstEvent); };
  std::sort(spans_.begin(), spans_.end(), [&](Span const& a, Span const& b) { return start(a) < start(b); });
  // Sweeping in order of first ids: the span reaching furthest so far, and
  // the one reaching furthest among other inputs' (a span may overlap its
  // own input's: a file's own repeats are not the merge's doing).
  struct Reach {
    Span const* span = nullptr;
    bool covers(Span const& s) const {
      return span && span->run == s.run && span->luminosityBlock == s.luminosityBlock &&
             span->lastEvent >= s.firstEvent;
    }
    // A null span or one of another block covers nothing and so counts as shorter, which lets a
    // new block replace it.
    bool shorterThan(Span const& s) const { return !covers(s) || span->lastEvent < s.lastEvent; }
  };
  Reach furthest, otherInput;
  for (Span const& s : spans_) {
    Reach const& other = furthest.span && furthest.span->input != s.input ? furthest : otherInput;
    // After the sort, other starts at or before s, so reaching s.firstEvent is enough for an
    // overlap. Input 0 with 1-100 and input 1 with 50-80 meet at event 50.
    if (other.covers(s)) {
      auto const [earlier, later] = std::minmax(other.span->input, s.input);
      return Overlap{earlier, later, s.run, s.luminosityBlock, s.firstEvent};
    }
    if (furthest.shorterThan(s)) {
      if (furthest.span && furthest.span->input != s.input) otherInput = furthest;
      furthest.span = &s;
    } else if (furthest.span->input != s.input && otherInput.shorterThan(s)) {
      otherInput.span = &s;
    }
  }
  return std::nullopt;
}
