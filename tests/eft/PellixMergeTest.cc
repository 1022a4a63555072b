// pellix-merge: histograms merged by name (EFT histograms with their fits),
// other objects copied from the first input, warnings for mismatched
// objects, errors for unreadable inputs.
#include "Morvane/EFTHelperUtilities/interface/TH1EFT.h"
#include "Morvane/EFTHelperUtilities/interface/TH2EFT.h"

#include "EftTestFits.h"
#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

#include "rootio/interface/TFile.h"
#include "rootio/interface/TH1D.h"
#include "rootio/interface/TObjString.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

using namespace eft_test;
using pellix::test::binaryDir;
using pellix::test::findKey;
using pellix::test::runCommand;
using pellix::test::runRootcheck;
using pellix::test::TempDir;
namespace fs = std::filesystem;

namespace {

std::string mergeCommand(fs::path const& out, std::vector<fs::path> const& inputs) {
  std::string command = (binaryDir() / "bin" / "pellix-merge").string() + " '" + out.string() + "'";
  for (auto const& in : inputs) command += " '" + in.string() + "'";
  return command;
}

// Events with weights and fit coefficients that are multiples of 1/8, so
// that sums are exact in any order and merged files compare bit for bit.
struct Event {
  double x, y, z, w;
  WCFit fit;
};

Event event(int i) {
  return {static_cast<double>((i * 7) % 23) - 1.5, static_cast<double>((i * 5) % 7) - 0.5, 0.5 * ((i * 3) % 7) - 0.25,
          0.125 * (1 + i % 5), eventFit(0.125 * (i % 9), 0.25 * (i % 4) - 0.5, 0.125 * (i % 3))};
}

// Writes the histograms of events [from, to) into path; `note` is a string
// object that only the first input's copy should reach the output.
void writeFile(fs::path const& path, int from, int to, char const* note) {
  TFile file(path.c_str(), "RECREATE");
  TH1EFT h("h_eft", "one-dimensional", 20, 0., 20.);
  TH2EFT h2("h2_eft", "two-dimensional", 4, 0., 4., 3, 0., 3.);
  TH1D plain("h_plain", "plain", 10, 0., 20.);
  TH1D nested("h_nested", "in a directory", 5, 0., 5.);
  for (int i = from; i < to; ++i) {
    const Event e = event(i);
    h.Fill(e.x, e.w, e.fit);
    h2.Fill(e.y, e.z, e.w, e.fit);
    plain.Fill(e.x, e.w);
    nested.Fill(e.y, e.w);
  }
  for (TH1* hist : std::initializer_list<TH1*>{&h, &h2, &plain, &nested}) hist->SetDirectory(nullptr);
  file.WriteTObject(&h);
  file.WriteTObject(&h2);
  file.WriteTObject(&plain);
  TObjString text(note);
  file.WriteTObject(&text, "note");
  file.mkdir("sub")->WriteTObject(&nested);
  file.Close();
}

template <class T>
std::unique_ptr<T> read(TFile& file, char const* name) {
  std::unique_ptr<T> object(file.Get<T>(name));
  EXPECT_NE(object, nullptr) << name << " in " << file.GetPath();
  return object;
}

class PellixMerge : public testing::Test {
protected:
  void SetUp() override { TH1::AddDirectory(false); }
  // Every ROOT file a test wrote, inputs and outputs, must read in rootcheck.
  void TearDown() override {
    TH1::AddDirectory(true);
    std::string why;
    if (!pellix::test::rootcheckAvailable(&why)) return;  // the tests that need it say so
    for (auto const& entry : fs::directory_iterator(dir_.path())) {
      if (entry.path().filename() == "text.root") continue;  // not a ROOT file on purpose
      auto const check = runRootcheck(entry.path(), {});
      EXPECT_EQ(check.exitCode, 0) << entry.path() << ": " << check.err;
    }
  }
  TempDir dir_;
};

}  // namespace

TEST_F(PellixMerge, TwoHalvesGiveTheWholeSample) {
  writeFile(dir_ / "first.root", 0, 300, "first");
  writeFile(dir_ / "second.root", 300, 600, "second");
  writeFile(dir_ / "all.root", 0, 600, "all");
  auto const merged = dir_ / "merged.root";
  auto const result = runCommand(mergeCommand(merged, {dir_ / "first.root", dir_ / "second.root"}));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");

  TFile all((dir_ / "all.root").c_str(), "READ");
  TFile out(merged.c_str(), "READ");
  auto h = read<TH1EFT>(out, "h_eft");
  auto hAll = read<TH1EFT>(all, "h_eft");
  expectSameCells(*h, *hAll);
  expectSameFits(*h, *hAll);
  auto h2 = read<TH2EFT>(out, "h2_eft");
  auto h2All = read<TH2EFT>(all, "h2_eft");
  expectSameCells(*h2, *h2All);
  expectSameFits(*h2, *h2All);
  expectSameCells(*read<TH1D>(out, "h_plain"), *read<TH1D>(all, "h_plain"));
  expectSameCells(*read<TH1D>(out, "sub/h_nested"), *read<TH1D>(all, "sub/h_nested"));
  EXPECT_STREQ(read<TObjString>(out, "note")->GetName(), "first");

  PELLIX_REQUIRE_ROOTCHECK();
  auto const check = runRootcheck(merged);
  ASSERT_EQ(check.exitCode, 0) << check.err;
  auto const* key = findKey(check.json, "h_eft");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ((*key)["class"], "TH1EFT");
  EXPECT_EQ((*key)["entries"], 600);
  EXPECT_NE(findKey(check.json, "h2_eft"), nullptr);
  EXPECT_NE(findKey(check.json, "note"), nullptr);
}

TEST_F(PellixMerge, MismatchedObjectsAreWarnedAboutAndTakenFromTheFirstInput) {
  writeFile(dir_ / "first.root", 0, 100, "first");
  {
    // h_eft with other bins, h_plain of another class.
    TFile file((dir_ / "odd.root").c_str(), "RECREATE");
    TH1EFT h("h_eft", "other bins", 10, 0., 20.);
    h.Fill(1., 1., eventFit(1.));
    TH1EFT notPlain("h_plain", "an EFT histogram", 10, 0., 20.);
    file.WriteTObject(&h);
    file.WriteTObject(&notPlain);
  }
  auto const merged = dir_ / "merged.root";
  auto const result = runCommand(mergeCommand(merged, {dir_ / "first.root", dir_ / "odd.root"}));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("[WARNING] Skipping histogram with different # of fits\n"), std::string::npos)
      << result.out;
  EXPECT_NE(result.err.find("pellix-merge: warning: h_eft could not be merged; taken from"), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("pellix-merge: warning: h_plain skipped in " + (dir_ / "odd.root").string() +
                            ": a TH1EFT, not a TH1D"),
            std::string::npos)
      << result.err;

  TFile first((dir_ / "first.root").c_str(), "READ");
  TFile out(merged.c_str(), "READ");
  auto h = read<TH1EFT>(out, "h_eft");
  auto hFirst = read<TH1EFT>(first, "h_eft");
  expectSameCells(*h, *hFirst);
  expectSameFits(*h, *hFirst);
  expectSameCells(*read<TH1D>(out, "h_plain"), *read<TH1D>(first, "h_plain"));
}

TEST_F(PellixMerge, UnreadableInputsAndBadUsageAreErrors) {
  writeFile(dir_ / "first.root", 0, 10, "first");
  { std::ofstream(dir_ / "text.root") << "not a ROOT file\n"; }
  struct Case {
    fs::path output;
    std::vector<fs::path> inputs;
    std::string message;
  };
  const Case cases[] = {
      {dir_ / "merged.root", {dir_ / "first.root", dir_ / "text.root"}, (dir_ / "text.root").string()},
      {dir_ / "merged.root", {dir_ / "first.root", dir_ / "missing.root"}, (dir_ / "missing.root").string()},
      {dir_ / "first.root", {dir_ / "first.root"}, "also an input"},
  };
  for (auto const& c : cases) {
    auto const result = runCommand(mergeCommand(c.output, c.inputs));
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << c.message << " not in: " << result.err;
  }
  EXPECT_FALSE(fs::exists(dir_ / "merged.root")) << "no output after a failed open";
  TFile first((dir_ / "first.root").c_str(), "READ");
  EXPECT_NE(read<TH1EFT>(first, "h_eft"), nullptr) << "an input named as output stays intact";
  auto const usage = runCommand((binaryDir() / "bin" / "pellix-merge").string() + " only-output.root");
  EXPECT_EQ(usage.exitCode, 2);
  EXPECT_NE(usage.err.find("an input file IN is missing"), std::string::npos) << usage.err;
  EXPECT_NE(usage.err.find("usage: pellix-merge [options] OUT IN..."), std::string::npos);
}
