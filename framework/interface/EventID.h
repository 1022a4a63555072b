#pragma once
// Identity of runs, luminosity blocks, events and streams.

#include <compare>
#include <cstdint>
#include <ostream>

namespace edm {

using RunNumber_t = std::uint32_t;
using LuminosityBlockNumber_t = std::uint32_t;
using EventNumber_t = std::uint64_t;

class EventID {
public:
  EventID() = default;
  EventID(RunNumber_t run, LuminosityBlockNumber_t lumi, EventNumber_t event) : run_(run), lumi_(lumi), event_(event) {}

  RunNumber_t run() const noexcept { return run_; }
  LuminosityBlockNumber_t luminosityBlock() const noexcept { return lumi_; }
  EventNumber_t event() const noexcept { return event_; }

  friend auto operator<=>(EventID const&, EventID const&) = default;

private:
  RunNumber_t run_ = 0;
  LuminosityBlockNumber_t lumi_ = 0;
  EventNumber_t event_ = 0;
};

// "run: 1 lumi: 2 event: 3"
std::ostream& operator<<(std::ostream& out, EventID const& id);

// The stream an event runs on; stream modules exist once per stream.
class StreamID {
public:
  explicit StreamID(unsigned int value) : value_(value) {}
  unsigned int value() const noexcept { return value_; }
  friend auto operator<=>(StreamID const&, StreamID const&) = default;

private:
  unsigned int value_;
};

}  // namespace edm
