// pellix-submit --engine slurm against a real single-node SLURM cluster,
// started and stopped around this test by scripts/slurm-cluster (its folder
// is PELLIX_SLURM_DIR, its configuration SLURM_CONF).
#include "SubmitTestSupport.h"

#include "testutil/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

namespace {
namespace fs = std::filesystem;
using pellix::test::chunkMarker;
using pellix::test::CommandResult;
using pellix::test::expectSameEventData;
using pellix::test::mainJob;
using pellix::test::oneProcessFile;
using pellix::test::runCommand;
using pellix::test::runSubmit;
using pellix::test::shellQuote;
using pellix::test::TempDir;

constexpr int kEvents = 40;

std::string slurmSkipReason() {
  const char* folder = std::getenv("PELLIX_SLURM_DIR");
  if (folder == nullptr) return "PELLIX_SLURM_DIR is not set (run through ctest, which starts the cluster)";
  std::ifstream unavailable(fs::path(folder) / "unavailable");
  std::string why;
  if (unavailable && std::getline(unavailable, why)) return why;
  return "";
}

bool requireSlurm() {
  const char* v = std::getenv("PELLIX_REQUIRE_SLURM");
  return v != nullptr && std::string(v) == "1";
}

#define PELLIX_REQUIRE_SLURM_CLUSTER()                      \
  do {                                                      \
    const std::string why = slurmSkipReason();              \
    if (!why.empty()) {                                     \
      if (requireSlurm()) FAIL() << why;                    \
      GTEST_SKIP() << why;                                  \
    }                                                       \
  } while (0)

std::string mainJobArguments(int chunks, const std::string& more = "") {
  return shellQuote(mainJob().string()) + " --events " + std::to_string(kEvents) + " --chunks " +
         std::to_string(chunks) + " --engine slurm -o out.root " + more;
}

// The number after `label` in pellix-submit's output, e.g. the id in
// "merge job 12".
std::string numberAfter(const std::string& text, const std::string& label) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(label + " ([0-9]+)"))) return "";
  return m[1];
}

// A field of the controller's record of a job (kept minutes after it ended).
std::string jobField(const std::string& id, const std::string& field) {
  const auto shown = runCommand("scontrol -o show job " + id);
  std::smatch m;
  if (!std::regex_search(shown.out, m, std::regex("(^| )" + field + "=([^ ]*)"))) return "";
  return m[2];
}

void waitUntilGone(const std::string& ids) {
  for (int i = 0; i < 600; ++i) {
    const auto queue = runCommand("squeue -h -o %i -j " + ids);
    if (queue.out.empty()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  FAIL() << "jobs " << ids << " still queued after 5 minutes";
}

// Chunks 0 and 1 merge in a job array of their own before the last merge.
TEST(SlurmSubmit, AJobArrayAndMergeJobsMakeTheOneProcessFile) {
  PELLIX_REQUIRE_SLURM_CLUSTER();
  PELLIX_REQUIRE_ROOTCHECK();
  TempDir dir;
  const auto run =
      runSubmit(dir.path(), mainJobArguments(3, "--partition debug --time 10 --mem 300M --merge-fan-in 2"));
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  expectSameEventData(oneProcessFile(kEvents), dir / "out.root", 3);
  for (int i = 0; i < 3; ++i) {
    const std::string stem = "out.chunks/chunk-000" + std::to_string(i);
    EXPECT_TRUE(fs::exists(dir / (stem + ".json"))) << stem;
    EXPECT_TRUE(fs::exists(dir / (stem + ".log"))) << stem;
  }

  // Every task and the merge job got the options asked for.
  std::smatch ids;
  ASSERT_TRUE(std::regex_search(run.out, ids,
                                std::regex("submitted job array ([0-9]+): chunks 0-2;.*\n.*"
                                           "submitted job array ([0-9]+): merges 0 of level 1\n.*"
                                           "submitted merge job ([0-9]+)")))
      << run.out;
  const std::string array = ids[1], mergeArray = ids[2], merge = ids[3];
  for (const auto& id : {array + "_0", array + "_2", mergeArray + "_0", merge}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(jobField(id, "Partition"), "debug");
    EXPECT_EQ(jobField(id, "TimeLimit"), "00:10:00");
    EXPECT_EQ(jobField(id, "MinMemoryNode"), "300M");
    EXPECT_EQ(jobField(id, "JobState"), "COMPLETED");
  }
}

// A task that fails cancels the merge job (so nothing waits for ever); the
// rerun submits an array of the failed chunk alone.
TEST(SlurmSubmit, AFailedTaskIsReportedAndARerunSubmitsOnlyIt) {
  PELLIX_REQUIRE_SLURM_CLUSTER();
  PELLIX_REQUIRE_ROOTCHECK();
  TempDir dir;
  fs::create_directories(dir / "out.chunks" / "chunk-0001.root");
  const auto failed = runSubmit(dir.path(), mainJobArguments(3));
  EXPECT_EQ(failed.exitCode, 1) << failed.out << failed.err;
  const std::string log = (dir / "out.chunks" / "chunk-0001.log").string();
  EXPECT_NE(failed.out.find("chunk 1 (events 14..26) failed: FAILED, exit code 1:0"), std::string::npos)
      << failed.out;
  EXPECT_NE(failed.out.find("log: " + log), std::string::npos) << failed.out;
  EXPECT_NE(failed.out.find("1 of 3 chunks failed"), std::string::npos) << failed.out;
  const std::string merge = numberAfter(failed.out, "submitted merge job");
  EXPECT_EQ(jobField(merge, "JobState"), "CANCELLED");
  EXPECT_FALSE(fs::exists(dir / "out.root"));
  const auto first = chunkMarker(dir / "out.chunks", 0);
  ASSERT_FALSE(first.is_null());

  fs::remove(dir / "out.chunks" / "chunk-0001.root");
  const auto rerun = runSubmit(dir.path(), mainJobArguments(3));
  ASSERT_EQ(rerun.exitCode, 0) << rerun.out << rerun.err;
  const std::string array = numberAfter(rerun.out, "submitted job array");
  EXPECT_NE(rerun.out.find(": chunks 1;"), std::string::npos) << rerun.out;
  EXPECT_EQ(jobField(array, "ArrayTaskId"), "1");
  EXPECT_EQ(chunkMarker(dir / "out.chunks", 0), first);
  expectSameEventData(oneProcessFile(kEvents), dir / "out.root", 3);
}

TEST(SlurmSubmit, WithoutWaitingItPrintsTheJobIdsAndARerunWaitsForThem) {
  PELLIX_REQUIRE_SLURM_CLUSTER();
  TempDir dir;
  const auto run = runSubmit(dir.path(), mainJobArguments(2, "--no-wait"));
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const std::string array = numberAfter(run.out, "chunk array job:");
  const std::string merge = numberAfter(run.out, "merge job:");
  ASSERT_FALSE(array.empty()) << run.out;
  ASSERT_FALSE(merge.empty()) << run.out;
  EXPECT_EQ(jobField(merge, "Dependency"), "afterok:" + array + "_*(unfulfilled)");

  const auto early = runSubmit(dir.path(), mainJobArguments(2));
  EXPECT_EQ(early.exitCode, 1) << early.out;
  EXPECT_NE(early.err.find("are still queued or running (squeue -j " + array + "," + merge + ")"), std::string::npos)
      << early.err;

  waitUntilGone(array + "," + merge);
  EXPECT_TRUE(fs::exists(dir / "out.root"));
  const auto late = runSubmit(dir.path(), mainJobArguments(2));
  EXPECT_EQ(late.exitCode, 0) << late.out << late.err;
  EXPECT_NE(late.out.find("out.root is complete"), std::string::npos) << late.out;
}

}  // namespace
