// pellix-submit --engine local: the chunks run as processes on this machine
// and merge into a file equal to one process's; failed chunks are named with
// their logs and a rerun redoes only them.
#include "SubmitTestSupport.h"

#include "../rootio/TreeTestSupport.h"

#include "testutil/Files.h"
#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

#include "rootio/interface/TDirectory.h"
#include "rootio/interface/TFile.h"
#include "rootio/interface/TKey.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;
using pellix::test::chunkMarker;
using pellix::test::expectSameEventData;
using pellix::test::mainJob;
using pellix::test::oneProcessFile;
using pellix::test::readFile;
using pellix::test::runSubmit;
using pellix::test::shellQuote;
using pellix::test::TempDir;

constexpr int kEvents = 40;

// Fixes the engine and the event count, so callers give only the chunk count and extra options.
// Tests that need another number of events call the qualified function in pellix::test, which this
// one would otherwise hide.
std::string mainJobArguments(int chunks, std::string const& more = "") {
  return pellix::test::mainJobArguments("local", kEvents, chunks, more);
}

// Merged in two levels: chunks 0 and 1 first, then with chunk 2.
TEST(LocalSubmit, MergedChunksEqualOneProcessAndKeepTheirLogsAndReports) {
  PELLIX_REQUIRE_ROOTCHECK();
  TempDir dir;
  // Both limits are below the chunk count on purpose: with three chunks, two at a time and two
  // inputs per merge are limits the run really meets.
  auto const run = runSubmit(dir.path(), mainJobArguments(3, "--parallel 2 --merge-fan-in 2"));
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  // The 3 goes with chunks that share a block: 40 events lie inside one block of 500, so each
  // chunk holds a part of it. The tests whose chunks hold whole blocks pass 1 here.
  expectSameEventData(oneProcessFile(kEvents), dir / "out.root", 3);

  // 40 events as 14 + 13 + 13; each chunk's summary and report stay.
  int const firsts[] = {0, 14, 27}, sizes[] = {14, 13, 13};
  // 40 is 3 * 13 + 1, so the first chunk takes the extra event, and the first events are the
  // running sums 0, 14 and 14 + 13 = 27.
  for (int i = 0; i < 3; ++i) {
    // The fixed "000" gives the four-digit chunk number only while i has one digit.
    const std::string stem = "out.chunks/chunk-000" + std::to_string(i);
    // With exceptions turned off, a missing or broken report parses to a discarded value, so the
    // next check fails with the chunk's name instead of an exception ending the test.
    auto const report = nlohmann::json::parse(readFile(dir / (stem + ".json")), nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << stem;
    // Must stop the test on failure, since the lines below index element 0.
    ASSERT_EQ(report["outputFiles"].size(), 1u) << stem;
    EXPECT_EQ(report["outputFiles"][0]["events"], sizes[i]) << stem;
    EXPECT_EQ(report["outputFiles"][0]["closed"], true) << stem;
    const std::string text = readFile(dir / (stem + ".log"));
    // The log holds the chunk's command line options, and chunk 0 is expected to carry its start
    // too, as --skip-events 0.
    EXPECT_NE(text.find("--skip-events " + std::to_string(firsts[i])), std::string::npos) << stem << ".log:\n" << text;
    // The chunk files themselves go once merged.
    EXPECT_FALSE(fs::exists(dir / (stem + ".root"))) << stem;
  }
  // An upper bound and not an equality: whether two chunks really overlap depends on how the
  // machine schedules them.
  EXPECT_LE(pellix::test::mostChunksAtOnce(dir / "out.chunks", 3), 2);
  // In "1.0" the first number is the merge level and the second the place within it, as in
  // merge-1-0000.root. That file is only an input of the last merge, so it has to be gone
  // afterwards.
  EXPECT_NE(run.out.find("merge 1.0 (chunks 0..1) done"), std::string::npos) << run.out;
  EXPECT_FALSE(fs::exists(dir / "out.chunks/merge-1-0000.root"));
  EXPECT_NE(run.out.find("wrote out.root: 40 events from 3 chunks"), std::string::npos) << run.out;

  // Once merged, a rerun has nothing to do.
  auto const again = runSubmit(dir.path(), mainJobArguments(3, "--merge-fan-in 2"));
  // This run leaves out --parallel and must still count as the same submission. The chunk files
  // were removed after the merge, so their absence must not make the chunks run again.
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_NE(again.out.find("nothing to do"), std::string::npos) << again.out;
}

// The main job's blocks hold 500 events: 2000 events as 3 chunks cut at
// block starts (500, 1000, 500) merge into one process's file value for
// value, beam conditions included, and the merge joins no fragments.
TEST(LocalSubmit, ChunksHoldWholeBlocksAndMergeIntoExactlyTheOneProcessFile) {
  PELLIX_REQUIRE_ROOTCHECK();
  TempDir dir;
  auto const run = runSubmit(dir.path(), pellix::test::mainJobArguments("local", 2000, 3));
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("pellix-submit: 3 chunks of whole luminosity blocks of 500 events"), std::string::npos)
      << run.out;
  // Even cuts would fall near 667 and 1333. The nearest block starts are 500 and 1500, which gives
  // 500, 1000 and 500 events.
  int const sizes[] = {500, 1000, 500};
  // The sizes come from the chunk markers because the chunk files are removed once merged.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(chunkMarker(dir / "out.chunks", i)["count"], sizes[i]) << i;
  expectSameEventData(oneProcessFile(2000), dir / "out.root", 1);
  const std::string mergeLog = readFile(dir / "out.chunks" / "merge.log");
  // The word may not occur anywhere in the merge log, so a new warning on any subject in the merge
  // fails this test.
  EXPECT_EQ(mergeLog.find("warning"), std::string::npos) << mergeLog;
}

// The main job with blocks of another length: fewer chunks than asked when
// blocks are longer than a chunk's share, and a block length that does not
// divide the events; each merges into the one process's file.
TEST(LocalSubmit, BlocksLongerThanAShareGiveFewerChunksAndUnevenBlocksStayWhole) {
  PELLIX_REQUIRE_ROOTCHECK();
  TempDir dir;
  // Wraps the main job and changes only its block length, taken from the first argument after
  // "--". The main job's folder has to be put on sys.path because this wrapper lives in the
  // temporary folder. The quoted path lands in Python source, so it must also read as a Python
  // string.
  std::ofstream(dir / "blocks_job.py")
      << "import sys\n"
      << "sys.path.insert(0, " << shellQuote(mainJob().parent_path().string()) << ")\n"
      << "import pellix.config as px\n"
      << "from full_job import process\n"
      << "process.source.eventsPerLuminosityBlock = px.untracked.uint32(int(sys.argv[1]))\n";
  struct Case {
    // Here chunks is the number asked for; the number expected is the length of sizes, so the two
    // differ when blocks are longer than a share.
    int events, perBlock, chunks;
    std::vector<int> sizes;
    // Text the plan must print, also used as the trace name of the case.
    std::string plan;
  };
  // With 300 events in 7 chunks a share is about 43, less than a block of 50, so only the 6 blocks
  // can be handed out. With blocks of 70 the even cuts 75, 150 and 225 move to 70, 140 and 210;
  // the last chunk gets the remaining 90, a whole block and the short one of 20.
  const Case cases[] = {
      {300, 50, 7, {50, 50, 50, 50, 50, 50}, "6 chunks instead of 7: each holds whole luminosity blocks of 50 events"},
      {300, 70, 4, {70, 70, 70, 90}, "4 chunks of whole luminosity blocks of 70 events"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.plan);
    // The block length is both the job's argument and part of the file names, because the two
    // cases share one folder: one50.root and out50.chunks stay apart from one70.root and
    // out70.chunks.
    const std::string tag = std::to_string(c.perBlock);
    auto const one = pellix::test::runPellixJob(dir.path(), dir / "blocks_job.py",
                                                "-n " + std::to_string(c.events) + " -o one" + tag + ".root -- " + tag);
    ASSERT_EQ(one.exitCode, 0) << one.err;
    auto const run =
        runSubmit(dir.path(), "blocks_job.py --events " + std::to_string(c.events) + " --chunks " +
                                  std::to_string(c.chunks) + " --engine local -o out" + tag + ".root -- " + tag);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find(c.plan), std::string::npos) << run.out;
    for (std::size_t i = 0; i < c.sizes.size(); ++i)
      EXPECT_EQ(chunkMarker(dir / ("out" + tag + ".chunks"), static_cast<int>(i))["count"], c.sizes[i]) << i;
    // The marker one past the last expected chunk must be null, which shows that no further chunk
    // finished; comparing the sizes alone would not notice one.
    EXPECT_TRUE(chunkMarker(dir / ("out" + tag + ".chunks"), static_cast<int>(c.sizes.size())).is_null());
    expectSameEventData(dir / ("one" + tag + ".root"), dir / ("out" + tag + ".root"), 1);
  }
}

// An LHE file is read as one block: its events are cut between events
// anyway, or such jobs could not run in pieces, and the plan says so.
TEST(LocalSubmit, AJobWhoseEventsAreAllInOneBlockStillRunsAsTheChunksAsked) {
  PELLIX_REQUIRE_ROOTCHECK();
  TempDir dir;
  auto const lhe = pellix::test::fixture("lhe/powheg-box-v2-Z.lhe");
  const std::string job = shellQuote((mainJob().parent_path() / "lhe_job.py").string());
  auto const one = pellix::test::runPellixJob(dir.path(), mainJob().parent_path() / "lhe_job.py",
                                              "-- " + shellQuote(lhe.string()) + " one.root");
  ASSERT_EQ(one.exitCode, 0) << one.err;
  // Only the input follows "--" here, while the single process above is also given its output
  // name; the submitted job's output comes from -o.
  auto const run =
      runSubmit(dir.path(), job + " --events 100 --chunks 3 --engine local -o out.root -- " + shellQuote(lhe.string()));
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("events 0..99 are all in one luminosity block: 3 chunks cut inside it"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("wrote out.root: 100 events from 3 chunks"), std::string::npos) << run.out;
  // Values are compared as arrays with one element per entry, so the merge must also keep the
  // events in their order, not just have the same set.
  EXPECT_EQ(pellix::test::rootcheckTreeValues(dir / "out.root", "Events"),
            pellix::test::rootcheckTreeValues(dir / "one.root", "Events"));
}

// Blocks that follow the file's event numbers are known only by reading:
// the chunks are cut between events, with a warning.
TEST(LocalSubmit, ASourceThatCannotSayWhereItsBlocksStartIsCutBetweenEventsWithAWarning) {
  PELLIX_REQUIRE_SHARED();
  TempDir dir;
  std::ofstream(dir / "numbered_job.py") << "import sys\n"
                                         << "sys.path.insert(0, " << shellQuote(mainJob().parent_path().string())
                                         << ")\n"
                                         << "import pellix.config as px\n"
                                         << "from hepmc_job import process\n"
                                         << "process.source.eventsPerLuminosityBlock = px.untracked.uint32(10)\n";
  auto const input = shellQuote(pellix::test::fixture("hepmc/pythia-ee-Z-100ev.hepmc3").string());
  auto const run = runSubmit(
      dir.path(), "numbered_job.py --events 40 --chunks 2 --engine local -o out.root -- " + input + " ignored.root");
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("pellix-submit: warning: the source cannot say where its luminosity blocks start: 2 chunks "
                         "cut between events"),
            std::string::npos)
      << run.out;
  // A cut at 20 would also fit blocks of 10, so this size cannot tell how the cut was chosen; the
  // warning checked above does that.
  EXPECT_EQ(chunkMarker(dir / "out.chunks", 0)["count"], 20);
}

TEST(LocalSubmit, ChunksRunOneAtATimeWhenTold) {
  TempDir dir;
  // --keep-chunks is what lets the loop below find the chunk files, which a successful merge
  // otherwise removes.
  auto const run = runSubmit(dir.path(), mainJobArguments(4, "--parallel 1 --keep-chunks"));
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(pellix::test::mostChunksAtOnce(dir / "out.chunks", 4), 1);
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(fs::exists(dir / ("out.chunks/chunk-000" + std::to_string(i) + ".root"))) << i;
}

// A chunk whose output cannot be written fails; the others finish and stay,
// nothing is merged, and a rerun runs only the failed chunk.
TEST(LocalSubmit, AFailedChunkIsReportedAndARerunRedoesOnlyIt) {
  PELLIX_REQUIRE_ROOTCHECK();
  TempDir dir;
  // A folder where chunk 1 must write its file makes just that chunk fail. It also creates
  // out.chunks before the first run, so a work folder without a submission.json has to be
  // accepted.
  fs::create_directories(dir / "out.chunks" / "chunk-0001.root");
  auto const failed = runSubmit(dir.path(), mainJobArguments(3));
  EXPECT_EQ(failed.exitCode, 1) << failed.out;
  const std::string log = (dir / "out.chunks" / "chunk-0001.log").string();
  // Event ranges are printed with both ends included: chunk 1 starts at 14 and has 13 events, so
  // it ends at 26.
  EXPECT_NE(failed.out.find("chunk 1 (events 14..26) failed: exited with code 1; log: " + log), std::string::npos)
      << failed.out;
  EXPECT_NE(failed.out.find("1 of 3 chunks failed"), std::string::npos) << failed.out;
  EXPECT_EQ(failed.out.find("chunk 0 (events 0..13) failed"), std::string::npos) << failed.out;
  EXPECT_FALSE(fs::exists(dir / "out.root"));
  // Kept to compare after the rerun, where an unchanged marker shows the chunk was left alone.
  // Both must be non-null first, or two missing markers would compare equal.
  auto const first = chunkMarker(dir / "out.chunks", 0);
  auto const third = chunkMarker(dir / "out.chunks", 2);
  ASSERT_FALSE(first.is_null());
  ASSERT_FALSE(third.is_null());
  EXPECT_TRUE(chunkMarker(dir / "out.chunks", 1).is_null());

  // Removes the folder only if it is empty; had the failed chunk left something inside, this would
  // throw and fail the test.
  fs::remove(dir / "out.chunks" / "chunk-0001.root");
  auto const rerun = runSubmit(dir.path(), mainJobArguments(3));
  ASSERT_EQ(rerun.exitCode, 0) << rerun.out << rerun.err;
  EXPECT_NE(rerun.out.find("2 of 3 chunks are done already; running the other 1"), std::string::npos) << rerun.out;
  EXPECT_EQ(chunkMarker(dir / "out.chunks", 0), first);
  EXPECT_EQ(chunkMarker(dir / "out.chunks", 2), third);
  expectSameEventData(oneProcessFile(kEvents), dir / "out.root", 3);
}

// The job configures but fails at its first event: a product it reads is
// missing.
TEST(LocalSubmit, AJobThatFailsInEveryChunkNamesEachChunkAndItsError) {
  TempDir dir;
  // The missing label is only looked up when an event is processed, so the job gets past the
  // configuration check and fails inside each chunk.
  std::ofstream(dir / "broken.py")
      << "import pellix.config as px\nprocess = px.Process('BROKEN')\n"
         "process.source = px.Source('SyntheticSource', numberOfEvents=px.untracked.uint64(10))\n"
         "process.count = px.EDProducer('CandidateTableProducer', src=px.InputTag('noSuchCandidates'),\n"
         "    name=px.string('X'), doc=px.string('x'), extension=px.bool(False), valueMaps=px.PSet())\n"
         "process.pluginLibraries = ['pellix_example_object_tables']\n"
         "process.out = px.OutputModule('PellixOutputModule', fileName=px.untracked.string('b.root'))\n"
         "process.p = px.Path(process.count)\nprocess.e = px.EndPath(process.out)\n";
  auto const run = runSubmit(dir.path(), "broken.py --events 10 --chunks 2 --engine local -o out.root");
  EXPECT_EQ(run.exitCode, 1);
  for (char const* chunk : {"chunk 0 (events 0..4) failed", "chunk 1 (events 5..9) failed"})
    EXPECT_NE(run.out.find(chunk), std::string::npos) << run.out;
  // The end of each log is shown with the report.
  EXPECT_NE(run.out.find("'noSuchCandidates'"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("2 of 2 chunks failed"), std::string::npos) << run.out;
  EXPECT_FALSE(fs::exists(dir / "out.root"));
}

// A job that does not configure is refused with its first error before any
// chunk starts.
TEST(LocalSubmit, AJobThatDoesNotConfigureIsNotSubmitted) {
  TempDir dir;
  std::ofstream(dir / "broken.py") << "import pellix.config as px\nprocess = px.Process(\"BROKEN\")\n"
                                      "raise RuntimeError('the broken job')\n";
  auto const run = runSubmit(dir.path(), "broken.py --events 10 --chunks 2 --engine local -o out.root");
  EXPECT_EQ(run.exitCode, 1);
  std::string const job = (dir / "broken.py").string();
  EXPECT_NE(run.err.find("pellix-submit: the job " + job + " does not configure, so nothing was submitted: " + job +
                         ", line 3: RuntimeError: the broken job\n"),
            std::string::npos)
      << run.err;
  // The first chunk's log stands for any chunk having started.
  EXPECT_FALSE(fs::exists(dir / "out.chunks" / "chunk-0000.log"));
  EXPECT_FALSE(fs::exists(dir / "out.root"));
}

// The chunks succeed but their merge cannot write: the merge log is named,
// no output appears, and the chunks stay for a rerun.
TEST(LocalSubmit, AFailedMergeLeavesNoOutputAndKeepsTheChunks) {
  TempDir dir;
  // A folder with the name the merge writes under before out.root exists blocks the merge but not
  // the chunks.
  fs::create_directories(dir / "out.root.partial");
  auto const run = runSubmit(dir.path(), mainJobArguments(2));
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_NE(run.out.find("the merge into " + (dir / "out.root").string() +
                         " failed: exited with code 1; log: " + (dir / "out.chunks/merge.log").string()),
            std::string::npos)
      << run.out;
  EXPECT_FALSE(fs::exists(dir / "out.root"));
  for (int i = 0; i < 2; ++i) EXPECT_FALSE(chunkMarker(dir / "out.chunks", i).is_null()) << i;

  fs::remove(dir / "out.root.partial");
  auto const rerun = runSubmit(dir.path(), mainJobArguments(2));
  EXPECT_EQ(rerun.exitCode, 0) << rerun.out << rerun.err;
  // With the folder gone, the rerun has only the merge left to do, working from the chunks of the
  // failed run.
  EXPECT_NE(rerun.out.find("all 2 chunks are done already"), std::string::npos) << rerun.out;
  EXPECT_TRUE(fs::exists(dir / "out.root"));
}

// One bit flipped in a finished chunk's stored EFT histogram: the merge
// fails naming it instead of dropping that chunk's share, pellix-submit
// fails, and the chunks stay.
TEST(LocalSubmit, AChunkWithADamagedHistogramFailsTheMergeAndKeepsTheChunks) {
  PELLIX_REQUIRE_SHARED();
  TempDir dir;
  fs::create_directories(dir / "out.root.partial");  // the first merge fails: the chunks stay as written
  std::string const arguments =
      shellQuote((fs::path(PELLIX_SOURCE_DIR) / "tests/plugins/eft_histogram_job.py").string()) +
      " --events 400 --chunks 2 --engine local -o out.root -- --histograms-only " +
      shellQuote(pellix::test::fixture("lhe/madgraph-3.5.6-smeftsim-vbfh-eft.lhe.gz").string());
  ASSERT_EQ(runSubmit(dir.path(), arguments).exitCode, 1);
  fs::remove(dir / "out.root.partial");
  auto const chunk = dir / "out.chunks/chunk-0001.root";
  {
    // The bytes are copied first and the file is then opened only to find where the histogram is
    // stored. The block closes it again before the next run reads the chunk.
    std::string bytes = readFile(chunk);
    TFile file(chunk.c_str(), "READ");
    TKey const* key = file.GetDirectory("eft")->GetKey("higgsPtVsHT");
    ASSERT_NE(key, nullptr);
    // The stored object starts after its key header, at GetSeekKey() + GetKeylen(), and takes
    // GetNbytes() - GetKeylen() bytes; half of that is added to land in its middle. With 1000, 100
    // and 500 the byte is 1000 + 100 + 200 = 1300. Flipping one bit leaves the header and all
    // sizes as they were, so the key is still found and only its content is damaged.
    bytes[static_cast<std::size_t>(key->GetSeekKey() + key->GetKeylen() + (key->GetNbytes() - key->GetKeylen()) / 2)] ^=
        0x04;
    // The temporary stream is destroyed at the end of this statement, so the bytes are written out
    // before the chunk is used again.
    std::ofstream(chunk, std::ios::binary) << bytes;
  }
  // The damaged chunk must reach the merge as it is: if the rerun made it again, the histogram
  // would be whole and the merge would succeed.
  auto const run = runSubmit(dir.path(), arguments);
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_NE(run.out.find("eft/higgsPtVsHT in " + chunk.string() + ": cannot be read"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("the chunks are kept in"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("wrote out.root"), std::string::npos) << run.out;
  EXPECT_FALSE(fs::exists(dir / "out.root"));
  EXPECT_TRUE(fs::exists(dir / "out.chunks/chunk-0000.root"));
  EXPECT_TRUE(fs::exists(chunk));
}

TEST(LocalSubmit, BadCommandLinesAreRefusedBeforeAnythingRuns) {
  TempDir dir;
  fs::create_directories(dir / "taken.chunks");
  // A work folder left by another submission, for the last case below. Its threads and
  // job_arguments match that case's command line, so the message must list just the five other
  // keys.
  std::ofstream(dir / "taken.chunks" / "submission.json")
      << R"({"job": "/elsewhere/job.py", "job_digest": "0", "events": 5, "chunks": 5, "job_arguments": [],
             "threads": 1, "directory": "/"})";
  const std::string job = shellQuote(mainJob().string());
  struct Case {
    std::string arguments;
    std::string message;
    // 2 where the options themselves are refused, as argparse does, and 1 where they parse but do
    // not fit each other, the job or the folders.
    int exitCode;
  };
  // Some rows also fix the order of checks: the one with --partition names a missing folder as
  // well, yet must report the options. In the row with --skip-events, 4500 + 1000 passes the
  // source's 5000 events, so 500 are left to offer.
  const Case cases[] = {
      {"missing.py --events 10 --chunks 2 --engine local -o out.root", "the job file missing.py does not exist", 1},
      {job + " --events 2 --chunks 3 --engine local -o out.root", "--chunks 3 is more than --events 2", 1},
      {job + " --events 0 --chunks 1 --engine local -o out.root", "needs a number >= 1, not 0", 2},
      {job + " --events -5 --chunks 1 --engine local -o out.root", "needs a number >= 1, not -5", 2},
      {job + " --events ten --chunks 1 --engine local -o out.root", "needs a whole number, not 'ten'", 2},
      {job + " --events 10 --chunks 2 --skip-events -1 --engine local -o out.root", "needs a number >= 0, not -1", 2},
      {job + " --events 10 --chunks 2 --merge-fan-in 1 --engine local -o out.root",
       "needs 0 (all at once) or at least 2", 2},
      {job + " --events 10 --chunks 2 --engine pbs -o out.root", "invalid choice: 'pbs'", 2},
      {job + " --events 10 --chunks 2 --engine local", "the following arguments are required: -o/--output", 2},
      {job + " --events 10 --chunks 2 --engine local -o nowhere/out.root --partition debug --no-wait",
       "options only for --engine slurm: --partition, --no-wait", 2},
      {job + " --events 10 --chunks 2 --engine local -o nowhere/out.root",
       "the folder " + (dir / "nowhere").string() + " does not exist", 1},
      {job + " --events 10 --chunks 2 --engine local -o " + shellQuote(dir.path().string()),
       "the output " + dir.path().string() + " is a folder", 1},
      {job + " --events 6000 --chunks 2 --engine local -o out.root",
       "--events 6000 from event 0 runs past the end of the source of " + mainJob().string() +
           ": it has 5000 events, so at most 5000 from event 0",
       1},
      {job + " --skip-events 4500 --events 1000 --chunks 2 --engine local -o out.root",
       "it has 5000 events, so at most 500 from event 4500", 1},
      {job + " --events 10 --chunks 2 --engine local -o taken.root",
       "the work folder " + (dir / "taken.chunks").string() +
           " holds chunks of another submission (it differs in: job, job_digest, events, chunks, directory)",
       1},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.arguments);
    auto const run = runSubmit(dir.path(), c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // Checked once after the loop, as the cases share one folder: a single case that got as far as
  // creating its output or work folder would show here.
  EXPECT_FALSE(fs::exists(dir / "out.root"));
  EXPECT_FALSE(fs::exists(dir / "out.chunks"));
}

}  // namespace
