/*
 * Keeps the path and the earlier signal actions in static storage, because a signal handler gets
 * no object to work on. Only one RemovedOnStop may therefore live at a time: a second would
 * overwrite both.
 */
#include "RemovedOnStop.h"

#include <csignal>
#include <cstring>
#include <stdexcept>

#include <limits.h>
#include <unistd.h>

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Read by the handler: a fixed buffer, no allocation.
char removedPath[PATH_MAX];
struct sigaction earlier[std::size(kStopSignals)];

extern "C" void removeAndStop(int signal) {
  ::unlink(removedPath);
  // The signal is blocked while its own handler runs, so the raised one is delivered on return and
  // ends the process with the default action.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

RemovedOnStop::RemovedOnStop(std::filesystem::path const& file) {
  std::string const path = std::filesystem::absolute(file).string();
  if (path.size() >= sizeof removedPath) throw std::runtime_error(path + ": path too long");
  std::memcpy(removedPath, path.c_str(), path.size() + 1);
  struct sigaction action {};
  action.sa_handler = removeAndStop;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
    sigaction(kStopSignals[i], nullptr, &earlier[i]);
    // A signal the caller chose to ignore (nohup) stays ignored.
    if (earlier[i].sa_handler != SIG_IGN) sigaction(kStopSignals[i], &action, nullptr);
  }
}

RemovedOnStop::~RemovedOnStop() {
  // Handlers go back before the path is cleared, so a stop in between still finds the file's name.
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &earlier[i], nullptr);
  removedPath[0] = '\0';
}

StopSignalsHeld::StopSignalsHeld() {
  sigset_t stops;
  sigemptyset(&stops);
  for (int const signal : kStopSignals) sigaddset(&stops, signal);
  sigprocmask(SIG_BLOCK, &stops, &earlier_);
}

StopSignalsHeld::~StopSignalsHeld() { sigprocmask(SIG_SETMASK, &earlier_, nullptr); }
