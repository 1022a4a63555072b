// examples/hepmc_job.py end to end through pellix-run on the real generator
// files of the shared fixtures (plain and gzip-compressed) and on a damaged
// one, each output read back with rootcheck and compared with values taken
// from the files' lines.
#include "HepMCTruthCheck.h"
#include "testutil/Files.h"
#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using pellix::test::readFile;
using pellix::test::rootcheckKey;

fs::path const kSource = PELLIX_SOURCE_DIR;

pellix::test::CommandResult runHepMCJob(fs::path const& dir, std::string const& arguments,
                                        std::string const& options = "") {
  return pellix::test::runPellixJob(dir, kSource / "examples/hepmc_job.py", options + " -- " + arguments);
}

// A fixture file as one word of the job's arguments.
std::string fixtureArgument(std::string const& name) {
  return pellix::test::shellQuote(pellix::test::fixture("hepmc/" + name).string());
}

// The Events tree the job writes to `output` in `dir`, run with `arguments`.
json runAndRead(fs::path const& dir, std::string const& arguments, std::string const& output,
                std::string const& options = "") {
  auto const run = runHepMCJob(dir, arguments, options);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return rootcheckKey(dir / output, "Events");
}

// Particle lines after each event line of a HepMC file's text.
std::vector<int> particleLines(std::string const& text) {
  std::vector<int> counts;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("E "))
      counts.push_back(0);
    else if (line.starts_with("P "))
      ++counts.back();
  }
  return counts;
}

std::string branchTitle(json const& events, std::string const& name) {
  for (auto const& b : events["branches"])
    if (b["name"] == name) return b["title"];
  return "(no branch " + name + ")";
}

std::size_t branchesStartingWith(json const& events, std::string const& prefix) {
  return static_cast<std::size_t>(
      std::count_if(events["branches"].begin(), events["branches"].end(),
                    [&](json const& b) { return b["name"].get<std::string>().starts_with(prefix); }));
}

void expectClose(json const& value, double expected, double relative, std::string const& what) {
  EXPECT_NEAR(value.get<double>(), expected, relative * std::max(1.0, std::abs(expected))) << what;
}

// Every fixture: one row per event with every particle, its file number,
// and one weight column per weight; the truth tables as the vertex links
// give them (hadron decays, status 3 and 21-29 hard processes, Z -> tau tau).
TEST(HepMCJob, WritesEveryRealGeneratorFile) {
  PELLIX_REQUIRE_SHARED();
  PELLIX_REQUIRE_ROOTCHECK();
  pellix::test::TempDir dir;
  struct Fixture {
    char const* file;
    char const* output;
    std::size_t weightColumns;
  };
  Fixture const fixtures[] = {
      {"pp-6ev-146weights.hepmc2", "pp-6ev-146weights.root", 146},
      {"gg-9ev-v2.06.hepmc2", "gg-9ev-v2.06.root", 1},
      {"pp-10ev-v3.03.hepmc3", "pp-10ev-v3.03.root", 1},
      {"pythia-ee-Z-100ev.hepmc3", "pythia-ee-Z-100ev.root", 1},
      {"pythia-ee-Z-1000ev.hepmc2", "pythia-ee-Z-1000ev.root", 1},
  };
  for (auto const& f : fixtures) {
    SCOPED_TRACE(f.file);
    fs::path const input = pellix::test::fixture(std::string("hepmc/") + f.file);
    json const events = runAndRead(dir.path(), fixtureArgument(f.file), f.output);
    std::vector<int> const particles = particleLines(readFile(input));
    ASSERT_EQ(events["entries"], particles.size());
    json const& v = events["values"];
    EXPECT_EQ(v["nGenPart"], json(particles));
    EXPECT_EQ(branchesStartingWith(events, "GenWeight_"), f.weightColumns);
    for (auto const& pt : v["GenJet_pt"])
      for (auto const& jet : pt) EXPECT_GT(jet.get<double>(), 10);
    for (auto const& pt : v["GenJetAK8_pt"])
      for (auto const& jet : pt) EXPECT_GT(jet.get<double>(), 100);
    pellix::test::expectTruthTablesMatchTheRecord(events, input);
    if (std::string(f.file).starts_with("pp-6ev")) {  // hadron decays and leptons: the check sees both
      std::size_t nonPrompt = 0, dressed = 0;
      for (auto const& flags : v["GenPart_statusFlags"])
        for (auto const& bits : flags) nonPrompt += (bits.get<int>() & 1) == 0;
      for (auto const& n : v["nGenDressedLepton"]) dressed += n.get<std::size_t>();
      EXPECT_GT(nonPrompt, 0u);
      EXPECT_GT(dressed, 0u);
    }
  }
}

// Values worked out from the files' lines.
TEST(HepMCJob, ParticlesJetsAndWeightsByHand) {
  PELLIX_REQUIRE_SHARED();
  PELLIX_REQUIRE_ROOTCHECK();
  pellix::test::TempDir dir;

  // e+ e- -> Z -> tau- tau+, taus stable: each tau is a jet of its own,
  // flagged; the photons along the beams have no pT.
  json const z = runAndRead(dir.path(), fixtureArgument("pythia-ee-Z-100ev.hepmc3"), "pythia-ee-Z-100ev.root");
  json const& zv = z["values"];
  EXPECT_EQ(zv["event"][0], 0);
  EXPECT_EQ(zv["event"][99], 99);
  EXPECT_EQ(zv["GenPart_pdgId"][0], json({11, 11, 22, -11, -11, 22, 11, -11, 23, 23, 15, -15}));
  EXPECT_EQ(zv["GenPart_status"][0], json({4, 61, 1, 4, 61, 1, 21, 21, 22, 62, 1, 1}));
  expectClose(zv["GenPart_pt"][0][10], 35.3713330, 1e-3, "tau- pt");
  EXPECT_EQ(zv["GenWeight_0"][0], 1);
  EXPECT_EQ(branchTitle(z, "GenWeight_0"), "weight 0: 0");  // the file names its weight "0"
  ASSERT_EQ(zv["nGenJet"][0], 2);
  EXPECT_EQ(zv["GenJet_hasTauAnc"][0], json({true, true}));
  // Both taus have pT 35.3713; by eta: the tau- (-0.755117, phi -2.293272)
  // and the tau+ (0.752533, phi 0.848321), each of mass 1.77682.
  std::vector<std::size_t> order = {0, 1};
  if (zv["GenJet_eta"][0][0].get<double>() > zv["GenJet_eta"][0][1].get<double>()) std::swap(order[0], order[1]);
  double const eta[] = {-0.7551172653, 0.7525327912}, phi[] = {-2.2932721517, 0.8483205019};
  for (std::size_t k = 0; k < 2; ++k) {
    expectClose(zv["GenJet_pt"][0][order[k]], 35.3713330, 1e-3, "jet pt");
    expectClose(zv["GenJet_eta"][0][order[k]], eta[k], 1e-3, "jet eta");
    expectClose(zv["GenJet_phi"][0][order[k]], phi[k], 1e-3, "jet phi");
    expectClose(zv["GenJet_mass"][0][order[k]], 1.77682, 1e-3, "jet mass");
  }

  // pp at parton level, event 1: the leading jets are the positron (P 28)
  // and a gluon (P 25), each alone within R = 0.4.
  json const partons = runAndRead(dir.path(), fixtureArgument("pp-10ev-v3.03.hepmc3"), "pp-10ev-v3.03.root");
  json const& ppv = partons["values"];
  EXPECT_EQ(ppv["event"][0], 1);
  expectClose(ppv["GenJet_pt"][0][0], 61.9275867, 1e-3, "positron jet pt");
  expectClose(ppv["GenJet_eta"][0][0], -0.3863868, 1e-3, "positron jet eta");
  expectClose(ppv["GenJet_phi"][0][0], -2.7084421, 1e-3, "positron jet phi");
  expectClose(ppv["GenJet_pt"][0][1], 55.8943443, 1e-3, "gluon jet pt");
  expectClose(ppv["GenJet_eta"][0][1], 0.9227358, 1e-3, "gluon jet eta");
  EXPECT_EQ(ppv["GenJet_hasTauAnc"][0][0], false);

  // 146 weights: named columns where the name can be one, the full name in
  // the doc.
  json const weights = runAndRead(dir.path(), fixtureArgument("pp-6ev-146weights.hepmc2"), "pp-6ev-146weights.root");
  json const& wv = weights["values"];
  EXPECT_EQ(wv["GenWeight_MEWeight"][0].get<double>(), static_cast<double>(6.416462771749e-11f));
  EXPECT_EQ(wv["GenWeight_1"][0].get<double>(), static_cast<double>(3.202340985341e+02f));
  EXPECT_EQ(branchTitle(weights, "GenWeight_1"), "weight 1: MUR0.5_MUF1_PDF261000");
  EXPECT_EQ(branchTitle(weights, "GenWeight_3"), "weight 3: MUR1_MUF1_PDF13000 absolutely nasty( weight name  ");
  EXPECT_EQ(branchTitle(weights, "GenWeight_MUR1_MUF1_PDF261000"), "weight 5: MUR1_MUF1_PDF261000");
}

// A gzip-compressed copy gives the same tables; a second argument names the
// output.
TEST(HepMCJob, ReadsCompressedFilesAndNamesTheOutput) {
  PELLIX_REQUIRE_SHARED();
  PELLIX_REQUIRE_ROOTCHECK();
  pellix::test::TempDir dir;
  pellix::test::writeGzip(dir / "ee.hepmc2.gz", readFile(pellix::test::fixture("hepmc/pythia-ee-Z-1000ev.hepmc2")));

  json const a = runAndRead(dir.path(), "ee.hepmc2.gz", "ee.root");
  json const b = runAndRead(dir.path(), fixtureArgument("pythia-ee-Z-1000ev.hepmc2") + " custom.root", "custom.root");
  EXPECT_FALSE(fs::exists(dir / "pythia-ee-Z-1000ev.root"));
  EXPECT_EQ(a["entries"], 1000);
  EXPECT_EQ(a["values"], b["values"]);
}

// Two threads cluster and write the same tables as one.
TEST(HepMCJob, TwoThreadsWriteTheSameTables) {
  PELLIX_REQUIRE_SHARED();
  PELLIX_REQUIRE_ROOTCHECK();
  pellix::test::TempDir dir;
  std::string const input = fixtureArgument("gg-9ev-v2.06.hepmc2");
  json const a = runAndRead(dir.path(), input + " one.root", "one.root", "-j 1");
  json const b = runAndRead(dir.path(), input + " two.root", "two.root", "-j 2");
  EXPECT_EQ(a["entries"], 9);
  EXPECT_EQ(a["values"], b["values"]);
}

// A damaged fourth event: the job fails naming the file and line, and the
// three events before it are in the file, on one stream or several (where
// the events after it are read, and one of them may fail too).
TEST(HepMCJob, MalformedFileKeepsTheEventsBeforeTheDamage) {
  PELLIX_REQUIRE_SHARED();
  PELLIX_REQUIRE_ROOTCHECK();
  pellix::test::TempDir dir;
  // Event 4 with a particle line no parser takes; event 6 with an event
  // line no reader takes.
  std::istringstream in(readFile(pellix::test::fixture("hepmc/pythia-ee-Z-100ev.hepmc3")));
  std::string text, alsoLater, line;
  int events = 0, badLine = 0;
  for (int n = 1; std::getline(in, line); ++n) {
    if (line.starts_with("E ")) ++events;
    std::string later = line;
    if (events == 4 && badLine == 0 && line.starts_with("P 11 ")) {
      std::size_t px = 0;  // after "P id parent pdgId "
      for (int field = 0; field < 4; ++field) px = line.find(' ', px) + 1;
      line.replace(px, line.find(' ', px) - px, "2x0");
      later = line;
      badLine = n;
    }
    if (events == 6 && line.starts_with("E ")) later = "E x";
    text += line + "\n";
    alsoLater += later + "\n";
  }
  ASSERT_GT(badLine, 0);
  std::ofstream(dir / "broken.hepmc3") << text;
  std::ofstream(dir / "later.hepmc3") << alsoLater;

  for (char const* file : {"broken.hepmc3", "later.hepmc3"})
    for (char const* threads : {"-j 1", "-j 4"}) {
      SCOPED_TRACE(std::string(file) + " " + threads);
      fs::remove(dir / "broken.root");
      fs::remove(dir / "later.root");
      auto const run = runHepMCJob(dir.path(), file, threads);
      EXPECT_NE(run.exitCode, 0);
      EXPECT_NE(run.err.find(std::string(file) + ", line " + std::to_string(badLine) + ": '2x0' is not a number"),
                std::string::npos)
          << run.err;
      std::string const output = std::string(file).substr(0, std::string(file).find('.')) + ".root";
      json const kept = rootcheckKey(dir / output, "Events");
      EXPECT_EQ(kept["entries"], 3);
      EXPECT_EQ(kept["values"]["event"], json({0, 1, 2}));
    }
}

// A file cut exactly between two events: the job fails, saying the file is
// truncated after how many events, and those events are in the output.
TEST(HepMCJob, FileCutBetweenEventsKeepsItsEvents) {
  PELLIX_REQUIRE_SHARED();
  PELLIX_REQUIRE_ROOTCHECK();
  pellix::test::TempDir dir;
  std::string const text = readFile(pellix::test::fixture("hepmc/pythia-ee-Z-100ev.hepmc3"));
  std::size_t cut = 0;
  for (int events = 0; events <= 50; ++events) cut = text.find("\nE ", cut) + 1;
  std::ofstream(dir / "cut.hepmc3") << text.substr(0, cut);

  for (char const* threads : {"-j 1", "-j 4"}) {
    SCOPED_TRACE(threads);
    fs::remove(dir / "cut.root");
    auto const run = runHepMCJob(dir.path(), "cut.hepmc3", threads);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.err.find("cut.hepmc3, line "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("the file ends after 50 events without its 'HepMC::Asciiv3-END_EVENT_LISTING' line: it is "
                           "truncated"),
              std::string::npos)
        << run.err;
    json const kept = rootcheckKey(dir / "cut.root", "Events");
    EXPECT_EQ(kept["entries"], 50);
    EXPECT_EQ(kept["values"]["event"][49], 49);
  }
}

TEST(HepMCJob, WithoutInputFileTheJobSaysHowToRunIt) {
  pellix::test::TempDir dir;
  auto const run = runHepMCJob(dir.path(), "");
  EXPECT_NE(run.exitCode, 0);
  EXPECT_NE(run.err.find("usage: pellix-run examples/hepmc_job.py -- INPUT.hepmc[.gz] [OUTPUT.root]"),
            std::string::npos)
      << run.err;
}

}  // namespace
