// pellix-submit --engine slurm against a real single-node SLURM cluster,
// started and stopped around this test by scripts/slurm-cluster (its folder
// is PELLIX_SLURM_DIR, its configuration SLURM_CONF).
#include "SubmitTestSupport.h"

#include "testutil/Files.h"
#include "testutil/TempDir.h"

#include "rootio/interface/TFile.h"
#include "rootio/interface/TreeReader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace fs = std::filesystem;
using pellix::test::chunkMarker;
using pellix::test::CommandResult;
using pellix::test::expectSameEventData;
using pellix::test::mainJob;
using pellix::test::oneProcessFile;
using pellix::test::rootcheckKey;
using pellix::test::runCommand;
using pellix::test::runSubmit;
using pellix::test::shellQuote;
using pellix::test::TempDir;

constexpr int kEvents = 40;

std::string slurmSkipReason() {
  char const* folder = std::getenv("PELLIX_SLURM_DIR");
  if (folder == nullptr) return "PELLIX_SLURM_DIR is not set (run through ctest, which starts the cluster)";
  std::ifstream unavailable(fs::path(folder) / "unavailable");
  std::string why;
  if (unavailable && std::getline(unavailable, why)) return why;
  return "";
}

bool requireSlurm() {
  char const* v = std::getenv("PELLIX_REQUIRE_SLURM");
  return v != nullptr && std::string(v) == "1";
}

#define PELLIX_REQUIRE_SLURM_CLUSTER()         \
  do {                                         \
    const std::string why = slurmSkipReason(); \
    if (!why.empty()) {                        \
      if (requireSlurm()) FAIL() << why;       \
      GTEST_SKIP() << why;                     \
    }                                          \
  } while (0)

std::string mainJobArguments(int chunks, std::string const& more = "") {
  return pellix::test::mainJobArguments("slurm", kEvents, chunks, more);
}

// The number after `label` in pellix-submit's output, e.g. the id in
// "merge job 12".
std::string numberAfter(std::string const& text, std::string const& label) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(label + " ([0-9]+)"))) return "";
  return m[1];
}

// A field of the controller's record of a job (kept minutes after it ended).
std::string jobField(std::string const& id, std::string const& field) {
  auto const shown = runCommand("scontrol -o show job " + id);
  std::smatch m;
  if (!std::regex_search(shown.out, m, std::regex("(^| )" + field + "=([^ ]*)"))) return "";
  return m[2];
}

void waitUntilGone(std::string const& ids) {
  for (int i = 0; i < 600; ++i) {
    auto const queue = runCommand("squeue -h -o %i -j " + ids);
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
  auto const run =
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
  for (auto const& id : {array + "_0", array + "_2", mergeArray + "_0", merge}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(jobField(id, "Partition"), "debug");
    EXPECT_EQ(jobField(id, "TimeLimit"), "00:10:00");
    EXPECT_EQ(jobField(id, "MinMemoryNode"), "300M");
    EXPECT_EQ(jobField(id, "JobState"), "COMPLETED");
  }
}

// Tasks hold whole luminosity blocks (500, 1000 and 500 events): the merge
// equals one process value for value, beam conditions included.
TEST(SlurmSubmit, TasksHoldWholeBlocksAndMergeIntoExactlyTheOneProcessFile) {
  PELLIX_REQUIRE_SLURM_CLUSTER();
  PELLIX_REQUIRE_ROOTCHECK();
  TempDir dir;
  auto const run = runSubmit(dir.path(), pellix::test::mainJobArguments("slurm", 2000, 3, "--time 10"));
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("3 chunks of whole luminosity blocks of 500 events"), std::string::npos) << run.out;
  int const sizes[] = {500, 1000, 500};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(chunkMarker(dir / "out.chunks", i)["count"], sizes[i]) << i;
  expectSameEventData(oneProcessFile(2000), dir / "out.root", 1);
}

// A task that fails cancels the merge job (so nothing waits for ever); the
// rerun submits an array of the failed chunk alone.
TEST(SlurmSubmit, AFailedTaskIsReportedAndARerunSubmitsOnlyIt) {
  PELLIX_REQUIRE_SLURM_CLUSTER();
  PELLIX_REQUIRE_ROOTCHECK();
  TempDir dir;
  fs::create_directories(dir / "out.chunks" / "chunk-0001.root");
  auto const failed = runSubmit(dir.path(), mainJobArguments(3));
  EXPECT_EQ(failed.exitCode, 1) << failed.out << failed.err;
  const std::string log = (dir / "out.chunks" / "chunk-0001.log").string();
  EXPECT_NE(failed.out.find("chunk 1 (events 14..26) failed: FAILED, exit code 1:0"), std::string::npos) << failed.out;
  EXPECT_NE(failed.out.find("log: " + log), std::string::npos) << failed.out;
  EXPECT_NE(failed.out.find("1 of 3 chunks failed"), std::string::npos) << failed.out;
  const std::string merge = numberAfter(failed.out, "submitted merge job");
  EXPECT_EQ(jobField(merge, "JobState"), "CANCELLED");
  EXPECT_FALSE(fs::exists(dir / "out.root"));
  auto const first = chunkMarker(dir / "out.chunks", 0);
  ASSERT_FALSE(first.is_null());

  fs::remove(dir / "out.chunks" / "chunk-0001.root");
  auto const rerun = runSubmit(dir.path(), mainJobArguments(3));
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
  auto const run = runSubmit(dir.path(), mainJobArguments(2, "--no-wait"));
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const std::string array = numberAfter(run.out, "chunk array job:");
  const std::string merge = numberAfter(run.out, "merge job:");
  ASSERT_FALSE(array.empty()) << run.out;
  ASSERT_FALSE(merge.empty()) << run.out;
  EXPECT_EQ(jobField(merge, "Dependency"), "afterok:" + array + "_*(unfulfilled)");

  auto const early = runSubmit(dir.path(), mainJobArguments(2));
  EXPECT_EQ(early.exitCode, 1) << early.out;
  EXPECT_NE(early.err.find("are still queued or running (squeue -j " + array + "," + merge + ")"), std::string::npos)
      << early.err;

  waitUntilGone(array + "," + merge);
  EXPECT_TRUE(fs::exists(dir / "out.root"));
  auto const late = runSubmit(dir.path(), mainJobArguments(2));
  EXPECT_EQ(late.exitCode, 0) << late.out << late.err;
  EXPECT_NE(late.out.find("out.root is complete"), std::string::npos) << late.out;
}

// At a task's time limit SLURM sends it SIGTERM: pellix-run closes the
// chunk's file with the events it finished, the chunk counts as failed, and
// nothing is merged. One minute is the shortest limit; the controller checks
// limits every half minute, so the task runs 60 to 90 seconds.
TEST(SlurmSubmit, AChunkStoppedAtItsTimeLimitFailsAndLeavesAClosedFile) {
  PELLIX_REQUIRE_SLURM_CLUSTER();
  PELLIX_REQUIRE_ROOTCHECK();
  TempDir dir;
  // Far more events than a chunk does in a minute and a half.
  const std::string job = shellQuote((mainJob().parent_path() / "many_events_job.py").string());
  auto const run = runSubmit(dir.path(), job +
                                             " --events 1000000 --chunks 1 --engine slurm --time 1 -o out.root "
                                             "-- 1000000");
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  const fs::path chunk = dir / "out.chunks" / "chunk-0000.root";
  const std::string log = (dir / "out.chunks" / "chunk-0000.log").string();
  // Exit code 143: pellix-run ended on SIGTERM, before SLURM's SIGKILL.
  EXPECT_NE(run.out.find("chunk 0 (events 0..999999) failed: TIMEOUT, exit code 143:0 (TimeLimit); log: " + log),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("1 of 1 chunks failed"), std::string::npos) << run.out;
  EXPECT_EQ(jobField(numberAfter(run.out, "submitted job array") + "_0", "JobState"), "TIMEOUT");
  EXPECT_EQ(jobField(numberAfter(run.out, "submitted merge job"), "JobState"), "CANCELLED");
  EXPECT_FALSE(fs::exists(dir / "out.root"));
  EXPECT_TRUE(chunkMarker(dir / "out.chunks", 0).is_null());

  std::smatch stopped;
  const std::string logText = pellix::test::readFile(log);
  ASSERT_TRUE(std::regex_search(
      logText, stopped,
      std::regex("stopped by SIGTERM after ([0-9]+) events; ([0-9]+) events written to " + chunk.string())))
      << logText;
  long long const events = std::stoll(stopped[2]);
  EXPECT_EQ(stopped[1], stopped[2]);
  EXPECT_GT(events, kEvents);
  EXPECT_FALSE(fs::exists(chunk.string() + ".recovery"));

  // Closed (our reader refuses a file that was not), holding the first
  // `events` events of the job in order.
  try {
    TFile file(chunk.c_str(), "READ");
    rootio::TreeReader tree(file, "Events");
    EXPECT_EQ(tree.entries(), events);
    auto const numbers = tree.values<std::uint64_t>("event");
    std::vector<std::uint64_t> expected(static_cast<std::size_t>(events));
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_TRUE(numbers == expected) << "event numbers are not 1.." << events;
  } catch (std::exception const& e) {
    FAIL() << e.what();
  }
  auto written = rootcheckKey(chunk, "Events", {"--values", "--max-entries", std::to_string(kEvents)});
  EXPECT_EQ(written["entries"], events);
  EXPECT_TRUE(written["values"] == rootcheckKey(oneProcessFile(kEvents), "Events")["values"])
      << "the first " << kEvents << " events differ";
}

}  // namespace
