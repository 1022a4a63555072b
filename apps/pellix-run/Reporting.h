#pragma once
// What pellix-run prints: the progress line and the summary.

#include "framework/interface/EventProcessor.h"

#include <ostream>
#include <string>

namespace pellix::run {

// "1200 events, 3400.5 ev/s, elapsed 00:00:01, remaining 00:00:02"
std::string progressText(edm::Progress const& progress);

void printSummary(edm::ProcessSummary const& summary, std::ostream& out);

}  // namespace pellix::run
