#include "framework/interface/InputSource.h"

#include "framework/interface/ParameterSet.h"
#include "framework/interface/Principal.h"

#include <utility>

namespace edm {

InputSource::InputSource(ParameterSet const& pset) {
  setLabel(pset.moduleLabel().empty() ? "source" : pset.moduleLabel());
}

InputSource::~InputSource() = default;

SourceItem InputSource::nextItem() {
  if (ahead_.empty()) {
    SourceItem item = next();
    if (!skippedRun_ && !skippedBlock_) return item;
    // A run or block left behind by skipping opens only when one of its
    // events, or a block of the run, follows.
    bool const reopensRun = item.type == SourceItem::Type::Event || item.type == SourceItem::Type::LuminosityBlock;
    if (skippedRun_ && reopensRun) ahead_.push_back(*skippedRun_);
    if (skippedBlock_ && item.type == SourceItem::Type::Event) ahead_.push_back(*skippedBlock_);
    ahead_.push_back(std::move(item));
    skippedRun_.reset();
    skippedBlock_.reset();
  }
  SourceItem item = std::move(ahead_.front());
  ahead_.pop_front();
  return item;
}

std::uint64_t InputSource::skipEvents(std::uint64_t n, EventPrincipal& scratch) {
  std::uint64_t skipped = 0;
  while (skipped < n) {
    SourceItem item = nextItem();
    switch (item.type) {
      case SourceItem::Type::Stop:
        skippedRun_.reset();
        skippedBlock_.reset();
        ahead_.push_back(std::move(item));
        return skipped;
      case SourceItem::Type::Run:
        skippedRun_ = item;
        skippedBlock_.reset();
        break;
      case SourceItem::Type::LuminosityBlock: skippedBlock_ = item; break;
      case SourceItem::Type::Event: {
        scratch.clear();
        scratch.setID(item.id);
        scratch.sourceData() = std::move(item.data);
        Event event(scratch, *this, StreamID(0));
        readEvent(event);
        scratch.sourceData().reset();
        ++skipped;
        break;
      }
    }
  }
  scratch.clear();
  return skipped;
}

}  // namespace edm
