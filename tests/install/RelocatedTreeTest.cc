// An installed tree works wherever it is moved: its programs find their
// libraries, plug-ins and the job front-end relative to themselves.
#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {
namespace fs = std::filesystem;
using pellix::test::runCommand;
using pellix::test::shellQuote;

std::string contents(fs::path const& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Where ldd's listing says `library` is loaded from; empty when it is not.
fs::path loadedFrom(std::string const& listing, std::string const& library) {
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    auto const arrow = line.find(" => ");
    if (arrow == std::string::npos || line.find(library) > arrow) continue;
    auto const start = arrow + 4;
    const std::string path = line.substr(start, line.find(" (", start) - start);
    std::error_code ec;
    return fs::canonical(path, ec);
  }
  return {};
}

// Runs a job with the given pellix-run, reproducibly, in `dir`; nothing in
// the environment points it at the build or source tree, and the first
// python3 on PATH is a decoy that fails.
pellix::test::CommandResult runJob(fs::path const& runner, fs::path const& dir, fs::path const& job) {
  const fs::path decoy = dir / "decoy";
  fs::create_directories(decoy);
  std::ofstream(decoy / "python3") << "#!/bin/sh\necho decoy python3 ran >&2\nexit 3\n";
  fs::permissions(decoy / "python3", fs::perms::owner_all);
  return runCommand("cd " + shellQuote(dir.string()) + " && env -u PELLIX_PYTHONPATH -u PELLIX_PYTHON -u PYTHONPATH" +
                    " PATH=" + shellQuote(decoy.string()) + ":\"$PATH\" PELLIX_REPRODUCIBLE=1 " +
                    shellQuote(runner.string()) + " --no-progress " + shellQuote(job.string()) + " -n 20");
}

TEST(RelocatedTree, RunsTheMainJobAsTheBuildTreeDoes) {
  PELLIX_REQUIRE_ROOTCHECK();
  pellix::test::TempDir tmp("pellix-install");
  const fs::path installed = tmp / "installed";
  auto const install =
      runCommand(shellQuote(PELLIX_CMAKE_COMMAND) + " --install " + shellQuote(pellix::test::binaryDir().string()) +
                 " --prefix " + shellQuote(installed.string()));
  ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
  const fs::path moved = tmp / "moved";
  fs::rename(installed, moved);

  for (char const* part :
       {"bin/pellix-run", "bin/pellix-ls", "bin/pellix-merge", "lib/libpellix_framework.so", "lib/libpellix_plugins.so",
        "lib/libpellix_example_object_tables.so", "share/pellix/python/pellix/config.py",
        "share/pellix/examples/full_job.py", "include/pellix/framework/interface/EventProcessor.h",
        "include/pellix/rootio/interface/TFile.h"})
    EXPECT_TRUE(fs::exists(moved / part)) << part;

  // The moved programs load the moved libraries, not the build tree's.
  auto const libraries = runCommand("ldd " + shellQuote((moved / "bin/pellix-run").string()));
  ASSERT_EQ(libraries.exitCode, 0) << libraries.err;
  EXPECT_EQ(loadedFrom(libraries.out, "libpellix_framework.so"), fs::canonical(moved / "lib/libpellix_framework.so"))
      << libraries.out;

  const fs::path fromInstall = tmp / "run-installed";
  const fs::path fromBuild = tmp / "run-build";
  fs::create_directories(fromInstall);
  fs::create_directories(fromBuild);
  auto const installedRun = runJob(moved / "bin/pellix-run", fromInstall, moved / "share/pellix/examples/full_job.py");
  ASSERT_EQ(installedRun.exitCode, 0) << installedRun.out << installedRun.err;
  auto const buildRun =
      runJob(pellix::test::binaryDir() / "bin/pellix-run", fromBuild, moved / "share/pellix/examples/full_job.py");
  ASSERT_EQ(buildRun.exitCode, 0) << buildRun.out << buildRun.err;

  auto const written = contents(fromInstall / "out.root");
  ASSERT_FALSE(written.empty());
  EXPECT_TRUE(written == contents(fromBuild / "out.root")) << "the installed tree wrote another file";
  auto const rc = pellix::test::runRootcheck(fromInstall / "out.root");
  ASSERT_EQ(rc.exitCode, 0) << rc.err;
  auto const* events = pellix::test::findKey(rc.json, "Events");
  ASSERT_NE(events, nullptr);
  EXPECT_EQ((*events)["entries"], 20);
}

}  // namespace
