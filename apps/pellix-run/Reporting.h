#pragma once
// What pellix-run prints: the progress line and the summary.

#include "framework/interface/EventProcessor.h"
#include "framework/interface/JobReport.h"

#include <ostream>
#include "base/interface/Exception.h"

#include <string>
#include <vector>

namespace pellix::run {

// "1200 events, 3400.5 ev/s, elapsed 00:00:01, remaining 00:00:02"
std::string progressText(edm::Progress const& progress);

void printSummary(edm::ProcessSummary const& summary, std::ostream& out);

// The line that ends a job stopped by a signal:
// "pellix-run: stopped by SIGTERM after 1200 events; 1200 events written to out.root"
// A failed job in words for its user: the first line the mistake (the
// module it happened in added when the message does not name it), then the
// rest of the message and the event it happened at. With `verbose`, also the
// error's category and the framework's whole trace ("while ..." lines).
std::string failureText(vorn::Exception const& error, bool verbose);

std::string stopText(std::string const& signal, std::uint64_t eventsRead,
                     std::vector<edm::JobReport::OutputFile> const& files);

}  // namespace pellix::run
