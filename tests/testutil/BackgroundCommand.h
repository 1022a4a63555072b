#pragma once
// A shell command run in the background, for tests that signal or kill a
// program while it works. The command should end in `exec program ...` so
// that the process signalled is the program itself. Stop signals start with
// their default action, whatever the test runner's shell ignores.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

namespace pellix::test {

class BackgroundCommand {
public:
  explicit BackgroundCommand(std::string const& command);
  // Kills the command (SIGKILL) when it still runs.
  ~BackgroundCommand();
  BackgroundCommand(BackgroundCommand const&) = delete;
  BackgroundCommand& operator=(BackgroundCommand const&) = delete;

  void signal(int signal) const;
  bool running();

  struct Status {
    int exitCode = -1;  // when it exited
    int signal = 0;     // when a signal ended it
    std::string out;
    std::string err;
  };
  // Waits for the end (at most `timeout`, then kills it).
  Status wait(std::chrono::seconds timeout = std::chrono::seconds(120));

private:
  pid_t pid_ = -1;
  std::string outFile_;
  std::string errFile_;
  bool done_ = false;
  Status status_;
};

// Polls `condition` until it holds; false after `timeout`.
bool waitFor(std::function<bool()> const& condition, std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace pellix::test
