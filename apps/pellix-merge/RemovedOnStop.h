#pragma once
// A merge's temporary output is worth nothing once the merge stops: while
// one of these lives, SIGINT, SIGTERM and SIGHUP remove the file before
// the signal ends the process as it would have. (pellix-run's partial
// files stay instead: they hold a journal to recover from.)

#include <filesystem>

#include <signal.h>

class RemovedOnStop {
public:
  explicit RemovedOnStop(std::filesystem::path const& file);
  // Restores the signals' earlier handling.
  ~RemovedOnStop();
  RemovedOnStop(RemovedOnStop const&) = delete;
  RemovedOnStop& operator=(RemovedOnStop const&) = delete;
};

// While one of these lives, the same signals wait (in this thread, the
// merge's only one): between making the file and setting up its removal, a
// stop would leave it behind.
class StopSignalsHeld {
public:
  StopSignalsHeld();
  // A signal that came meanwhile is handled now.
  ~StopSignalsHeld();
  StopSignalsHeld(StopSignalsHeld const&) = delete;
  StopSignalsHeld& operator=(StopSignalsHeld const&) = delete;

private:
  sigset_t earlier_;
};
