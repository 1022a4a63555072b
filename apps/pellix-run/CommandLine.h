#pragma once
// Command line of pellix-run.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pellix::run {

struct CommandLine {
  std::string jobFile;
  std::optional<std::int64_t> maxEvents;
  std::uint64_t skipEvents = 0;
  std::optional<std::string> outputFile;
  std::optional<unsigned int> threads;
  bool sourceLayout = false;
  bool listPlugins = false;
  std::optional<std::string> describe;
  std::optional<std::string> jobReport;
  bool progress = true;
  bool overwritePartial = false;
  bool verbose = false;
  std::vector<std::string> jobArguments;  // after "--"
};

// Fills `cl` from argv: nullopt to go on, or the exit code when pellix-run is
// done (help printed: 0; a mistake reported with the usage: 2).
std::optional<int> parseCommandLine(int argc, char const* const* argv, CommandLine& cl);

extern char const* const usage;

}  // namespace pellix::run
