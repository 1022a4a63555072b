#pragma once
#include <limits>

#include "framework/interface/EventProcessor.h"
#include "framework/interface/JobDescription.h"

namespace pellix::bench {

// One run of a job: its CPU time and the job's own summary.
struct JobRun {
  double cpu = std::numeric_limits<double>::infinity();
  edm::ProcessSummary summary;
};

// The fastest of `repeats` runs of `job` on one thread, in CPU time; each
// run reads `events` events and must read them all.
JobRun fastestRun(int repeats, edm::JobDescription const& job, long events);

}  // namespace pellix::bench
