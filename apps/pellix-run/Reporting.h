#pragma once
// What pellix-run prints: the progress line and the summary.

#include "framework/interface/EventProcessor.h"
#include "framework/interface/JobReport.h"

#include <ostream>
#include <string>
#include <vector>

namespace pellix::run {

// "1200 events, 3400.5 ev/s, elapsed 00:00:01, remaining 00:00:02"
std::string progressText(edm::Progress const& progress);

void printSummary(edm::ProcessSummary const& summary, std::ostream& out);

// The line that ends a job stopped by a signal:
// "pellix-run: stopped by SIGTERM after 1200 events; 1200 events written to out.root"
std::string stopText(std::string const& signal, std::uint64_t eventsRead,
                     std::vector<edm::JobReport::OutputFile> const& files);

}  // namespace pellix::run
