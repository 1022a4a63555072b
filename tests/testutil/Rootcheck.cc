/*
 * Runs shell commands for tests and turns rootcheck's output into JSON that tests can query. File
 * checks pass from rootcheckKey through runRootcheck to runCommand, which collects the exit code
 * and both output streams by way of temporary files. The paths rest on sharedDir, which reads the
 * environment on each call, while the answer to whether rootcheck works is found once and kept for
 * the whole process.
 */
#include "testutil/Rootcheck.h"

#include "testutil/Files.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>

namespace pellix::test {
namespace fs = std::filesystem;

// Single quotes stop the shell from expanding anything, but cannot contain a single quote. Each
// one therefore closes the word, adds an escaped quote and reopens it: a'b becomes 'a'\''b'.
std::string shellQuote(std::string const& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

bool requireShared() {
  char const* v = std::getenv("PELLIX_REQUIRE_ROOTCHECK");
  return v && std::string(v) == "1";
}

fs::path sharedDir() {
  char const* env = std::getenv("PELLIX_SHARED_DIR");
  fs::path dir = env ? fs::path(env) : fs::path(PELLIX_SHARED_DIR);
  std::error_code ec;
  // With the error code, a missing folder gives false instead of an exception, and callers test
  // for the empty path.
  if (!fs::is_directory(dir / "fixtures", ec)) return {};
  return fs::weakly_canonical(dir, ec);
}

fs::path fixture(std::string const& relative) { return sharedDir() / "fixtures" / relative; }

fs::path binaryDir() { return fs::path(PELLIX_BINARY_DIR); }

CommandResult runCommand(std::string const& command) {
  static int counter = 0;
  const fs::path tmp = fs::temp_directory_path();
  // The process id separates test programs running at the same time, and the counter separates
  // calls within one program.
  const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(counter++);
  const fs::path outFile = tmp / ("pellix-cmd-" + tag + ".out");
  const fs::path errFile = tmp / ("pellix-cmd-" + tag + ".err");
  const std::string full = command + " >" + shellQuote(outFile.string()) + " 2>" + shellQuote(errFile.string());
  int const status = std::system(full.c_str());
  CommandResult r;
  // system() returns a wait status, not the exit code itself. A failed system() call or an
  // abnormal end gives -1.
  r.exitCode = (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
  r.out = readFile(outFile);
  r.err = readFile(errFile);
  std::error_code ec;
  fs::remove(outFile, ec);
  fs::remove(errFile, ec);
  return r;
}

CommandResult runPellixJob(fs::path const& dir, fs::path const& job, std::string const& arguments) {
  return runCommand("cd " + shellQuote(dir.string()) + " && PELLIX_REPRODUCIBLE=1 " +
                    shellQuote((binaryDir() / "bin/pellix-run").string()) + " --no-progress " +
                    shellQuote(job.string()) + " " + arguments);
}

bool rootcheckAvailable(std::string* why) {
  // -1 means not probed yet, 0 unavailable, 1 available. The reason is static too, so later calls
  // can still report it.
  static int cached = -1;
  static std::string reason;
  if (cached < 0) {
    if (sharedDir().empty()) {
      reason = "shared folder not found; set PELLIX_SHARED_DIR";
      cached = 0;
    } else {
      // A tiny ROOT-written fixture tells whether node and JSROOT are installed.
      auto const probe = runCommand(shellQuote((sharedDir() / "tools/rootcheck/rootcheck").string()) + " " +
                                    shellQuote(fixture("root/objstring.root").string()));
      cached = probe.exitCode == 0 ? 1 : 0;
      if (!cached)
        reason =
            "rootcheck cannot run (install it with shared/tools/rootcheck/install.sh): " + probe.err.substr(0, 300);
    }
  }
  if (why) *why = reason;
  return cached == 1;
}

RootcheckResult runRootcheck(fs::path const& file, std::vector<std::string> const& options) {
  RootcheckResult r;
  if (!rootcheckAvailable()) return r;
  std::string cmd = shellQuote((sharedDir() / "tools/rootcheck/rootcheck").string());
  for (auto const& o : options) cmd += " " + shellQuote(o);
  cmd += " " + shellQuote(file.string());
  auto c = runCommand(cmd);
  r.exitCode = c.exitCode;
  r.out = std::move(c.out);
  r.err = std::move(c.err);
  // Without exceptions, bad JSON yields a discarded value. It becomes null below, in which findKey
  // simply finds no keys.
  r.json = nlohmann::json::parse(r.out, nullptr, /*allow_exceptions=*/false);
  if (r.json.is_discarded()) r.json = nullptr;
  return r;
}

// The result points into doc, so doc must outlive it.
nlohmann::json const* findKey(nlohmann::json const& doc, std::string const& name) {
  if (!doc.contains("keys")) return nullptr;
  for (auto const& k : doc["keys"])
    if (k.value("name", "") == name) return &k;
  return nullptr;
}

nlohmann::json rootcheckKey(fs::path const& file, std::string const& name, std::vector<std::string> const& options) {
  auto const result = runRootcheck(file, options);
  EXPECT_EQ(result.exitCode, 0) << file << ": " << result.err;
  nlohmann::json const* key = findKey(result.json, name);
  EXPECT_NE(key, nullptr) << file << ": rootcheck lists no key " << name;
  // Returns a copy, since key points into the local result.
  return key ? *key : nlohmann::json::object();
}

}  // namespace pellix::test
