#pragma once
// A merge's temporary output is worth nothing once the merge stops: while
// one of these lives, SIGINT, SIGTERM and SIGHUP remove the file before
// the signal ends the process as it would have. (pellix-run's partial
// files stay instead: they hold a journal to recover from.)

#include <filesystem>

class RemovedOnStop {
public:
  explicit RemovedOnStop(std::filesystem::path const& file);
  // Restores the signals' earlier handling.
  ~RemovedOnStop();
  RemovedOnStop(RemovedOnStop const&) = delete;
  RemovedOnStop& operator=(RemovedOnStop const&) = delete;
};
