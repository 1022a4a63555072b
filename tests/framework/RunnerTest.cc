// The pellix-run program: options, summary, plug-in loading, identical
// output whatever the thread count, and failures.

#include "testutil/BackgroundCommand.h"
#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using pellix::test::runCommand;

std::string runner() { return (pellix::test::binaryDir() / "bin" / "pellix-run").string(); }

// The size is taken first and that many bytes are read, so for a file still being written this
// returns a snapshot up to that size. A missing file makes file_size throw, which is why callers
// that poll test for existence first.
std::string readFile(std::filesystem::path const& path) {
  std::string text(std::filesystem::file_size(path), '\0');
  std::ifstream(path, std::ios::binary).read(text.data(), static_cast<std::streamsize>(text.size()));
  return text;
}

// A JSON job: EmptySource with `events` events (10 per block, 2 blocks per
// run), a TextOutput into each of `outs` (taking `secondsToClose` to close)
// and, when failAt > 0, a FailAt module.
std::filesystem::path writeJob(pellix::test::TempDir const& dir, long long events, std::vector<std::string> const& outs,
                               int failAt = 0, double secondsToClose = 0) {
  // The values are put into the JSON text without escaping, so output paths must not contain
  // quotes or backslashes.
  std::ostringstream j;
  j << R"({"format": "pellix-job", "version": 1, "process": "RUNNERTEST",
  "source": {"label": "source", "type": "EmptySource", "kind": "Source", "parameters": {
     "numberOfEvents": {"type": "uint64", "tracked": false, "value": )"
    << events << R"(},
     "eventsPerLuminosityBlock": {"type": "uint32", "tracked": false, "value": 10},
     "luminosityBlocksPerRun": {"type": "uint32", "tracked": false, "value": 2}}},
  "modules": [)";
  if (failAt > 0)
    j << R"({"label": "fussy", "type": "FailAt", "kind": "EDProducer",
             "parameters": {"at": {"type": "uint64", "value": )"
      << failAt << "}}}";
  j << R"(],
  "outputModules": [)";
  // The labels count up as text0, text1 and so on, and error messages checked below quote them.
  // The comma goes in front of every entry but the first, so an empty outs leaves a valid empty
  // array.
  for (std::size_t i = 0; i < outs.size(); ++i)
    j << (i ? ", " : "") << R"({"label": "text)" << i
      << R"(", "type": "TextOutput", "kind": "OutputModule", "parameters": {
     "fileName": {"type": "string", "tracked": false, "value": ")"
      << outs[i] << R"("},
     "secondsToClose": {"type": "double", "tracked": false, "value": )"
      << secondsToClose << R"(}}})";
  j << R"(],
  "paths": [], "endPaths": [],
  "pluginLibraries": ["pellix_test_RuntimeTestModules"],
  "options": {"numberOfThreads": 1}})";
  // The name is fixed, so a second call with the same folder replaces the earlier job.
  auto const path = dir / "job.json";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before its path is handed to a runner.
  std::ofstream(path) << j.str();
  return path;
}

std::filesystem::path writeJob(pellix::test::TempDir const& dir, long long events, std::string const& out,
                               int failAt = 0, double secondsToClose = 0) {
  // The vector is spelled out so that the call goes to the overload above and not back to this
  // one.
  return writeJob(dir, events, std::vector<std::string>{out}, failAt, secondsToClose);
}

TEST(Runner, RunsAJobAndPrintsTheSummary) {
  pellix::test::TempDir dir;
  auto const out = dir / "events.txt";
  auto const job = writeJob(dir, 45, out.string());
  auto const result = runCommand(runner() + " " + job.string() + " --job-report " + (dir / "report.json").string());
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // 45 events at 10 per block fill four blocks and half of a fifth, and five blocks at 2 per run
  // make 3 runs. Event 45 is thus in the first block of run 3, as the last lines of the output
  // show.
  EXPECT_NE(result.out.find("45 events read, 45 accepted, 5 luminosity blocks, 3 runs"), std::string::npos)
      << result.out;
  std::string const text = readFile(out);
  EXPECT_TRUE(text.ends_with("event run: 3 lumi: 1 event: 45\nlumi 3:1\nrun 3\nclosed\n")) << text;
  EXPECT_TRUE(std::filesystem::exists(dir / "report.json"));
}

TEST(Runner, CapsEventsAndGivesTheSameOutputWithSeveralThreads) {
  pellix::test::TempDir dir;
  auto const job = writeJob(dir, 200, (dir / "one.txt").string());
  ASSERT_EQ(runCommand(runner() + " " + job.string() + " -n 150").exitCode, 0);
  std::string text = readFile(job);
  // Only the output's file name changes, so the two runs differ in nothing but that name and the
  // number of threads.
  text.replace(text.find("one.txt"), 7, "two.txt");
  std::ofstream(job) << text;
  auto const result = runCommand(runner() + " " + job.string() + " --events 150 --threads 3");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("150 events read"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("on 3 streams"), std::string::npos) << result.out;
  std::string const one = readFile(dir / "one.txt");
  // Event 150 closes block 15. Runs 1 to 7 take blocks 1 to 14, so it is block 1 of run 8.
  EXPECT_TRUE(one.ends_with("event run: 8 lumi: 1 event: 150\nlumi 8:1\nrun 8\nclosed\n")) << one;
  // A byte-for-byte comparison: with three threads, events and the ends of blocks and runs must
  // still be written in the order of the single-threaded run.
  EXPECT_EQ(readFile(dir / "two.txt"), one);
}

TEST(Runner, AFailureNamesModuleAndEventClosesTheOutputAndExitsNonZero) {
  pellix::test::TempDir dir;
  auto const out = dir / "events.txt";
  auto const job = writeJob(dir, 40, out.string(), 23);
  // The expectations are the same for one and two threads. Event 23 is in the third block of ten,
  // which is block 1 of run 2.
  for (char const* threads : {"1", "2"}) {
    auto const result = runCommand(runner() + " " + job.string() + " -j " + threads);
    EXPECT_EQ(result.exitCode, 1) << threads;
    EXPECT_NE(result.err.find("refusing event 23"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("FailAt/'fussy'"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("run: 2 lumi: 1 event: 23"), std::string::npos) << result.err;
    std::string const text = readFile(out);
    EXPECT_EQ(text.substr(0, 28), "event run: 1 lumi: 1 event: ") << text;
    // The output is closed in an orderly way even though the job failed, and the refused event
    // must not appear in it.
    EXPECT_EQ(text.substr(text.size() - 7), "closed\n") << text;
    EXPECT_EQ(text.find("event: 23"), std::string::npos) << text;
  }
}

TEST(Runner, OptionsListingAndUsageErrors) {
  auto const list = runCommand(runner() + " --list-plugins");
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_NE(list.out.find("EmptySource"), std::string::npos) << list.out;

  auto const describe = runCommand(runner() + " --describe EmptySource");
  EXPECT_EQ(describe.exitCode, 0) << describe.err;
  EXPECT_NE(describe.out.find("eventsPerLuminosityBlock"), std::string::npos) << describe.out;

  // These cover a missing job, missing, zero, too large, negative and non-numeric values, an
  // unknown option, two jobs and an empty output name. Exit code 2 marks a wrong command line. No
  // job.json is created here, so the options have to be judged before the job file is opened.
  for (char const* bad : {"", "job.json -n", "job.json -j 0", "job.json -j 100000", "job.json --events ten",
                          "job.json --frobnicate", "a.json b.json", "job.json --skip-events -3",
                          "job.json --skip-events", "job.json -o", "job.json --output ''"}) {
    auto const result = runCommand(runner() + " " + bad);
    EXPECT_EQ(result.exitCode, 2) << bad;
    EXPECT_NE(result.err.find("usage: pellix-run"), std::string::npos) << bad << ": " << result.err;
  }
  EXPECT_NE(runCommand(runner() + " job.json -j 100000").err.find("option -j needs a number of threads from 1 to 256"),
            std::string::npos);
  // The command line is well formed this time, so the missing file counts as a failure of the job,
  // with exit code 1 instead of 2.
  auto const missing = runCommand(runner() + " /nonexistent/job.json");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("/nonexistent/job.json"), std::string::npos) << missing.err;
}

// The lines of a TextOutput file that record events.
std::string eventLines(std::string const& text) {
  // Lines for blocks, runs and closing are left out, because a job cut into pieces ends blocks and
  // runs at each cut and would differ from the whole job in those lines.
  std::istringstream in(text);
  std::string events;
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("event ")) events += line + "\n";
  return events;
}

TEST(Runner, ChunksOfAJobHoldTheWholeJobsEventsInTheFilesNamedByOutput) {
  pellix::test::TempDir dir;
  auto const job = writeJob(dir, 45, (dir / "whole.txt").string());
  ASSERT_EQ(runCommand(runner() + " " + job.string()).exitCode, 0);
  std::string chunks;
  // Chunk boundaries inside a block (17) and at a run's end (20).
  for (auto const& [skip, count, threads, name] :
       {std::tuple{"0", "17", "1", "a.txt"}, std::tuple{"17", "3", "2", "b.txt"},
        std::tuple{"20", "30", "1", "c.txt"}}) {
    // The chunks cover the events 1 to 17, 18 to 20 and 21 to 45. The last one asks for 30
    // although only 25 are left, which is no error. Each file is named by -o, overriding the
    // whole.txt in the job.
    auto const result = runCommand(runner() + " " + job.string() + " --skip-events " + skip + " -n " + count + " -j " +
                                   threads + " -o " + (dir / name).string());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    chunks += eventLines(readFile(dir / name));
  }
  // The chunks are joined in order, so this catches a lost, repeated or renumbered event at either
  // cut.
  EXPECT_EQ(chunks, eventLines(readFile(dir / "whole.txt")));
  EXPECT_EQ(readFile(dir / "a.txt").substr(0, 29), "event run: 1 lumi: 1 event: 1");
  // Skipping must not restart the numbering: event 18 remains in the second block of run 1. Event
  // 20 ends that block and the run, so the next chunk opens with run 2.
  EXPECT_TRUE(readFile(dir / "b.txt").starts_with("event run: 1 lumi: 2 event: 18\n"));
  EXPECT_TRUE(readFile(dir / "b.txt").ends_with("event: 20\nlumi 1:2\nrun 1\nclosed\n"));
  EXPECT_TRUE(readFile(dir / "c.txt").starts_with("event run: 2 lumi: 1 event: 21\n"));
}

// What planning a job in pieces needs: the events of a range the source
// has and where its blocks start, without running the job.
TEST(Runner, SourceLayoutTellsTheEventsOfARangeAndTheBlockLengthWithoutRunningTheJob) {
  pellix::test::TempDir dir;
  auto const out = dir / "events.txt";
  auto const job = writeJob(dir, 45, out.string());
  // A range is cut to what the source has: after skipping 40 of 45 events, a request for 10 yields
  // 5. The block length does not depend on the range.
  for (auto const& [options, printed] :
       {std::pair{"", R"({"events": 45, "eventsPerLuminosityBlock": 10})"},
        std::pair{"--skip-events 40 -n 10", R"({"events": 5, "eventsPerLuminosityBlock": 10})"},
        std::pair{"-n 20", R"({"events": 20, "eventsPerLuminosityBlock": 10})"}}) {
    auto const result = runCommand(runner() + " " + job.string() + " --source-layout " + options);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Standard output must consist of this one line and nothing else, so that a caller can parse
    // it as JSON.
    EXPECT_EQ(result.out, std::string(printed) + "\n") << options;
  }
  EXPECT_FALSE(std::filesystem::exists(out)) << "nothing runs";
  auto const past = runCommand(runner() + " " + job.string() + " --source-layout --skip-events 46");
  EXPECT_EQ(past.exitCode, 1);
  EXPECT_NE(past.err.find("Cannot skip 46 events"), std::string::npos) << past.err;
}

TEST(Runner, SkippingIntoTheMiddleOfABlockSaysSoInOneLine) {
  pellix::test::TempDir dir;
  auto const job = writeJob(dir, 45, (dir / "events.txt").string());
  const std::string note = "starts inside a luminosity block";
  // Blocks start after every 10 events, so skipping 17 lands inside the second one. The job still
  // succeeds, and the note goes to the error output only.
  auto const inside = runCommand(runner() + " " + job.string() + " --skip-events 17 -n 3");
  EXPECT_EQ(inside.exitCode, 0) << inside.err;
  EXPECT_NE(inside.err.find("pellix-run: --skip-events 17 starts inside a luminosity block (the source starts one "
                            "every 10 events); merging this file with the block's other fragments sums their "
                            "counters and conditions\n"),
            std::string::npos)
      << inside.err;
  // 0 and 20 are multiples of 10, so both start a block and the note must be absent.
  for (char const* skip : {"0", "20"}) {
    auto const atStart = runCommand(runner() + " " + job.string() + " --skip-events " + skip + " -n 3");
    EXPECT_EQ(atStart.exitCode, 0) << atStart.err;
    EXPECT_EQ(atStart.err.find(note), std::string::npos) << skip << ": " << atStart.err;
  }
}

TEST(Runner, SkippingPastTheEndOrNamingAnOutputOfNoneOrManyModulesIsAnError) {
  pellix::test::TempDir dir;
  auto const out = dir / "events.txt";
  auto const past = runCommand(runner() + " " + writeJob(dir, 45, out.string()).string() + " --skip-events 46");
  EXPECT_EQ(past.exitCode, 1);
  EXPECT_NE(past.err.find("Cannot skip 46 events: the source EmptySource/'source' has only 45"), std::string::npos)
      << past.err;
  // The skip is refused before the output is opened, so no empty file is left behind.
  EXPECT_FALSE(std::filesystem::exists(out));

  struct Case {
    std::vector<std::string> outs;
    char const* problem;
  };
  // The -o option replaces the file name of a single output module, so it cannot be applied with
  // none or with two. This is reported as a usage error, with exit code 2.
  for (auto const& c : {Case{{}, "has no output module"},
                        Case{{"x.txt", "y.txt"}, "has 2 output modules ('text0', 'text1'); it needs exactly one"}}) {
    auto const job = writeJob(dir, 5, c.outs);
    auto const result = runCommand(runner() + " " + job.string() + " -o " + out.string());
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("option -o/--output: the job " + job.string() + " " + c.problem), std::string::npos)
        << result.err;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

// Lines of the text output that start with `prefix`.
std::size_t countLines(std::string const& text, std::string const& prefix) {
  std::size_t n = 0;
  // at is the start of a line on each pass. After the last newline, find returns npos and adding 1
  // would wrap to 0 and start over, so the check in the body has to leave the loop first. A last
  // line without a newline is still counted if it has the prefix.
  for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
    if (text.compare(at, prefix.size(), prefix) == 0) ++n;
    if (text.find('\n', at) == std::string::npos) break;
  }
  return n;
}

// exec replaces the shell with the runner, so a signal sent to the background process reaches the
// runner itself and the exit status is the runner's own.
std::string runInBackground(std::filesystem::path const& job, std::string const& arguments = "") {
  return "exec " + runner() + " " + job.string() + " --no-progress " + arguments;
}

TEST(Runner, AStopSignalEndsTheJobCleanlyAndExitsWith128PlusItsNumber) {
  struct Case {
    int signal;
    char const* name;
    char const* threads;
  };
  for (Case const c : {Case{SIGINT, "SIGINT", "1"}, Case{SIGTERM, "SIGTERM", "2"}, Case{SIGHUP, "SIGHUP", "1"}}) {
    SCOPED_TRACE(c.name);
    pellix::test::TempDir dir;
    auto const out = dir / "events.txt";
    // So many events cannot be finished within the test, which makes the signal the only thing
    // that ends the job.
    auto const job = writeJob(dir, 1000000000, out.string());
    pellix::test::BackgroundCommand command(
        runInBackground(job, std::string("-j ") + c.threads + " --job-report " + (dir / "report.json").string()));
    // Waiting for 50 written events makes sure that the signal arrives while events are being
    // processed and not during startup.
    ASSERT_TRUE(pellix::test::waitFor(
        [&] { return std::filesystem::exists(out) && countLines(readFile(out), "event ") >= 50; }));
    command.signal(c.signal);
    auto const status = command.wait();
    EXPECT_EQ(status.exitCode, 128 + c.signal) << status.err;

    std::smatch match;
    std::regex const line(std::string("pellix-run: stopped by ") + c.name + " after ([0-9]+) events");
    ASSERT_TRUE(std::regex_search(status.err, match, line)) << status.err;
    // The runner's own count becomes the reference: the summary and the number of event lines in
    // the file must both agree with it.
    std::size_t const events = std::stoul(match[1]);
    EXPECT_NE(status.out.find(std::to_string(events) + " events read"), std::string::npos) << status.out;
    EXPECT_TRUE(std::filesystem::exists(dir / "report.json"));

    // Every event read was written, then its block and its run ended (and
    // any block or run just begun) and the file closed.
    std::string const text = readFile(out);
    EXPECT_EQ(countLines(text, "event "), events);
    // Rounds up to the block of the last event. For 57 events this is (57 + 9) / 10 = 6, the run
    // is (6 + 1) / 2 = 3, and an even block is the second of its run, so the file must end block
    // 3:2 and run 3.
    std::size_t const lastBlock = (events + 9) / 10;
    std::string const run = std::to_string((lastBlock + 1) / 2);
    std::string const block = std::to_string(lastBlock % 2 == 1 ? 1 : 2);
    std::string const tail = text.substr(text.rfind("event run: "));
    EXPECT_TRUE(tail.ends_with("\nclosed\n")) << tail;
    EXPECT_NE(tail.find("\nlumi " + run + ":" + block + "\n"), std::string::npos) << tail;
    EXPECT_NE(tail.find("\nrun " + run + "\n"), std::string::npos) << tail;
  }
}

TEST(Runner, ASecondStopSignalEndsTheProcessAtOnce) {
  pellix::test::TempDir dir;
  auto const out = dir / "events.txt";
  auto const job = writeJob(dir, 1000000000, out.string(), 0, 30);
  pellix::test::BackgroundCommand command(runInBackground(job));
  ASSERT_TRUE(pellix::test::waitFor([&] { return std::filesystem::exists(out) && !readFile(out).empty(); }));
  command.signal(SIGTERM);
  // Once the run has ended the module takes 30 s to close: stop it there.
  ASSERT_TRUE(pellix::test::waitFor([&] {
    // One snapshot serves both conditions. The search starts before the final newline, so it finds
    // the one ahead of the last line: "lumi 3:1\nrun 3\n" yields "run 3\n". The ends_with test
    // comes first and rules out an empty text, for which size() - 2 would wrap.
    std::string const text = readFile(out);
    return text.ends_with("\n") && countLines(text.substr(text.rfind('\n', text.size() - 2) + 1), "run ") == 1;
  }));
  auto const begin = std::chrono::steady_clock::now();
  command.signal(SIGINT);
  auto const status = command.wait();
  // Closing alone would take 30 seconds, so ending in under 20 shows that the second signal did
  // not wait for it.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(20));
  // The process must die from the signal itself, unlike after a single signal, where it exits
  // normally with 128 plus the number.
  EXPECT_EQ(status.signal, SIGINT) << status.err;
  EXPECT_NE(status.err.find("second stop signal, stopping at once"), std::string::npos) << status.err;
  EXPECT_FALSE(readFile(out).ends_with("closed\n"));
}

// A job file still being evaluated (here, sleeping) is stopped by the first
// signal, with its Python process: nothing had started.
TEST(Runner, AStopSignalWhileTheJobFileIsEvaluatedStopsTheEvaluation) {
  pellix::test::TempDir dir;
  auto const job = dir / "slow_job.py";
  // The script records its process id before it sleeps, so the test can tell that evaluation has
  // begun and which process to look for afterwards.
  std::ofstream(job) << "import os, time\n"
                        "open('"
                     << (dir / "python.pid").string()
                     << "', 'w').write(str(os.getpid()))\n"
                        "time.sleep(60)\n";
  pellix::test::BackgroundCommand command(runInBackground(job));
  // Opening the file creates it before the number is written, so existence alone is not enough:
  // std::stol would throw on an empty text.
  ASSERT_TRUE(pellix::test::waitFor(
      [&] { return std::filesystem::exists(dir / "python.pid") && !readFile(dir / "python.pid").empty(); }));
  auto const python = static_cast<pid_t>(std::stol(readFile(dir / "python.pid")));
  auto const begin = std::chrono::steady_clock::now();
  command.signal(SIGTERM);
  auto const status = command.wait(std::chrono::seconds(30));
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
  EXPECT_EQ(status.exitCode, 128 + SIGTERM) << status.err;
  EXPECT_NE(status.err.find("SIGTERM: the evaluation of the job file " + job.string() + " was stopped"),
            std::string::npos)
      << status.err;
  EXPECT_NE(status.err.find("no event was processed"), std::string::npos) << status.err;
  EXPECT_EQ(status.err.find("not closed"), std::string::npos) << status.err;
  // Signal 0 delivers nothing and only tests whether the process can be signalled. ESRCH means
  // that it no longer exists. errno is read only after kill has failed, as it has no meaning
  // otherwise.
  EXPECT_TRUE(::kill(python, 0) != 0 && errno == ESRCH) << "the job file's Python process " << python << " runs on";
}

TEST(Runner, AJobReportIntoAMissingFolderFailsBeforeTheJobRuns) {
  pellix::test::TempDir dir;
  auto const out = dir / "events.txt";
  auto const job = writeJob(dir, 20, out.string());
  auto const result =
      runCommand(runner() + " " + job.string() + " --job-report " + (dir / "missing/report.json").string());
  EXPECT_EQ(result.exitCode, 2) << result.err;
  EXPECT_NE(result.err.find("option --job-report: the folder " + (dir / "missing").string() + " of " +
                            (dir / "missing/report.json").string() + " does not exist"),
            std::string::npos)
      << result.err;
  // The folder is checked before any event is processed. Otherwise a long job could run to its end
  // and then have nowhere to put its report.
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
