// The example job end to end through pellix-run: the file it writes, its
// independence of the thread count, and a failing job's partial file.
#include "testutil/Files.h"
#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {
namespace fs = std::filesystem;
using pellix::test::binaryDir;
using pellix::test::runCommand;

const fs::path kSource = PELLIX_SOURCE_DIR;

// Runs the example job in `dir` with extra pellix-run arguments; the job
// writes tables.root there.
pellix::test::CommandResult runTablesJob(fs::path const& dir, std::string const& args) {
  return pellix::test::runPellixJob(dir, kSource / "examples/tables_job.py", args);
}

TEST(TablesJob, FileHoldsWhatTheJobPutIn) {
  PELLIX_REQUIRE_ROOTCHECK();
  pellix::test::TempDir dir;
  auto const run = runTablesJob(dir.path(), "");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto const rc = pellix::test::runRootcheck(dir / "tables.root");
  ASSERT_EQ(rc.exitCode, 0) << rc.err;

  // A set folds repeated key names into one, so count() below is 0 or 1 even when the file keeps
  // several cycles of the same key.
  std::set<std::string> keys;
  for (auto const& k : rc.json["keys"]) keys.insert(k["name"].get<std::string>());
  for (char const* name : {"Events", "LuminosityBlocks", "Runs", "tag", "release", "MetaData", "ParameterSets"})
    EXPECT_EQ(keys.count(name), 1u) << name;
  EXPECT_EQ((*pellix::test::findKey(rc.json, "tag"))["string"], "tables-example");

  auto const& events = *pellix::test::findKey(rc.json, "Events");
  EXPECT_EQ(events["entries"], 200);
  auto const& v = events["values"];
  // The three entries give n = 1, 8 and 200, so nJet is 1, 3 and 0. That covers odd and even
  // numbers, an event without jets, and the first and last entries of the tree.
  for (int i : {0, 7, 199}) {
    int const n = i + 1;  // event number
    int const nJet = n % 5;
    // These are ASSERTs because the block below reads element 0 of the jet arrays, and indexing a
    // const json array past its end is undefined.
    ASSERT_EQ(v["nJet"][i], nJet) << i;
    ASSERT_EQ(v["Jet_pt"][i].size(), static_cast<std::size_t>(nJet));
    ASSERT_EQ(v["Jet_area"][i].size(), static_cast<std::size_t>(nJet));
    if (nJet > 0) {
      // The tolerance is 0.05 percent of the expected value: for n = 8 the first jet has 10.8,
      // give or take 0.0054.
      EXPECT_NEAR(v["Jet_pt"][i][0].get<double>(), 10 + 0.1 * n, 0.05 * (10 + 0.1 * n) / 100);
      EXPECT_EQ(v["Jet_flavour"][i][0], -2);
      EXPECT_EQ(v["Jet_isGood"][i][0], (n % 2 == 0));
    }
    EXPECT_EQ(v["Example_nJetSeen"][i], nJet);
    EXPECT_EQ(v["Flag_everySecond"][i], n % 2 == 0);
    EXPECT_EQ(v["Flag_everyThird"][i], n % 3 == 0);
    // Blocks of 50 events: block 1 is ModelB, block 2 ModelA, ...
    int const block = i / 50 + 1;
    // Integer division makes i = 0 and 7 fall in block 1, which sets ModelB, and i = 199 in block
    // 199 / 50 + 1 = 4, which sets ModelA.
    EXPECT_EQ(v["ModelA"][i], block % 2 == 0);
    EXPECT_EQ(v["ModelB"][i], block % 2 == 1);
  }
  auto const& lumis = *pellix::test::findKey(rc.json, "LuminosityBlocks");
  EXPECT_EQ(lumis["entries"], 4);
  // The expected value goes through float first, because 0.3f widened to double differs from the
  // double 0.3 and the comparison is exact.
  EXPECT_EQ(lumis["values"]["betaStar"][0].get<double>(), static_cast<double>(0.3f));
  EXPECT_EQ((*pellix::test::findKey(rc.json, "Runs"))["entries"], 1);

  // Both paths are quoted so that a directory name with a space stays one shell argument.
  auto const ls =
      runCommand("'" + (binaryDir() / "bin/pellix-ls").string() + "' '" + (dir / "tables.root").string() + "'");
  EXPECT_EQ(ls.exitCode, 0) << ls.err;
  EXPECT_NE(ls.out.find("Events"), std::string::npos);
  EXPECT_NE(ls.out.find("Jet_area"), std::string::npos);
}

// Several threads also compress the baskets in parallel; the summary says
// how many waited at most.
TEST(TablesJob, OutputDoesNotDependOnTheThreadCount) {
  PELLIX_REQUIRE_ROOTCHECK();
  pellix::test::TempDir one;
  auto const a = runTablesJob(one.path(), "-j 1");
  ASSERT_EQ(a.exitCode, 0) << a.err;
  // A single-threaded run prints no basket line, whereas the runs below must name their thread
  // count in it.
  EXPECT_EQ(a.out.find("baskets on"), std::string::npos) << a.out;
  const std::string bytes = pellix::test::readFile(one / "tables.root");
  // Without a minimum size, two empty files would pass as identical.
  ASSERT_GT(bytes.size(), 1000u);
  for (char const* threads : {"2", "4"}) {
    SCOPED_TRACE(threads);
    pellix::test::TempDir more;
    auto const b = runTablesJob(more.path(), std::string("-j ") + threads);
    ASSERT_EQ(b.exitCode, 0) << b.err;
    EXPECT_NE(b.out.find(std::string("baskets on ") + threads + " threads, at most "), std::string::npos) << b.out;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole binary files, which
    // EXPECT_EQ would do.
    EXPECT_TRUE(bytes == pellix::test::readFile(more / "tables.root"));
  }
  // One read is enough, since the other files were compared with this one byte for byte.
  auto const rc = pellix::test::runRootcheck(one / "tables.root", {});
  EXPECT_EQ(rc.exitCode, 0) << rc.err;
}

// A job that names no source runs on the built-in synthetic events.
TEST(TablesJob, AJobWithoutSourceRunsOnSyntheticEvents) {
  PELLIX_REQUIRE_ROOTCHECK();
  pellix::test::TempDir dir;
  {
    // The inner scope closes the stream, so the script is flushed to disk before pellix-run reads
    // it.
    std::ofstream job(dir / "nosource.py");
    job << "import pellix.config as px\n"
           "process = px.Process(\"NOSOURCE\")\n"
           "process.out = px.OutputModule(\"PellixOutputModule\", fileName=px.untracked.string(\"nosource.root\"))\n"
           "process.end = px.EndPath(process.out)\n";
  }
  auto const run = pellix::test::runPellixJob(dir.path(), "nosource.py");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto const rc = pellix::test::runRootcheck(dir / "nosource.root", {});
  ASSERT_EQ(rc.exitCode, 0) << rc.err;
  auto const* events = pellix::test::findKey(rc.json, "Events");
  ASSERT_NE(events, nullptr);
  EXPECT_GT((*events)["entries"].get<int>(), 0);
}

}  // namespace
