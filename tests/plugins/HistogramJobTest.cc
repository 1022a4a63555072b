// Histograms filled inside a job: the EFT histograms of
// examples/eft_histograms.py on the VBF Higgs fixture (with the stand-in fit
// of TestEventFitProducer), checked against sums worked out from the
// events' own values, read back by rootcheck, identical for any number of
// threads, and the same when the job runs in chunks merged by pellix-submit;
// and those of examples/eft_job.py, filled with EFTFitProducer's fits.
#include "Morvane/EFTHelperUtilities/interface/TH1EFT.h"
#include "Morvane/EFTHelperUtilities/interface/TH2EFT.h"
#include "physics/interface/LHEReader.h"
#include "rootio/interface/TFile.h"
#include "rootio/interface/TTree.h"
#include "rootio/interface/TreeReader.h"
#include "testutil/BackgroundCommand.h"
#include "testutil/Files.h"
#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace fs = std::filesystem;
using pellix::test::runCommand;
using pellix::test::shellQuote;

const fs::path kSource = PELLIX_SOURCE_DIR;
const fs::path kJob = kSource / "tests/plugins/eft_histogram_job.py";
constexpr int kPtBins = 20, kHTBins = 25;
constexpr double kPtMax = 500, kHTMax = 1000;

fs::path vbfFixture() { return pellix::test::fixture("lhe/madgraph-3.5.6-smeftsim-vbfh-eft.lhe.gz"); }

// What one bin should hold: sums over the events that fall in it.
struct ExpectedBin {
  double weights = 0;
  double squaredWeights = 0;
  std::vector<double> fit;        // the events' fit terms, summed
  std::vector<double> magnitude;  // their absolute values, summed

  void add(double w, std::vector<double> const& terms) {
    weights += w;
    squaredWeights += w * w;
    fit.resize(terms.size());
    magnitude.resize(terms.size());
    for (std::size_t k = 0; k < terms.size(); ++k) {
      fit[k] += terms[k];
      magnitude[k] += std::fabs(terms[k]);
    }
  }
};

// An event's fit terms, from its position in Events, weight and number.
using EventFit = std::function<std::vector<double>(std::size_t entry, double weight, std::uint64_t event)>;

// TestEventFitProducer's fit: w (1 + a c)^2 with a = (event mod 5) / 10.
std::vector<double> standInFit(std::size_t, double w, std::uint64_t event) {
  double const a = static_cast<double>(event % 5) / 10;
  return {w, 2 * a * w, a * a * w};
}

int binOf(double value, int bins, double max) {
  if (value < 0) return 0;
  if (value >= max) return bins + 1;
  return 1 + static_cast<int>(value / (max / bins));
}

// The expected higgsPt and higgsPtVsHT bins (ROOT's global numbering), from
// the values the job wrote into Events and the weights of the LHE file.
struct Expected {
  std::vector<ExpectedBin> pt = std::vector<ExpectedBin>(kPtBins + 2);
  std::vector<ExpectedBin> ptVsHT = std::vector<ExpectedBin>((kPtBins + 2) * (kHTBins + 2));
};

Expected expectedFrom(fs::path const& file, EventFit const& fitOf = standInFit) {
  TFile f(file.c_str());
  rootio::TreeReader events(f, "Events");
  auto const pt = events.arrays<float>("LHEPart_pt");
  auto const pdgId = events.arrays<std::int32_t>("LHEPart_pdgId");
  auto const status = events.arrays<std::int32_t>("LHEPart_status");
  auto const ht = events.values<float>("LHE_HT");
  auto const number = events.values<std::uint64_t>("event");
  lhef::LHEReader lhe(vbfFixture().string());
  Expected out;
  for (std::size_t e = 0; e < pt.size(); ++e) {
    auto const record = lhe.next();
    EXPECT_TRUE(record.has_value());
    double const w = record->hepeup().XWGTUP;
    for (std::size_t i = 0; i < pt[e].size(); ++i) {
      if (pdgId[e][i] != 25 || status[e][i] != 1) continue;
      int const x = binOf(pt[e][i], kPtBins, kPtMax);
      auto const terms = fitOf(e, w, number[e]);
      out.pt[x].add(w, terms);
      out.ptVsHT[x + (kPtBins + 2) * binOf(ht[e], kHTBins, kHTMax)].add(w, terms);
    }
  }
  return out;
}

void expectNear(double actual, double expected, std::string const& what) {
  EXPECT_NEAR(actual, expected, 1e-12 * std::max(1.0, std::fabs(expected))) << what;
}

// A bin's fit against the sum of its events' fits (no terms when empty),
// each term within `relative` of the summed magnitudes of its events' terms.
void expectFit(WCFit const& fit, ExpectedBin const& want, std::string const& where, double relative = 1e-12) {
  auto const terms = fit.coefficients();
  if (want.weights == 0 && terms.empty()) return;
  ASSERT_EQ(terms.size(), want.fit.size()) << where;
  for (std::size_t k = 0; k < terms.size(); ++k)
    EXPECT_NEAR(terms[k], want.fit[k], relative * std::max(1.0, want.magnitude[k])) << where << " fit term " << k;
}

// Every bin of one histogram against another's: contents, errors, fits.
template <class H>
void expectSameHistogram(H& actual, H& expected, std::string const& name) {
  ASSERT_EQ(actual.GetNcells(), expected.GetNcells()) << name;
  ASSERT_EQ(actual.binFits.size(), expected.binFits.size()) << name;
  for (int bin = 0; bin < expected.GetNcells(); ++bin) {
    std::string const where = name + " bin " + std::to_string(bin);
    expectNear(actual.GetBinContent(bin), expected.GetBinContent(bin), where);
    expectNear(actual.GetBinError(bin), expected.GetBinError(bin), where + " error");
    auto const want = expected.GetBinFit(bin).coefficients();
    auto const got = actual.GetBinFit(bin).coefficients();
    ASSERT_EQ(got.size(), want.size()) << where;
    for (std::size_t k = 0; k < want.size(); ++k) expectNear(got[k], want[k], where + " fit term " + std::to_string(k));
  }
}

// The three histograms of `actual` against those of `expected`.
void expectSameHistograms(fs::path const& actual, fs::path const& expected) {
  TFile want(expected.c_str());
  TFile got(actual.c_str());
  for (char const* name : {"eft/higgsPt", "eft/HT"}) {
    std::unique_ptr<TH1EFT> w(want.Get<TH1EFT>(name));
    std::unique_ptr<TH1EFT> g(got.Get<TH1EFT>(name));
    ASSERT_NE(w, nullptr) << name << " in " << expected;
    ASSERT_NE(g, nullptr) << name << " in " << actual;
    expectSameHistogram(*g, *w, name);
  }
  std::unique_ptr<TH2EFT> w(want.Get<TH2EFT>("eft/higgsPtVsHT"));
  std::unique_ptr<TH2EFT> g(got.Get<TH2EFT>("eft/higgsPtVsHT"));
  ASSERT_NE(w, nullptr) << expected;
  ASSERT_NE(g, nullptr) << actual;
  expectSameHistogram(*g, *w, "eft/higgsPtVsHT");
}

class HistogramJob : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (pellix::test::sharedDir().empty()) return;
    dir_ = std::make_unique<pellix::test::TempDir>("pellix-histogram-job");
    result_ = pellix::test::runPellixJob(dir_->path(), kJob, "-o one.root -- " + shellQuote(vbfFixture().string()));
  }
  static void TearDownTestSuite() { dir_.reset(); }

  // Histograms read back belong to the test, not to their file.
  void SetUp() override {
    TH1::AddDirectory(false);
    PELLIX_REQUIRE_SHARED();
    ASSERT_EQ(result_.exitCode, 0) << result_.out << result_.err;
  }

  void TearDown() override { TH1::AddDirectory(true); }

  static fs::path oneRun() { return dir_->path() / "one.root"; }

  static std::unique_ptr<pellix::test::TempDir> dir_;
  static pellix::test::CommandResult result_;
};
std::unique_ptr<pellix::test::TempDir> HistogramJob::dir_;
pellix::test::CommandResult HistogramJob::result_;

TEST_F(HistogramJob, BinsHoldTheSumsOfTheirEvents) {
  Expected const expected = expectedFrom(oneRun());
  TFile file(oneRun().c_str());
  std::unique_ptr<TH1EFT> h(file.Get<TH1EFT>("eft/higgsPt"));
  ASSERT_NE(h, nullptr);
  double filled = 0;
  for (int bin = 0; bin <= kPtBins + 1; ++bin) {
    std::string const where = "higgsPt bin " + std::to_string(bin);
    ExpectedBin const& want = expected.pt[bin];
    filled += want.weights;
    expectNear(h->GetBinContent(bin), want.weights, where);
    expectNear(h->GetBinError(bin), std::sqrt(want.squaredWeights), where + " error");
    expectFit(h->GetBinFit(bin), want, where);
  }
  EXPECT_NE(filled, 0);
  // At the SM point each bin's error is that of its summed weights, to the
  // precision of the fits' error terms (stored as floats).
  h->Scale(WCPoint({{"ctest", 0.0}}));
  for (int bin = 1; bin <= kPtBins; ++bin) {
    double const want = std::sqrt(expected.pt[bin].squaredWeights);
    EXPECT_NEAR(h->GetBinError(bin), want, 1e-6 * want) << "higgsPt error at the SM point, bin " << bin;
  }

  std::unique_ptr<TH2EFT> h2(file.Get<TH2EFT>("eft/higgsPtVsHT"));
  ASSERT_NE(h2, nullptr);
  for (std::size_t cell = 0; cell < expected.ptVsHT.size(); ++cell) {
    std::string const where = "higgsPtVsHT cell " + std::to_string(cell);
    expectNear(h2->GetBinContent(static_cast<int>(cell)), expected.ptVsHT[cell].weights, where);
    expectFit(h2->GetBinFit(static_cast<int>(cell)), expected.ptVsHT[cell], where);
  }
}

TEST_F(HistogramJob, RootcheckReadsTheHistogramsInTheirDirectory) {
  PELLIX_REQUIRE_ROOTCHECK();
  Expected const expected = expectedFrom(oneRun());
  auto const dir = pellix::test::rootcheckKey(oneRun(), "eft");
  ASSERT_TRUE(dir.contains("keys")) << dir.dump();
  std::vector<std::string> names;
  for (auto const& key : dir["keys"]) names.push_back(key["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"higgsPt", "HT", "higgsPtVsHT"}));
  auto const* h2 = pellix::test::findKey(dir, "higgsPtVsHT");
  ASSERT_NE(h2, nullptr);
  ASSERT_TRUE(h2->contains("contents")) << h2->dump().substr(0, 2000);
  auto const& contents = (*h2)["contents"];
  ASSERT_EQ(contents.size(), expected.ptVsHT.size());
  for (std::size_t cell = 0; cell < contents.size(); ++cell)
    expectNear(contents[cell].get<double>(), expected.ptVsHT[cell].weights,
               "rootcheck higgsPtVsHT cell " + std::to_string(cell));
}

TEST_F(HistogramJob, AnyNumberOfThreadsWritesTheSameBytes) {
  for (int threads : {2, 4}) {
    // The file's name is inside it: the same name, in a folder of its own.
    fs::path const dir = dir_->path() / ("j" + std::to_string(threads));
    fs::create_directory(dir);
    auto const run = pellix::test::runPellixJob(
        dir, kJob, "-j " + std::to_string(threads) + " -o one.root -- " + shellQuote(vbfFixture().string()));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(pellix::test::readFile(dir / "one.root") == pellix::test::readFile(oneRun())) << threads;
  }
}

TEST_F(HistogramJob, ChunksMergedGiveTheHistogramsOfOneRun) {
  pellix::test::TempDir work("pellix-histogram-chunks");
  auto const submit = runCommand(
      "cd " + shellQuote(work.path().string()) + " && PELLIX_REPRODUCIBLE=1 " +
      shellQuote((pellix::test::binaryDir() / "bin" / "pellix-submit").string()) + " " + shellQuote(kJob.string()) +
      " --events 400 --chunks 3 --engine local -o merged.root -- " + shellQuote(vbfFixture().string()));
  ASSERT_EQ(submit.exitCode, 0) << submit.out << submit.err;
  expectSameHistograms(work.path() / "merged.root", oneRun());
}

TEST_F(HistogramJob, AJobKeepingOnlyTheFillsWritesTheHistogramsAndTheEventNumbers) {
  fs::path const dir = dir_->path() / "histograms-only";
  fs::create_directory(dir);
  auto const run =
      pellix::test::runPellixJob(dir, kJob, "-o one.root -- --histograms-only " + shellQuote(vbfFixture().string()));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  expectSameHistograms(dir / "one.root", oneRun());
  TFile file((dir / "one.root").c_str());
  rootio::TreeReader events(file, "Events");
  EXPECT_EQ(events.values<std::uint64_t>("event").size(), 400u);
  std::unique_ptr<TTree> tree(file.Get<TTree>("Events"));
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->GetNbranches(), 3);  // run, luminosityBlock, event
}

// Without a fit the same fills make TH1D and TH2D: the contents and errors
// of the EFT histograms' base part.
TEST_F(HistogramJob, WithoutAFitTheHistogramsArePlain) {
  fs::path const dir = dir_->path() / "plain";
  fs::create_directory(dir);
  auto const run = pellix::test::runPellixJob(dir, kJob, "-o one.root -- --plain " + shellQuote(vbfFixture().string()));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  TFile eft(oneRun().c_str());
  TFile plain((dir / "one.root").c_str());
  for (char const* name : {"eft/higgsPt", "eft/HT", "eft/higgsPtVsHT"}) {
    std::unique_ptr<TH1> want(eft.Get<TH1>(name));
    std::unique_ptr<TH1> got(plain.Get<TH1>(name));
    ASSERT_NE(want, nullptr) << name;
    ASSERT_NE(got, nullptr) << name;
    EXPECT_EQ(got->ClassName(), std::string(std::string(name) == "eft/higgsPtVsHT" ? "TH2D" : "TH1D"));
    ASSERT_EQ(got->GetNcells(), want->GetNcells()) << name;
    for (int bin = 0; bin < want->GetNcells(); ++bin) {
      EXPECT_EQ(got->GetBinContent(bin), want->GetBinContent(bin)) << name << " bin " << bin;
      EXPECT_EQ(got->GetBinError(bin), want->GetBinError(bin)) << name << " bin " << bin;
    }
  }
}

// Stopped by SIGTERM while it reads many copies of the fixture, the job
// writes the histograms of exactly the events it wrote: those of a clean
// run over that many events.
TEST_F(HistogramJob, AStopSignalLeavesTheHistogramsOfTheEventsWritten) {
  fs::path const dir = dir_->path() / "stopped";
  fs::create_directory(dir);
  std::string inputs;
  for (int i = 0; i < 1000; ++i) inputs += " " + shellQuote(vbfFixture().string());
  pellix::test::BackgroundCommand job("cd " + shellQuote(dir.string()) + " && PELLIX_REPRODUCIBLE=1 exec " +
                                      shellQuote((pellix::test::binaryDir() / "bin" / "pellix-run").string()) +
                                      " --no-progress " + shellQuote(kJob.string()) + " -o out.root --" + inputs);
  // Once the output file is open, and a moment later, with events in flight.
  ASSERT_TRUE(pellix::test::waitFor([&] { return !fs::is_empty(dir); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  job.signal(SIGTERM);
  auto const status = job.wait();
  ASSERT_EQ(status.exitCode, 128 + SIGTERM) << status.err;
  std::smatch written;
  ASSERT_TRUE(std::regex_search(status.err, written, std::regex("([0-9]+) events written to out.root"))) << status.err;
  std::string const events = written[1];
  ASSERT_NE(events, "0");

  fs::path const cleanDir = dir / "clean";
  fs::create_directory(cleanDir);
  auto const clean = pellix::test::runPellixJob(cleanDir, kJob, "-n " + events + " -o out.root --" + inputs);
  ASSERT_EQ(clean.exitCode, 0) << clean.err;
  expectSameHistograms(dir / "out.root", cleanDir / "out.root");
}

TEST_F(HistogramJob, PellixLsListsTheDirectoryAndPrintsTheFits) {
  auto const ls = shellQuote((pellix::test::binaryDir() / "bin" / "pellix-ls").string());
  auto const listing = runCommand(ls + " " + shellQuote(oneRun().string()));
  ASSERT_EQ(listing.exitCode, 0) << listing.err;
  for (char const* name : {"eft", "higgsPt", "HT", "higgsPtVsHT", "TH1EFT", "TH2EFT"})
    EXPECT_NE(listing.out.find(name), std::string::npos) << name << " in\n" << listing.out;
  auto const values = runCommand(ls + " " + shellQuote(oneRun().string()) + " --values eft/higgsPt");
  ASSERT_EQ(values.exitCode, 0) << values.err;
  EXPECT_NE(values.out.find("ctest"), std::string::npos) << values.out;
}

// examples/eft_job.py on the VBF fixture: the bins of eft/higgsPt hold the
// sums of the weights and of the fits (EFTFitProducer's, as stored in the
// table EFTFit, to float precision) of the events in them, and their errors
// at the SM point are those of the summed weights.
TEST(EftExampleJob, HiggsPtBinsHoldTheSumsOfTheirEventsWeightsAndFits) {
  PELLIX_REQUIRE_SHARED();
  TH1::AddDirectory(false);
  pellix::test::TempDir dir;
  auto const run = pellix::test::runPellixJob(dir.path(), kSource / "examples/eft_job.py",
                                              "-- " + shellQuote(vbfFixture().string()) + " vbf.root");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  fs::path const file = dir.path() / "vbf.root";
  std::vector<std::vector<double>> stored;
  {
    TFile f(file.c_str());
    for (auto const& terms : rootio::TreeReader(f, "Events").arrays<float>("EFTFit_coefficient"))
      stored.emplace_back(terms.begin(), terms.end());
  }
  Expected const expected =
      expectedFrom(file, [&](std::size_t entry, double, std::uint64_t) { return stored.at(entry); });

  TFile f(file.c_str());
  std::unique_ptr<TH1EFT> h(f.Get<TH1EFT>("eft/higgsPt"));
  ASSERT_NE(h, nullptr);
  WCPoint::StrengthMap sm;
  for (std::string const& name : h->GetSumFit().names())
    if (name != "sm") sm[name] = 0;
  EXPECT_EQ(sm.size(), 5u);
  for (int bin = 0; bin <= kPtBins + 1; ++bin) {
    std::string const where = "higgsPt bin " + std::to_string(bin);
    expectNear(h->GetBinContent(bin), expected.pt[bin].weights, where);
    expectFit(h->GetBinFit(bin), expected.pt[bin], where, 1e-6);
  }
  h->Scale(WCPoint(sm));
  for (int bin = 1; bin <= kPtBins; ++bin) {
    double const want = std::sqrt(expected.pt[bin].squaredWeights);
    EXPECT_NEAR(h->GetBinError(bin), want, 1e-6 * want) << "higgsPt error at the SM point, bin " << bin;
  }
  TH1::AddDirectory(true);
}

}  // namespace
