// An installed tree works wherever it is moved: its programs find their
// libraries, plug-ins and the job front-end relative to themselves, and an
// analysis of its own builds against it with CMake or pkg-config.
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

// One installed tree, moved after installing, for every test here.
class RelocatedTree : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    tmp_ = new pellix::test::TempDir("pellix-install");
    const fs::path installed = *tmp_ / "installed";
    auto const install =
        runCommand(shellQuote(PELLIX_CMAKE_COMMAND) + " --install " + shellQuote(pellix::test::binaryDir().string()) +
                   " --prefix " + shellQuote(installed.string()));
    installError_ = install.exitCode == 0 ? "" : install.out + install.err;
    moved_ = *tmp_ / "moved";
    if (installError_.empty()) fs::rename(installed, moved_);
  }
  static void TearDownTestSuite() {
    delete tmp_;
    tmp_ = nullptr;
  }
  void SetUp() override { ASSERT_EQ(installError_, "") << "cmake --install failed"; }

  static pellix::test::TempDir* tmp_;
  static fs::path moved_;
  static std::string installError_;
};
pellix::test::TempDir* RelocatedTree::tmp_ = nullptr;
fs::path RelocatedTree::moved_;
std::string RelocatedTree::installError_;

TEST_F(RelocatedTree, RunsTheMainJobAsTheBuildTreeDoes) {
  PELLIX_REQUIRE_ROOTCHECK();
  pellix::test::TempDir const& tmp = *tmp_;
  fs::path const& moved = moved_;
  for (char const* part :
       {"bin/pellix-run", "bin/pellix-ls", "bin/pellix-merge", "bin/pellix-recover", "bin/pellix-submit",
        "bin/pellix-python", "bin/pellix-env.sh", "share/pellix/python/pellix_submit/cli.py",
        "lib/libpellix_framework.so", "lib/libpellix_plugins.so", "lib/libpellix_example_object_tables.so",
        "share/pellix/python/pellix/config.py", "share/pellix/examples/full_job.py",
        "include/pellix/framework/interface/EventProcessor.h", "include/pellix/rootio/interface/TFile.h"})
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

// The installed launchers run the build's one Python, found by absolute
// path, with the moved tree's package on its path; the decoy python3 first
// on PATH never runs.
TEST_F(RelocatedTree, PythonLaunchersUseTheMovedTree) {
  pellix::test::TempDir const& tmp = *tmp_;
  const fs::path decoy = tmp / "decoy-python";
  fs::create_directories(decoy);
  std::ofstream(decoy / "python3") << "#!/bin/sh\necho decoy python3 ran >&2\nexit 3\n";
  fs::permissions(decoy / "python3", fs::perms::owner_all);
  std::string const clean =
      "env -u PELLIX_PYTHONPATH -u PELLIX_PYTHON -u PYTHONPATH PATH=" + shellQuote(decoy.string()) + ":/usr/bin:/bin ";
  auto const python = runCommand(clean + shellQuote((moved_ / "bin/pellix-python").string()) +
                                 " -c 'import pellix.config, pellix_submit.cli; print(pellix.config.__file__)'");
  ASSERT_EQ(python.exitCode, 0) << python.err;
  EXPECT_EQ(fs::canonical(fs::path(python.out.substr(0, python.out.find('\n')))),
            fs::canonical(moved_ / "share/pellix/python/pellix/config.py"));
  auto const submit = runCommand(clean + shellQuote((moved_ / "bin/pellix-submit").string()) + " --help");
  EXPECT_EQ(submit.exitCode, 0) << submit.err;
  EXPECT_NE(submit.out.find("usage: pellix-submit"), std::string::npos) << submit.out;
  auto const env = runCommand("env -u PYTHONPATH bash -c '. " + shellQuote((moved_ / "bin/pellix-env.sh").string()) +
                              " && command -v pellix-run && echo \"$PYTHONPATH\"'");
  ASSERT_EQ(env.exitCode, 0) << env.err;
  EXPECT_NE(env.out.find((moved_ / "bin/pellix-run").string()), std::string::npos) << env.out;
  EXPECT_NE(env.out.find((moved_ / "share/pellix/python").string()), std::string::npos) << env.out;
}

// A project of its own links the EFT library through the moved tree's CMake
// package and through its pkg-config files, and its program runs.
TEST_F(RelocatedTree, AnOutsideProjectBuildsAgainstIt) {
  pellix::test::TempDir const& tmp = *tmp_;
  fs::path const source = PELLIX_OUTSIDE_PROJECT_DIR;
  fs::path const build = tmp / "outside-build";
  std::string const cmake = shellQuote(PELLIX_CMAKE_COMMAND);
  auto const configured =
      runCommand(cmake + " -S " + shellQuote(source.string()) + " -B " + shellQuote(build.string()) +
                 " -DCMAKE_PREFIX_PATH=" + shellQuote(moved_.string()) + " -DCMAKE_CXX_COMPILER=" +
                 shellQuote(PELLIX_CXX_COMPILER) + " && " + cmake + " --build " + shellQuote(build.string()));
  ASSERT_EQ(configured.exitCode, 0) << configured.out << configured.err;
  auto const ran = runCommand(shellQuote((build / "outside_analysis").string()) + " " +
                              shellQuote((tmp / "outside-cmake.root").string()));
  ASSERT_EQ(ran.exitCode, 0) << ran.err;
  EXPECT_EQ(ran.out, "8\n");

  fs::path const program = tmp / "outside-pkgconfig";
  auto const compiled =
      runCommand("PKG_CONFIG_PATH=" + shellQuote((moved_ / "lib/pkgconfig").string()) + " sh -c '" +
                 PELLIX_CXX_COMPILER + " -std=c++20 " + shellQuote((source / "analysis.cc").string()) + " -o " +
                 shellQuote(program.string()) + " $(pkg-config --cflags --libs pellix-eft)'");
  ASSERT_EQ(compiled.exitCode, 0) << compiled.out << compiled.err;
  auto const pkgRan = runCommand(shellQuote(program.string()) + " " + shellQuote((tmp / "outside-pc.root").string()));
  ASSERT_EQ(pkgRan.exitCode, 0) << pkgRan.err;
  EXPECT_EQ(pkgRan.out, "8\n");
}

}  // namespace
