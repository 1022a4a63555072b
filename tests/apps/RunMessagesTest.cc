// What pellix-run tells a user besides the job's tables: the modules it can
// describe, the summary with the files written, and what a failed job kept.
#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {
namespace fs = std::filesystem;
using pellix::test::runCommand;
using pellix::test::shellQuote;

std::string runner() { return shellQuote((pellix::test::binaryDir() / "bin/pellix-run").string()); }

// The example jobs' own modules are listed and described beside pellix's.
TEST(RunMessages, ExampleModulesAreListedAndDescribed) {
  auto const list = runCommand(runner() + " --list-plugins");
  ASSERT_EQ(list.exitCode, 0) << list.err;
  EXPECT_NE(list.out.find("CandidateTableProducer"), std::string::npos) << list.out;
  auto const described = runCommand(runner() + " --describe CandidateTableProducer");
  ASSERT_EQ(described.exitCode, 0) << described.err;
  EXPECT_NE(described.out.find("src (tracked InputTag, required)"), std::string::npos) << described.out;
}

TEST(RunMessages, TheSummaryCountsInWordsAndNamesTheFileWritten) {
  pellix::test::TempDir dir("pellix-run-messages");
  auto const r = runCommand("cd " + shellQuote(dir.path().string()) + " && " + runner() + " --no-progress " +
                            shellQuote(PELLIX_SOURCE_DIR "/examples/full_job.py") + " -n 3 -o three.root");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("3 events read, 3 accepted, 1 luminosity block, 1 run,"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("pellix-run: wrote 3 events to three.root\n"), std::string::npos) << r.out;
}

// An LHE file cut inside its 18th event: the error names the line, and the
// next line says where the 17 events before it are.
TEST(RunMessages, AFailedJobSaysWhatItKept) {
  PELLIX_REQUIRE_ROOTCHECK();
  pellix::test::TempDir dir("pellix-run-messages");
  fs::path const lhe = pellix::test::sharedDir() / "fixtures/lhe/madgraph-3.5.6-smeftsim-vbfh-eft.lhe.gz";
  auto const unpacked =
      runCommand("(gzip -dc " + shellQuote(lhe.string()) + " > " + shellQuote((dir / "cut.lhe").string()) + ")");
  ASSERT_EQ(unpacked.exitCode, 0) << unpacked.err;
  fs::resize_file(dir / "cut.lhe", 60000);
  auto const r = runCommand("cd " + shellQuote(dir.path().string()) + " && " + runner() + " --no-progress " +
                            shellQuote(PELLIX_SOURCE_DIR "/examples/lhe_job.py") + " -- cut.lhe cut.root");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("cut.lhe, line 1163"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("pellix-run: the 17 events before it are in cut.root\n"), std::string::npos) << r.err;
  auto const rc = pellix::test::runRootcheck(dir / "cut.root");
  ASSERT_EQ(rc.exitCode, 0) << rc.err;
  EXPECT_EQ((*pellix::test::findKey(rc.json, "Events"))["entries"], 17);
}

}  // namespace
