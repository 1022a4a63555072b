// pellix-merge: histograms merged by name (EFT histograms with their fits),
// other objects copied from the first input, errors for histograms that do
// not match and for unreadable inputs.
#include "Morvane/EFTHelperUtilities/interface/TH1EFT.h"
#include "Morvane/EFTHelperUtilities/interface/TH2EFT.h"

#include "EftTestFits.h"
#include "Morvane/EFTHelperUtilities/interface/QuadraticFitBuilder.h"
#include "testutil/Files.h"
#include "testutil/Rootcheck.h"
#include "testutil/TempDir.h"

#include "rootio/interface/TFile.h"
#include "rootio/interface/TH1D.h"
#include "rootio/interface/TKey.h"
#include "rootio/interface/TObjString.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// The output comes first and the inputs follow in the given order, which matters because the first
// input supplies the objects that are not merged. The quotes keep a path with spaces in one
// argument.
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

// The event depends on i alone, so files for [0, 300) and [300, 600) together hold exactly the
// events of [0, 600). Event 4, for example, has x = 28 % 23 - 1.5 = 3.5, y = 5.5, z = 2.25 and w =
// 0.625. Here y lies beyond the last edge of h2_eft; other events fall below the axes, so the
// outer cells are merged as well.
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
  // These histograms live on the stack, so no directory may own them when the file closes. The
  // list type is spelled out because the pointers have different types and none could be deduced.
  for (TH1* hist : std::initializer_list<TH1*>{&h, &h2, &plain, &nested}) hist->SetDirectory(nullptr);
  file.WriteTObject(&h);
  file.WriteTObject(&h2);
  file.WriteTObject(&plain);
  TObjString text(note);
  file.WriteTObject(&text, "note");
  // The subdirectory makes the merge descend below the top level; the tests read this one back as
  // "sub/h_nested".
  file.mkdir("sub")->WriteTObject(&nested);
  file.Close();
}

// The caller owns the result, which relies on the fixture having switched off AddDirectory. A
// missing object is reported with EXPECT because the fatal ASSERT forms need a function returning
// void.
template <class T>
std::unique_ptr<T> read(TFile& file, char const* name) {
  std::unique_ptr<T> object(file.Get<T>(name));
  EXPECT_NE(object, nullptr) << name << " in " << file.GetPath();
  return object;
}

// Switches off directory ownership around each test, so that objects read from a file belong to
// the unique_ptrs returned by read.
class PellixMerge : public testing::Test {
protected:
  void SetUp() override { TH1::AddDirectory(false); }
  // Every ROOT file a test wrote, inputs and outputs, must read in rootcheck.
  void TearDown() override {
    // The global switch is restored before the early return below, so it is reset even where
    // rootcheck cannot run. dir_ is a member and outlives this call, so its files can still be
    // listed.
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
  // Mismatches are reported as warnings with exit code 0, so the exit code alone would not show
  // that a histogram was left out.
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
  // The inputs carry different notes, so the text tells which one was copied.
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

// Histograms sum only bin for bin and fit term for fit term: anything else
// (other bins, another class, fits in other factors, another number of terms,
// a record that does not read) fails the merge in one line naming the
// histogram and both files, and nothing is written.
TEST_F(PellixMerge, HistogramsThatDoNotMatchFailTheMergeAndNothingIsWritten) {
  writeFile(dir_ / "first.root", 0, 100, "first");
  auto const first = (dir_ / "first.root").string();
  // One histogram named as in first.root, written alone into its own file.
  auto writeOdd = [&](std::string const& file, auto const& fill) {
    TFile out((dir_ / file).c_str(), "RECREATE");
    fill(out);
    return (dir_ / file).string();
  };
  static const QuadraticFitBuilder otherFactor({"c2"});
  static const QuadraticFitBuilder fiveFactors({"c1", "c2", "c3", "c4", "c5"});
  static const QuadraticFitBuilder sixFactors({"c1", "c2", "c3", "c4", "c5", "c6"});
  auto fitOf = [](QuadraticFitBuilder const& builder, std::size_t terms) {
    return builder.eventFit(std::vector<double>(terms, 0.5));
  };
  // The damaged record: one bit of h_eft's compressed bytes flipped.
  auto const damaged = (dir_ / "damaged.root").string();
  writeFile(damaged, 100, 200, "damaged");
  {
    TFile file(damaged.c_str(), "READ");
    TKey const* key = file.GetKey("h_eft");
    ASSERT_NE(key, nullptr);
    std::string bytes = pellix::test::readFile(damaged);
    bytes[static_cast<std::size_t>(key->GetSeekKey() + key->GetKeylen() + (key->GetNbytes() - key->GetKeylen()) / 2)] ^=
        0x10;
    std::ofstream(damaged, std::ios::binary) << bytes;
  }
  struct Case {
    std::string input;
    std::string message;
  };
  const Case cases[] = {
      {writeOdd("bins.root",
                [](TFile& out) {
                  TH1EFT h("h_eft", "other bins", 10, 0., 20.);
                  h.Fill(1., 1., eventFit(1.));
                  out.WriteTObject(&h);
                }),
       "x axis: 20 bins in [0, 20] against 10 bins in [0, 20]"},
      {writeOdd("class.root",
                [](TFile& out) {
                  TH1EFT notPlain("h_plain", "an EFT histogram", 10, 0., 20.);
                  out.WriteTObject(&notPlain);
                }),
       "a TH1D against a TH1EFT"},
      {writeOdd("factor.root",
                [&](TFile& out) {
                  TH1EFT h("h_eft", "fits in c2", 20, 0., 20.);
                  h.Fill(1., 1., fitOf(otherFactor, 3));
                  out.WriteTObject(&h);
                }),
       "fits in the factors (sm, c1) against (sm, c2)"},
      {damaged, "cannot be read"},
  };
  auto const merged = dir_ / "merged.root";
  for (Case const& c : cases) {
    SCOPED_TRACE(c.input);
    auto const result = runCommand(mergeCommand(merged, {dir_ / "first.root", c.input}));
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(c.input), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.out.find("[ERROR]"), std::string::npos) << result.out;
    EXPECT_FALSE(fs::exists(merged));
    EXPECT_FALSE(fs::exists(merged.string() + ".partial"));
  }
  fs::remove(damaged);  // not readable on purpose

  // 21 terms (five factors) against 28 (six): neither sum nor 50 lines of [ERROR].
  auto const five = writeOdd("five.root", [&](TFile& out) {
    TH1EFT h("h_eft", "five factors", 20, 0., 20.);
    h.Fill(1., 1., fitOf(fiveFactors, 21));
    out.WriteTObject(&h);
  });
  auto const six = writeOdd("six.root", [&](TFile& out) {
    TH1EFT h("h_eft", "six factors", 20, 0., 20.);
    for (int i = 0; i < 50; ++i) h.Fill(i % 20 + 0.5, 1., fitOf(sixFactors, 28));
    out.WriteTObject(&h);
  });
  auto const result = runCommand(mergeCommand(merged, {five, six}));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "pellix-merge: h_eft: " + five + " and " + six +
                            " cannot be summed: fits in the factors (sm, c1, c2, c3, c4, c5) against (sm, c1, c2, c3, "
                            "c4, c5, c6); nothing written\n");
  EXPECT_EQ(result.out, "");
  EXPECT_FALSE(fs::exists(merged));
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
