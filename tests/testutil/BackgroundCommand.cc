/*
 * Starts a shell command with its output sent to two temporary files, and follows it by polling.
 * running() is where a normal end is noticed: it reaps the child, stores its status and sets
 * done_, which signal(), wait() and the destructor consult before they touch the pid. wait() polls
 * running() through waitFor, then reads the output files, which the destructor removes.
 */
#include "testutil/BackgroundCommand.h"

#include "testutil/Files.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace pellix::test {

BackgroundCommand::BackgroundCommand(std::string const& command) {
  static int counter = 0;
  auto const tmp = std::filesystem::temp_directory_path();
  // The pid keeps test programs that run side by side apart, and the counter separates the
  // commands within one program.
  const std::string tag = std::to_string(::getpid()) + "-bg" + std::to_string(counter++);
  outFile_ = (tmp / ("pellix-cmd-" + tag + ".out")).string();
  errFile_ = (tmp / ("pellix-cmd-" + tag + ".err")).string();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, and a blocked one stays blocked, so both the
  // actions and the mask are reset for the child.
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&defaults, s);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::string shell = "/bin/sh", dashC = "-c", text = command;
  char* argv[] = {shell.data(), dashC.data(), text.data(), nullptr};
  // posix_spawn returns an error number rather than setting errno, and zero means the child was
  // started.
  int const failed = posix_spawn(&pid_, "/bin/sh", &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed) throw std::runtime_error("cannot start /bin/sh for: " + command);
}

BackgroundCommand::~BackgroundCommand() {
  // The waitpid after the kill reaps the child, so no zombie outlives the object.
  if (!done_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  std::error_code ec;
  std::filesystem::remove(outFile_, ec);
  std::filesystem::remove(errFile_, ec);
}

void BackgroundCommand::signal(int signal) const {
  // Until it is reaped, an ended child keeps its pid as a zombie; once done_ is set the system may
  // give that pid to another process, so nothing is sent.
  if (!done_) ::kill(pid_, signal);
}

bool BackgroundCommand::running() {
  if (done_) return false;
  int status = 0;
  // WNOHANG makes waitpid return 0 at once while the child runs; only a return of pid_ fills in
  // the status.
  if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
  done_ = true;
  status_.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  status_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return false;
}

BackgroundCommand::Status BackgroundCommand::wait(std::chrono::seconds timeout) {
  // After a timeout the second wait reaps the killed child, so the status then shows signal
  // SIGKILL and exit code -1.
  if (!waitFor([&] { return !running(); }, timeout)) {
    signal(SIGKILL);
    waitFor([&] { return !running(); });
  }
  status_.out = readFile(outFile_);
  status_.err = readFile(errFile_);
  return status_;
}

bool waitFor(std::function<bool()> const& condition, std::chrono::milliseconds timeout) {
  auto const end = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before the clock, so even a zero timeout tests it once.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace pellix::test
