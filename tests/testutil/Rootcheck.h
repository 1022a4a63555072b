#pragma once
// Test helpers around the shared reference material: ROOT-written fixture
// files and rootcheck, an independent (JSROOT-based) reader of ROOT files.
//
// Without the shared folder, or without rootcheck's JavaScript runtime, the
// calling test is skipped with a message saying what is missing. Setting
// PELLIX_REQUIRE_ROOTCHECK=1 (as CI does) turns those skips into failures.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace pellix::test {

// Folder holding fixtures/ and tools/; empty when it does not exist.
std::filesystem::path sharedDir();

// Path of a ROOT-written fixture, e.g. fixture("root/objstring.root").
std::filesystem::path fixture(std::string const& relative);

// Folder where the build put executables (examples, apps).
std::filesystem::path binaryDir();

struct RootcheckResult {
  int exitCode = -1;
  nlohmann::json json;  // parsed standard output; null when not JSON
  std::string out;      // raw standard output
  std::string err;      // standard error (JSROOT's complaints)
};

// Runs rootcheck with the given options (e.g. {"--values"}) on a file.
// Returns exitCode -1 when rootcheck cannot run here (see skipIfNoRootcheck).
RootcheckResult runRootcheck(std::filesystem::path const& file, std::vector<std::string> const& options = {"--values"});

// True when rootcheck can run; otherwise the reason.
bool rootcheckAvailable(std::string* why = nullptr);

// Finds a key of rootcheck's output by name (first cycle found); null if none.
nlohmann::json const* findKey(nlohmann::json const& doc, std::string const& name);

// rootcheck's description of the key `name` of a file (branches, leaves,
// entries; with --values the values). Fails the test when rootcheck fails
// or lists no such key, and gives an empty object then.
nlohmann::json rootcheckKey(std::filesystem::path const& file, std::string const& name,
                            std::vector<std::string> const& options = {"--values"});

// A word for the shell, quoted so that it stays one word.
std::string shellQuote(std::string const& s);

// Runs a command through the shell, capturing standard output and error.
struct CommandResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};
CommandResult runCommand(std::string const& command);
// `s` as one word of a shell command.
std::string shellQuote(std::string const& s);

// Runs this build's pellix-run in `dir` on a job file (absolute, or relative
// to `dir`) with extra command-line arguments, without the progress line and
// with reproducible file identifiers and timestamps.
CommandResult runPellixJob(std::filesystem::path const& dir, std::filesystem::path const& job,
                           std::string const& arguments = "");

}  // namespace pellix::test

// Skips the current test when the shared folder or rootcheck is missing
// (fails instead under PELLIX_REQUIRE_ROOTCHECK=1).
#define PELLIX_REQUIRE_SHARED()                                                                     \
  do {                                                                                              \
    if (::pellix::test::sharedDir().empty()) {                                                      \
      if (::pellix::test::requireShared()) FAIL() << "shared folder not found (PELLIX_SHARED_DIR)"; \
      GTEST_SKIP() << "shared folder not found; set PELLIX_SHARED_DIR";                             \
    }                                                                                               \
  } while (0)

#define PELLIX_REQUIRE_ROOTCHECK()                                \
  do {                                                            \
    std::string pellix_why_;                                      \
    if (!::pellix::test::rootcheckAvailable(&pellix_why_)) {      \
      if (::pellix::test::requireShared()) FAIL() << pellix_why_; \
      GTEST_SKIP() << pellix_why_;                                \
    }                                                             \
  } while (0)

namespace pellix::test {
bool requireShared();
}
