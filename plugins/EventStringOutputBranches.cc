#include "plugins/EventStringOutputBranches.h"

#include "framework/interface/Exception.h"
#include "framework/interface/Handle.h"

#include "TBranch.h"
#include "TTree.h"

namespace {
constexpr int kBufferSize = 32000;
}

EventStringOutputBranches::EventStringOutputBranches(const edm::BranchDescription& desc,
                                                     const edm::EDGetToken& token, bool updateOnlyAtNewLumi)
    : token_(token), updateOnlyAtNewLumi_(updateOnlyAtNewLumi) {
  if (desc.className() != "std::basic_string<char,std::char_traits<char> >")
    throw vorn::Exception("Configuration")
        << "PellixOutputModule/EventStringOutputBranches can only write out std::string objects";
}

void EventStringOutputBranches::updateEventStringNames(TTree& tree, const std::string& value) {
  bool found = false;
  for (NamedBranchPtr& entry : stringBranches_) {
    entry.buffer = entry.name == value;
    found = found || entry.buffer;
  }
  if (found || value.empty()) return;

  const std::string title = kBitTitle;
  bool backfill = false;
  TBranch* b = tree.Branch(value.c_str(), &backfill, (value + "/O").c_str(), kBufferSize);
  b->SetTitle(title.c_str());
  for (std::uint64_t i = 0; i < fills_; ++i) b->Fill();
  stringBranches_.push_back(NamedBranchPtr{value, title, b, true});
  // Growing the list may have moved every buffer.
  for (NamedBranchPtr& entry : stringBranches_) entry.branch->SetAddress(&entry.buffer);
}

void EventStringOutputBranches::fill(const edm::EventForOutput& event, TTree& tree) {
  const auto lumi = static_cast<std::int64_t>(event.luminosityBlock());
  if (!updateOnlyAtNewLumi_ || lumi != lastLumi_) {
    edm::Handle<std::string> handle;
    event.getByToken(token_, handle);
    const std::string& value = *handle;
    lastLumi_ = lumi;
    updateEventStringNames(tree, value);
  }
  ++fills_;
}
