// The generator counters of the Runs tree (examples/lhe_job.py and
// hepmc_job.py through pellix-run): each is the sum over the events of what
// the Events tree holds, and a run done in chunks and merged by pellix-merge
// has the counters of the run done at once. All read back with rootcheck.
#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using pellix::test::rootcheckKey;
using pellix::test::shellQuote;

fs::path const kSource = PELLIX_SOURCE_DIR;

struct Sample {
  char const* job;
  char const* fixture;
  long long events;
  std::vector<long long> chunks;  // events per chunk, in order
  char const* weights;            // the weights table whose columns the vector counter sums
  char const* columnSums;         // that counter
  char const* nominal;            // the Events branch of the nominal weight
};

Sample const kSamples[] = {
    {"lhe_job.py",
     "lhe/madgraph-3.5.6-smeftsim-vbfh-eft.lhe.gz",
     400,
     {150, 150, 100},
     "LHEWeight",
     "LHEWeightSumw",
     "LHEWeight_originalXWGTUP"},
    {"hepmc_job.py",
     "hepmc/pp-6ev-146weights.hepmc2",
     6,
     {2, 3, 1},
     "GenWeight",
     "GenWeightSumw",
     "GenWeight_MEWeight"},
};

json runJob(fs::path const& dir, Sample const& s, std::string const& output, std::string const& options = "") {
  auto const run = pellix::test::runPellixJob(
      dir, kSource / "examples" / s.job,
      options + " -- " + shellQuote(pellix::test::fixture(s.fixture).string()) + " " + output);
  EXPECT_EQ(run.exitCode, 0) << s.job << ": " << run.err;
  return rootcheckKey(dir / output, "Runs");
}

double sumOf(json const& values) {
  double sum = 0;
  for (auto const& v : values) sum += v.get<double>();
  return sum;
}

void expectNear(double actual, double expected, double relative, std::string const& what) {
  EXPECT_NEAR(actual, expected, relative * std::abs(expected)) << what;
}

TEST(GenCounters, SumTheEventsWeights) {
  PELLIX_REQUIRE_ROOTCHECK();
  for (Sample const& s : kSamples) {
    pellix::test::TempDir dir;
    json const runs = runJob(dir.path(), s, "whole.root");
    json const& v = runs["values"];
    ASSERT_EQ(v["genEventCount"], json::array({s.events})) << s.job;
    json const events = rootcheckKey(dir.path() / "whole.root", "Events");
    // The Events tree keeps weights as floats: the counters sum the doubles.
    expectNear(v["genEventSumw"][0], sumOf(events["values"][s.nominal]), 1e-6, std::string(s.job) + " sumw");
    double sumw2 = 0;
    for (auto const& w : events["values"][s.nominal]) sumw2 += w.get<double>() * w.get<double>();
    expectNear(v["genEventSumw2"][0], sumw2, 1e-6, std::string(s.job) + " sumw2");
    // One sum per weight column, in the table's column order.
    std::vector<std::string> columns;
    for (auto const& b : events["branches"]) {
      std::string const name = b["name"];
      if (name.starts_with(std::string(s.weights) + "_") && name != "LHEWeight_originalXWGTUP") columns.push_back(name);
    }
    json const& sums = v[s.columnSums][0];
    ASSERT_EQ(sums.size(), columns.size()) << s.job;
    for (std::size_t i = 0; i < columns.size(); ++i)
      expectNear(sums[i], sumOf(events["values"][columns[i]]), 1e-6, std::string(s.job) + " " + columns[i]);
  }
}

TEST(GenCounters, LesHouchesInitAndNormalisation) {
  PELLIX_REQUIRE_ROOTCHECK();
  pellix::test::TempDir dir;
  json const v = runJob(dir.path(), kSamples[0], "vbf.root")["values"];
  // The file's <init>: 3.343019e+00 8.537726e-03, and event_norm = average.
  expectNear(v["LHEInitXSECUPSum"][0][0].get<double>() / 400, 3.343019, 1e-12, "XSECUP");
  expectNear(v["LHEInitXERRUPSum"][0][0].get<double>() / 400, 8.537726e-03, 1e-12, "XERRUP");
  EXPECT_EQ(v["LHEEventNormAverage"][0], 400);
  EXPECT_EQ(v["LHEEventNormSum"][0], 0);
  // Its first weight is the SM point, the events' own weight.
  expectNear(v["LHEWeightSumw"][0][0], v["genEventSumw"][0], 1e-12, "SM weight");
  // The doc names the columns, so that a reader maps sums to points.
  json const runs = rootcheckKey(dir.path() / "vbf.root", "Runs", {});
  for (auto const& b : runs["branches"])
    if (b["name"] == "LHEWeightSumw")
      EXPECT_NE(b["title"].get<std::string>().find("in column order: SM cHB_0p1 cHB_0p2"), std::string::npos)
          << b["title"];
}

TEST(GenCounters, ChunksMergedEqualTheWholeRun) {
  PELLIX_REQUIRE_ROOTCHECK();
  for (Sample const& s : kSamples) {
    pellix::test::TempDir dir;
    json const whole = runJob(dir.path(), s, "whole.root")["values"];
    std::string merge = (pellix::test::binaryDir() / "bin" / "pellix-merge").string() + " " +
                        shellQuote((dir.path() / "merged.root").string());
    long long skip = 0;
    for (std::size_t i = 0; i < s.chunks.size(); ++i) {
      std::string const name = "chunk" + std::to_string(i) + ".root";
      runJob(dir.path(), s, name, "--skip-events " + std::to_string(skip) + " -n " + std::to_string(s.chunks[i]));
      skip += s.chunks[i];
      merge += " " + shellQuote((dir.path() / name).string());
    }
    auto const merged = pellix::test::runCommand(merge);
    ASSERT_EQ(merged.exitCode, 0) << merged.err;
    json const sum = rootcheckKey(dir.path() / "merged.root", "Runs")["values"];
    ASSERT_EQ(sum.size(), whole.size()) << s.job << ": " << sum.dump();
    for (auto const& [name, values] : whole.items()) {
      ASSERT_TRUE(sum.contains(name)) << s.job << ": " << name;
      json const& merged = sum[name];
      if (values[0].is_number_integer()) {
        EXPECT_EQ(merged, values) << s.job << ": " << name;
        continue;
      }
      // Doubles: the same sum in another order.
      json const a = values[0].is_array() ? values[0] : values;
      json const b = merged[0].is_array() ? merged[0] : merged;
      ASSERT_EQ(a.size(), b.size()) << s.job << ": " << name;
      for (std::size_t i = 0; i < a.size(); ++i)
        expectNear(b[i], a[i], 1e-12, std::string(s.job) + ": " + name + "[" + std::to_string(i) + "]");
    }
  }
}

}  // namespace
