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
  bool verbose = false;
  bool help = false;
  std::vector<std::string> jobArguments;  // after "--"
};

// Throws std::invalid_argument with a message for the user.
CommandLine parseCommandLine(std::vector<std::string> const& args);

extern char const* const usage;

}  // namespace pellix::run
