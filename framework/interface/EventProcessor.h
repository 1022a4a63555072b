#pragma once
// Runs a job: builds the source and modules through the plug-in factory
// (parameter sets validated against their descriptions first, all errors of
// the job reported at once), orders the modules by what they consume, and
// processes runs, luminosity blocks and events.
//
// Events run concurrently on `threads` streams. Within an event every
// producer, filter and analyzer runs once, in dependency order (modules
// that consume another's products run after it). Each path's decision is
// the conjunction of its filters (a "~filter" entry negates one); the
// process's edm::TriggerResults ("TriggerResults" label, current process)
// records them, with the names in the process set's "@trigger_paths".
// With skipEvents K and maxEvents N the job processes the source's events
// K ... K+N-1 (counted from 0). The run and luminosity block of event K
// open first, with the numbers they have in a job that reads every event,
// so two such jobs can each hold a part of the same block.
// Output modules are called serially, in source order, for the events their
// "SelectEvents" paths accept. A luminosity block's events are all written
// before its writeLuminosityBlock, a run's blocks before its writeRun.
//
// When ProcessOptions::stopRequested says so, it stops reading and ends the
// job cleanly with what it has.
//
// On an exception the processor stops reading, lets the events in flight
// end, closes every open output file and rethrows the first error, with the
// module label and event id added as context.

#include "framework/interface/JobDescription.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace edm {

struct Progress {
  std::uint64_t eventsDone = 0;
  std::optional<std::uint64_t> eventsExpected;  // when the source knows
  std::chrono::duration<double> elapsed{};
};

struct ProcessOptions {
  std::optional<unsigned int> threads;    // default: the job's numberOfThreads
  std::optional<std::int64_t> maxEvents;  // default: the job's maxEvents (-1: all)
  // Events of the source passed over before the first one processed; a
  // source with fewer is an error.
  std::uint64_t skipEvents = 0;
  // Called from the reading thread about twice a second, and once at the end.
  std::function<void(Progress const&)> onProgress;
  // Asked by the reading thread before each item of the source; true ends
  // the job as the end of the input would: the events in flight are
  // finished and written, the open block and run end, the files close.
  std::function<bool()> stopRequested;
};

struct ModuleTiming {
  std::string label;
  std::string type;
  std::uint64_t calls = 0;
  double seconds = 0;
  std::string note;  // an output module's own words on its writing, if any
};

struct ProcessSummary {
  std::uint64_t eventsRead = 0;
  std::uint64_t eventsAccepted = 0;  // accepted by at least one path (every event without paths)
  std::uint64_t luminosityBlocks = 0;
  std::uint64_t runs = 0;
  unsigned int streams = 1;
  bool stoppedEarly = false;  // stopRequested ended the job before the end of the input
  double seconds = 0;
  std::vector<ModuleTiming> modules;  // event calls per module label, all streams together
  ModuleTiming source;                // asking for items and reading events
  // Per output module: events written, and the time spent writing events,
  // blocks and runs and closing the file.
  std::vector<ModuleTiming> outputs;
};

// What a source says of the events a job selects, found without processing them.
struct SourceLayout {
  std::uint64_t events = 0;                               // of the selected range, those the source has
  std::optional<std::uint64_t> eventsPerLuminosityBlock;  // InputSource::eventsPerLuminosityBlock
};

class EventProcessor {
public:
  // Builds everything; configuration errors throw edm::Exception(Configuration).
  explicit EventProcessor(JobDescription const& job, ProcessOptions options = {});
  ~EventProcessor();
  EventProcessor(EventProcessor const&) = delete;
  EventProcessor& operator=(EventProcessor const&) = delete;

  // Processes the whole source (or maxEvents events) once.
  ProcessSummary run();
  // Instead of run(): passes over the selected events (skipEvents, then up
  // to maxEvents) without processing them; too few to skip is an error.
  SourceLayout surveySource();
  std::optional<std::uint64_t> sourceEventsPerLuminosityBlock() const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace edm
