// The pellix-run program: options, summary, plug-in loading, identical
// output whatever the thread count, and failures.

#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using pellix::test::runCommand;

std::string runner() { return (pellix::test::binaryDir() / "bin" / "pellix-run").string(); }

std::string readFile(std::filesystem::path const& path) {
  std::string text(std::filesystem::file_size(path), '\0');
  std::ifstream(path, std::ios::binary).read(text.data(), static_cast<std::streamsize>(text.size()));
  return text;
}

// A JSON job: EmptySource with `events` events (10 per block, 2 blocks per
// run), a TextOutput into each of `outs` and, when failAt > 0, a FailAt module.
std::filesystem::path writeJob(pellix::test::TempDir const& dir, int events, std::vector<std::string> const& outs,
                               int failAt = 0) {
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
  for (std::size_t i = 0; i < outs.size(); ++i)
    j << (i ? ", " : "") << R"({"label": "text)" << i << R"(", "type": "TextOutput", "kind": "OutputModule", "parameters": {
     "fileName": {"type": "string", "tracked": false, "value": ")"
      << outs[i] << R"("}}})";
  j << R"(],
  "paths": [], "endPaths": [],
  "pluginLibraries": ["pellix_test_RuntimeTestModules"],
  "options": {"numberOfThreads": 1}})";
  auto const path = dir / "job.json";
  std::ofstream(path) << j.str();
  return path;
}

std::filesystem::path writeJob(pellix::test::TempDir const& dir, int events, std::string const& out, int failAt = 0) {
  return writeJob(dir, events, std::vector<std::string>{out}, failAt);
}

TEST(Runner, RunsAJobAndPrintsTheSummary) {
  pellix::test::TempDir dir;
  auto const out = dir / "events.txt";
  auto const job = writeJob(dir, 45, out.string());
  auto const result = runCommand(runner() + " " + job.string() + " --job-report " + (dir / "report.json").string());
  ASSERT_EQ(result.exitCode, 0) << result.err;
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
  text.replace(text.find("one.txt"), 7, "two.txt");
  std::ofstream(job) << text;
  auto const result = runCommand(runner() + " " + job.string() + " --events 150 --threads 3");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("150 events read"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("on 3 streams"), std::string::npos) << result.out;
  std::string const one = readFile(dir / "one.txt");
  EXPECT_TRUE(one.ends_with("event run: 8 lumi: 1 event: 150\nlumi 8:1\nrun 8\nclosed\n")) << one;
  EXPECT_EQ(readFile(dir / "two.txt"), one);
}

TEST(Runner, AFailureNamesModuleAndEventClosesTheOutputAndExitsNonZero) {
  pellix::test::TempDir dir;
  auto const out = dir / "events.txt";
  auto const job = writeJob(dir, 40, out.string(), 23);
  for (char const* threads : {"1", "2"}) {
    auto const result = runCommand(runner() + " " + job.string() + " -j " + threads);
    EXPECT_EQ(result.exitCode, 1) << threads;
    EXPECT_NE(result.err.find("refusing event 23"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("FailAt/'fussy'"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("run: 2 lumi: 1 event: 23"), std::string::npos) << result.err;
    std::string const text = readFile(out);
    EXPECT_EQ(text.substr(0, 28), "event run: 1 lumi: 1 event: ") << text;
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

  for (char const* bad : {"", "job.json -n", "job.json -j 0", "job.json --events ten", "job.json --frobnicate",
                          "a.json b.json", "job.json --skip-events -3", "job.json --skip-events", "job.json -o",
                          "job.json --output ''"}) {
    auto const result = runCommand(runner() + " " + bad);
    EXPECT_EQ(result.exitCode, 2) << bad;
    EXPECT_NE(result.err.find("usage: pellix-run"), std::string::npos) << bad << ": " << result.err;
  }
  auto const missing = runCommand(runner() + " /nonexistent/job.json");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("/nonexistent/job.json"), std::string::npos) << missing.err;
}

// The lines of a TextOutput file that record events.
std::string eventLines(std::string const& text) {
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
       {std::tuple{"0", "17", "1", "a.txt"}, std::tuple{"17", "3", "2", "b.txt"}, std::tuple{"20", "30", "1", "c.txt"}}) {
    auto const result = runCommand(runner() + " " + job.string() + " --skip-events " + skip + " -n " + count + " -j " +
                                   threads + " -o " + (dir / name).string());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    chunks += eventLines(readFile(dir / name));
  }
  EXPECT_EQ(chunks, eventLines(readFile(dir / "whole.txt")));
  EXPECT_EQ(readFile(dir / "a.txt").substr(0, 29), "event run: 1 lumi: 1 event: 1");
  EXPECT_TRUE(readFile(dir / "b.txt").starts_with("event run: 1 lumi: 2 event: 18\n"));
  EXPECT_TRUE(readFile(dir / "b.txt").ends_with("event: 20\nlumi 1:2\nrun 1\nclosed\n"));
  EXPECT_TRUE(readFile(dir / "c.txt").starts_with("event run: 2 lumi: 1 event: 21\n"));
}

TEST(Runner, SkippingPastTheEndOrNamingAnOutputOfNoneOrManyModulesIsAnError) {
  pellix::test::TempDir dir;
  auto const out = dir / "events.txt";
  auto const past = runCommand(runner() + " " + writeJob(dir, 45, out.string()).string() + " --skip-events 46");
  EXPECT_EQ(past.exitCode, 1);
  EXPECT_NE(past.err.find("Cannot skip 46 events: the source EmptySource/'source' has only 45"), std::string::npos)
      << past.err;
  EXPECT_FALSE(std::filesystem::exists(out));

  struct Case {
    std::vector<std::string> outs;
    char const* problem;
  };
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

}  // namespace
