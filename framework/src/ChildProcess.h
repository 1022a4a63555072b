#pragma once
// Runs a program and collects what it writes (used to evaluate Python jobs).

#include <string>
#include <utility>
#include <vector>

namespace edm::detail {

struct ChildResult {
  int exitCode = -1;  // -1 when it could not start or died of a signal
  std::string out;
  std::string err;
};

// `argv[0]` is looked up in PATH; `environment` entries ("NAME=value")
// replace or extend the current environment.
ChildResult runChild(std::vector<std::string> const& argv, std::vector<std::string> const& environment);

}  // namespace edm::detail
