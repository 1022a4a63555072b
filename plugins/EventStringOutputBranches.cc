/*
 * Keeps one bool branch per distinct string value, and at most one of them is true in an entry.
 * fill() fetches the string and passes it to updateEventStringNames(), which sets the buffers the
 * branches read and adds a branch for a new value. Neither fills the tree for the current event,
 * so fill() must run once per entry, before the tree's own Fill; fills_ then equals the number of
 * earlier entries.
 */
#include "plugins/EventStringOutputBranches.h"

#include "framework/interface/Exception.h"
#include "framework/interface/Handle.h"

#include "rootio/interface/TBranch.h"
#include "rootio/interface/TTree.h"

namespace {
constexpr int kBufferSize = 32000;
}

EventStringOutputBranches::EventStringOutputBranches(edm::BranchDescription const& desc, edm::EDGetToken const& token,
                                                     bool updateOnlyAtNewLumi)
    : token_(token), updateOnlyAtNewLumi_(updateOnlyAtNewLumi) {
  if (desc.className() != "std::basic_string<char,std::char_traits<char> >")
    throw vorn::Exception("Configuration")
        << "PellixOutputModule/EventStringOutputBranches can only write out std::string objects";
}

void EventStringOutputBranches::updateEventStringNames(TTree& tree, std::string const& value) {
  bool found = false;
  for (NamedBranchPtr& entry : stringBranches_) {
    entry.buffer = entry.name == value;
    found = found || entry.buffer;
  }
  // An empty string gets no branch and leaves every bit false.
  if (found || value.empty()) return;

  const std::string title = kBitTitle;
  bool backfill = false;
  TBranch* b = tree.Branch(value.c_str(), &backfill, (value + "/O").c_str(), kBufferSize);
  b->SetTitle(title.c_str());
  // A value first met in the fourth event finds fills_ at 3, so three false entries are written
  // and the tree's next Fill adds the true one. The branch points at a local until the loop below
  // redirects it.
  for (std::uint64_t i = 0; i < fills_; ++i) b->Fill();
  stringBranches_.push_back(NamedBranchPtr{value, title, b, true});
  // Growing the list may have moved every buffer.
  for (NamedBranchPtr& entry : stringBranches_) entry.branch->SetAddress(&entry.buffer);
}

void EventStringOutputBranches::fill(edm::EventForOutput const& event, TTree& tree) {
  auto const lumi = static_cast<std::int64_t>(event.luminosityBlock());
  // Within an unchanged lumi the buffers keep their last values. The initial -1 matches no lumi
  // number, so the first event is always read.
  if (!updateOnlyAtNewLumi_ || lumi != lastLumi_) {
    edm::Handle<std::string> handle;
    event.getByToken(token_, handle);
    std::string const& value = *handle;
    lastLumi_ = lumi;
    updateEventStringNames(tree, value);
  }
  ++fills_;
}
