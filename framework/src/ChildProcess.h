#pragma once
// Runs a program and collects what it writes (used to evaluate Python jobs).

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace edm::detail {

struct ChildResult {
  int exitCode = -1;     // -1 when it could not start or died of a signal
  bool stopped = false;  // ended because `stop` asked for it
  std::string out;
  std::string err;
};

// `argv[0]` is looked up in PATH; `environment` entries ("NAME=value")
// replace or extend the current environment. `stop`, asked several times
// a second while the child runs, ends it (SIGKILL) when it returns true.
ChildResult runChild(std::vector<std::string> const& argv, std::vector<std::string> const& environment,
                     std::function<bool()> const& stop = {});

}  // namespace edm::detail
