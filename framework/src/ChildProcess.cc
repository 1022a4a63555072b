/*
 * Starts a program through posix_spawnp with two pipes as its standard output and standard error,
 * gathers both into strings until they reach end of file, then waits for the child to get its exit
 * code. The arguments and environment are first copied into local strings, because the spawn call
 * takes arrays of plain pointers into them. A pipe or a program that cannot be set up is reported
 * in the result's err text, not by an exception.
 */
#include "ChildProcess.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

extern char** environ;

namespace edm::detail {

namespace {

// Entries are keyed by the text before '=', so a later one replaces an earlier one: PATH=/bin from
// the environment and PATH=/opt among the overrides leave just PATH=/opt.
std::vector<std::string> mergedEnvironment(std::vector<std::string> const& overrides) {
  std::map<std::string, std::string> vars;
  auto put = [&](std::string const& entry) {
    auto eq = entry.find('=');
    vars[entry.substr(0, eq)] = entry;
  };
  for (char** e = environ; *e != nullptr; ++e) {
    put(*e);
  }
  for (auto const& o : overrides) {
    put(o);
  }
  std::vector<std::string> out;
  for (auto& [name, entry] : vars) {
    out.push_back(std::move(entry));
  }
  return out;
}

// The pointers lead into `strings`, which must stay alive and unchanged while they are used. The
// null at the end marks where the array stops.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) {
    out.push_back(s.data());
  }
  out.push_back(nullptr);
  return out;
}

void closeBoth(int fds[2]) {
  close(fds[0]);
  close(fds[1]);
}

}  // namespace

ChildResult runChild(std::vector<std::string> const& argv, std::vector<std::string> const& environment,
                     std::function<bool()> const& stop) {
  ChildResult result;
  int outPipe[2];
  int errPipe[2];
  if (pipe(outPipe) != 0) {
    result.err = std::strerror(errno);
    return result;
  }
  if (pipe(errPipe) != 0) {
    result.err = std::strerror(errno);
    closeBoth(outPipe);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, outPipe[0]);
  posix_spawn_file_actions_addclose(&actions, errPipe[0]);

  std::vector<std::string> args = argv;
  std::vector<std::string> env = mergedEnvironment(environment);
  auto argPointers = pointers(args);
  auto envPointers = pointers(env);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, argPointers[0], &actions, nullptr, argPointers.data(), envPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to give up its write ends: while one stays open, read cannot report end of file
  // and the loop below would not finish.
  close(outPipe[1]);
  close(errPipe[1]);
  if (spawned != 0) {
    result.err = "cannot start " + argv[0] + ": " + std::strerror(spawned);
    close(outPipe[0]);
    close(errPipe[0]);
    return result;
  }

  // Read both pipes together so that neither can fill up and block the child.
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  char buffer[65536];
  constexpr int kStopCheckMs = 100;
  while (open > 0) {
    if (stop && stop()) {
      kill(pid, SIGKILL);
      result.stopped = true;
      break;
    }
    // With a stop callback the wait ends after at most 100 ms so that it can be asked again;
    // without one it lasts until a pipe has news.
    if (poll(fds, 2, stop ? kStopCheckMs : -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) {
        continue;
      }
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        // poll ignores negative descriptors, so the finished pipe can keep its place in the array.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto const& f : fds) {
    if (f.fd >= 0) {
      close(f.fd);
    }
  }
  int status = 0;
  // Reaps the child even after a stop or a poll error, so that no zombie process stays behind.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace edm::detail
