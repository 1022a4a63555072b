#pragma once
// SIGINT, SIGTERM and SIGHUP as a request to stop the job cleanly: the first
// one only records its number (the handler does nothing else, so it is
// async-signal-safe) and the event loop, which polls it, ends the job as the
// end of the input would. A second one ends the process at once, leaving the
// output files unclosed. A signal ignored when the program starts (nohup)
// stays ignored.

#include <string>

namespace pellix::run {

class StopSignals {
public:
  StopSignals();   // installs the handlers
  ~StopSignals();  // restores what was there before
  StopSignals(StopSignals const&) = delete;
  StopSignals& operator=(StopSignals const&) = delete;

  // The first stop signal received, or 0.
  static int received();
};

// "SIGINT", "SIGTERM", "SIGHUP", else "signal N".
std::string signalName(int signal);

}  // namespace pellix::run
