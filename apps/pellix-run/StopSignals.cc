/*
 * Catches the stop signals while a StopSignals object lives and keeps the first one's number in a
 * process-wide atomic, which received() reads. The number is never cleared, so it outlasts the
 * object.
 */
#include "StopSignals.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>

namespace pellix::run {

namespace {

constexpr std::array<int, 3> kStopSignals = {SIGINT, SIGTERM, SIGHUP};

// Lock-free, so reading and writing it from a handler is safe.
std::atomic<int> firstSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Both run parallel to kStopSignals. `installed` marks the entries the destructor must restore;
// being shared, they serve one StopSignals object at a time.
std::array<struct sigaction, kStopSignals.size()> previous{};
std::array<bool, kStopSignals.size()> installed{};

extern "C" void onStopSignal(int signal) {
  int expected = 0;
  // Succeeds only while the value is 0, so SIGTERM after SIGINT counts as the second signal.
  if (firstSignal.compare_exchange_strong(expected, signal)) return;
  // Only async-signal-safe calls from here on.
  static char const message[] =
      "\npellix-run: second stop signal, stopping at once; the output files are not closed "
      "(pellix-recover rebuilds them)\n";
  [[maybe_unused]] auto const written = write(STDERR_FILENO, message, sizeof message - 1);
  // With the default action back, the raised signal ends the process as killed by it, which its
  // parent can see.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

StopSignals::StopSignals() {
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
    struct sigaction current {};
    // A null new action only queries the current one, so an ignored signal is left untouched.
    sigaction(kStopSignals[i], nullptr, &current);
    if (current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // reads and writes in progress carry on
    installed[i] = sigaction(kStopSignals[i], &action, &previous[i]) == 0;
  }
}

StopSignals::~StopSignals() {
  for (std::size_t i = 0; i < kStopSignals.size(); ++i)
    if (installed[i]) sigaction(kStopSignals[i], &previous[i], nullptr);
}

int StopSignals::received() { return firstSignal.load(); }

std::string signalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(signal);
  }
}

}  // namespace pellix::run
