#pragma once
#include <cstdint>
#include <optional>

#include "framework/interface/InputSource.h"

namespace pellix {

// Run, luminosity-block and event numbers for a source: one run, blocks of
// a fixed number of events (0: one block for everything), events numbered
// from 1 or as the input numbers them. The source says whether it has
// another event in hand; the sequence answers with the transition or event
// to hand to the host, so no run or block is ever opened without an event
// in it.
class RunLumiSequence {
public:
  RunLumiSequence(std::uint32_t run, std::uint32_t eventsPerLumi) : run_(run), eventsPerLumi_(eventsPerLumi) {}

  std::uint32_t eventsPerLumi() const { return eventsPerLumi_; }

  edm::SourceItem next(bool haveEvent) {
    if (!haveEvent) return edm::SourceItem::stop();
    if (runStarted_ && eventsPerLumi_ != 0 && inLumi_ == eventsPerLumi_) startLumi(lumi_ + 1);
    if (auto transition = announce()) return *transition;
    ++inLumi_;
    return edm::SourceItem::event(edm::EventID(run_, lumi_, ++event_));
  }

  // The same for an event numbered by the input: its block is
  // 1 + number / eventsPerLumi, so blocks follow the event numbers.
  edm::SourceItem next(bool haveEvent, edm::EventNumber_t number) {
    if (!haveEvent) return edm::SourceItem::stop();
    auto const lumi = static_cast<std::uint32_t>(eventsPerLumi_ == 0 ? 1 : 1 + number / eventsPerLumi_);
    if (lumi != lumi_) startLumi(lumi);
    if (auto transition = announce()) return *transition;
    return edm::SourceItem::event(edm::EventID(run_, lumi_, number));
  }

  // Passes over n events as if they had been handed out. The block of the
  // next event is announced again unless it is the open one.
  void skip(std::uint64_t n) {
    if (n == 0) return;
    event_ += n;
    if (eventsPerLumi_ == 0) return;
    auto const lumi = static_cast<std::uint32_t>((event_ - 1) / eventsPerLumi_ + 1);
    inLumi_ = static_cast<std::uint32_t>(event_ - std::uint64_t{lumi - 1} * eventsPerLumi_);
    if (lumi == lumi_) return;
    lumi_ = lumi;
    lumiStarted_ = false;
  }

private:
  void startLumi(std::uint32_t lumi) {
    lumi_ = lumi;
    inLumi_ = 0;
    lumiStarted_ = false;
  }
  // The run or block to open before the next event, if any.
  std::optional<edm::SourceItem> announce() {
    if (!runStarted_) {
      runStarted_ = true;
      return edm::SourceItem::run(run_);
    }
    if (!lumiStarted_) {
      lumiStarted_ = true;
      return edm::SourceItem::luminosityBlock(run_, lumi_);
    }
    return std::nullopt;
  }

  std::uint32_t run_;
  std::uint32_t eventsPerLumi_;
  std::uint32_t lumi_ = 1;
  std::uint32_t inLumi_ = 0;
  std::uint64_t event_ = 0;
  bool runStarted_ = false;
  bool lumiStarted_ = false;
};

}  // namespace pellix
