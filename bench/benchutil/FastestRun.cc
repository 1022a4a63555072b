/*
 * Times construction and run of a new processor per repeat, keeping the result cheapest in CPU
 * time.
 */
#include "benchutil/FastestRun.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "benchutil/CpuTime.h"

namespace pellix::bench {

JobRun fastestRun(int repeats, edm::JobDescription const& job, long events) {
  edm::ProcessOptions options;
  options.threads = 1;
  options.maxEvents = events;
  JobRun best;
  for (int r = 0; r < repeats; ++r) {
    double const start = cpuSeconds();
    edm::ProcessSummary summary = edm::EventProcessor(job, options).run();
    double const cpu = cpuSeconds() - start;
    // A run cut short would look fast, so it throws before it can win.
    if (static_cast<long>(summary.eventsRead) != events)
      throw std::runtime_error("read " + std::to_string(summary.eventsRead) + " events, expected " +
                               std::to_string(events));
    // Starting from infinity, the first run wins; ties keep the earlier.
    if (cpu < best.cpu) best = {cpu, std::move(summary)};
  }
  return best;
}

}  // namespace pellix::bench
