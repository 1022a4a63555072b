// In-memory behaviour of TAxis, TH1D and TH2D, checked against values worked
// out by hand with ROOT's rules.

#include "HistExampleValues.h"
#include "rootio/interface/RootIOError.h"
#include "rootio/interface/TAxis.h"
#include "rootio/interface/TH1D.h"
#include "rootio/interface/TH2D.h"
#include "rootio/interface/TList.h"
#include "rootio/interface/TObjString.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// Keeps new histograms out of any directory for as long as it lives, so the tests own what they
// create.
struct NoDirectory {
  NoDirectory() { TH1::AddDirectory(false); }
  ~NoDirectory() { TH1::AddDirectory(true); }
};

class HistSemantics : public ::testing::Test {
  // gtest builds a fresh fixture for each test, so the flag is off before the body starts and on
  // again after the body's local histograms are gone.
  NoDirectory noDirectory_;
};

// One value per cell, underflow and overflow included. In 2-D, x runs fastest, which is the order
// the expected tables use.
std::vector<double> contents(const TH1& h) {
  std::vector<double> out;
  for (int bin = 0; bin < h.GetNcells(); ++bin) out.push_back(h.GetBinContent(bin));
  return out;
}

// Goes through GetBinError, so it compares errors the same way whether they come from squared
// weights or from the contents.
std::vector<double> errors(const TH1& h) {
  std::vector<double> out;
  for (int bin = 0; bin < h.GetNcells(); ++bin) out.push_back(h.GetBinError(bin));
  return out;
}

// A copy of the sums taken at construction; later changes to the histogram do not show in it.
struct Stats {
  double s[TH1::kNstat] = {0};
  explicit Stats(const TH1& h) { h.GetStats(s); }
};

// --- axes ------------------------------------------------------------------

TEST_F(HistSemantics, FindFixBinPutsUpperEdgeAndNaNInOverflow) {
  // Bins include their lower edge and exclude their upper one. On the fixed axis 0 is therefore in
  // bin 1 and 10 in cell 11. NaN compares false with every edge and is expected in the overflow.
  double const edges[] = {0, 1, 3, 6};
  const TAxis fixed(10, 0, 10);
  const TAxis variable(3, edges);
  double const nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    TAxis const* axis;
    double x;
    int bin;
  } cases[] = {
      {&fixed, -1, 0},      {&fixed, 0, 1},    {&fixed, 0.999, 1},   {&fixed, 9.5, 10}, {&fixed, 10, 11},
      {&fixed, 12, 11},     {&fixed, nan, 11}, {&variable, -0.1, 0}, {&variable, 0, 1}, {&variable, 1, 2},
      {&variable, 2.99, 2}, {&variable, 3, 3}, {&variable, 5.99, 3}, {&variable, 6, 4}, {&variable, nan, 4},
  };
  for (auto const& c : cases) EXPECT_EQ(c.axis->FindFixBin(c.x), c.bin) << "x = " << c.x;
}

TEST_F(HistSemantics, BinGeometryOfFixedAndVariableAxes) {
  double const edges[] = {0, 1, 3, 6};
  // Four bins of width 1 from -2: bin 1 covers -2 to -1 with its centre at -1.5, and bin 4 covers
  // 1 to 2.
  const TAxis fixed(4, -2, 2);
  const TAxis variable(3, edges);
  EXPECT_DOUBLE_EQ(fixed.GetBinCenter(1), -1.5);
  EXPECT_DOUBLE_EQ(fixed.GetBinLowEdge(4), 1);
  EXPECT_DOUBLE_EQ(fixed.GetBinUpEdge(4), 2);
  EXPECT_DOUBLE_EQ(fixed.GetBinWidth(2), 1);
  EXPECT_DOUBLE_EQ(fixed.GetBinCenter(0), -2.5);  // under/overflow continue the grid
  EXPECT_DOUBLE_EQ(variable.GetBinCenter(2), 2);
  EXPECT_DOUBLE_EQ(variable.GetBinLowEdge(3), 3);
  EXPECT_DOUBLE_EQ(variable.GetBinUpEdge(3), 6);
  EXPECT_DOUBLE_EQ(variable.GetBinWidth(3), 3);
  // Outside the regular bins a variable axis uses its average width (6 / 3).
  EXPECT_DOUBLE_EQ(variable.GetBinLowEdge(0), -2);
  // Cell 4 starts at the last edge, 6, and takes the average width 2, so its centre is 7.
  EXPECT_DOUBLE_EQ(variable.GetBinCenter(4), 7);
  EXPECT_DOUBLE_EQ(variable.GetXmin(), 0);
  EXPECT_DOUBLE_EQ(variable.GetXmax(), 6);
}

TEST_F(HistSemantics, TitleSplitsIntoAxisTitles) {
  TH1D h("h", "main;x title;y title", 2, 0, 1);
  EXPECT_STREQ(h.GetTitle(), "main");
  EXPECT_STREQ(h.GetXaxis()->GetTitle(), "x title");
  EXPECT_STREQ(h.GetYaxis()->GetTitle(), "y title");
  EXPECT_STREQ(h.GetXaxis()->GetName(), "xaxis");
  // The # escapes the semicolon, which then stays in the title instead of starting an axis title.
  h.SetTitle("a#;b");
  EXPECT_STREQ(h.GetTitle(), "a;b");
}

// --- filling -----------------------------------------------------------------

// The fills of the write_hist example (values worked out in HistExampleValues.h).
TEST_F(HistSemantics, WeightedFillsKeepContentsSumw2AndStatistics) {
  namespace expected = write_hist_expected;
  TH1D h1("h1", "one dimension;x;entries", 10, 0, 10);
  h1.Sumw2();
  // x runs from -1 to 10.5 in steps of 0.5, so both the underflow and the overflow receive fills.
  for (int k = 0; k < 24; ++k) h1.Fill(0.5 * k - 1.0, 1 + k % 4);
  EXPECT_EQ(contents(h1), expected::h1Contents);
  EXPECT_EQ(h1.GetSumw2(), expected::h1Sumw2);
  // Bin 1 takes k = 2 and 3 with the weights 3 and 4: √(9 + 16) = 5.
  EXPECT_DOUBLE_EQ(h1.GetBinError(1), 5);
  EXPECT_EQ(h1.GetEntries(), expected::h1Entries);
  Stats st(h1);
  // Equality is exact because every x is a multiple of 0.5 and every weight a small integer, so no
  // sum is rounded.
  EXPECT_EQ(std::vector<double>(st.s, st.s + 4), expected::h1Stats);
  EXPECT_DOUBLE_EQ(h1.Integral(), 50);
}

TEST_F(HistSemantics, FirstWeightOtherThanOneSwitchesSumw2On) {
  TH1D h("h", "", 4, 0, 4);
  h.Fill(0.5);
  // An explicit weight of 1 is the same as none and must not create the squared weights.
  h.Fill(0.5, 1.0);
  EXPECT_EQ(h.GetSumw2N(), 0);
  h.Fill(1.5, 3.0);
  // One value for each of the 4 bins plus underflow and overflow.
  ASSERT_EQ(h.GetSumw2N(), 6);
  // The earlier unit-weight fills are carried over as their counts.
  EXPECT_DOUBLE_EQ(h.GetBinError(1), std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(h.GetBinError(2), 3);
}

TEST_F(HistSemantics, ErrorsWithoutSumw2AreSqrtOfContent) {
  TH1D h("h", "", 3, 0, 3);
  for (double x : {0.5, 0.5, 0.5, 0.5, 1.5}) h.Fill(x);
  EXPECT_EQ(h.GetSumw2N(), 0);
  EXPECT_DOUBLE_EQ(h.GetBinError(1), 2);
  EXPECT_DOUBLE_EQ(h.GetBinError(-5), 0);  // clamped to the underflow
  // Setting one error stores squared errors for every bin, from the contents.
  h.SetBinError(2, 0.25);
  EXPECT_EQ(h.GetSumw2N(), 5);
  EXPECT_DOUBLE_EQ(h.GetBinError(1), 2);
  EXPECT_DOUBLE_EQ(h.GetBinError(2), 0.25);
}

TEST_F(HistSemantics, SetBinContentCountsAnEntryAndRecomputesStatistics) {
  TH1D h("h", "", 4, 0, 4);
  h.Fill(0.3);
  h.Fill(2.7);
  // The fills summed to 0.3 + 2.7 = 3 in x. Setting a bin makes those sums invalid, since no x is
  // known for the new content.
  h.SetBinContent(2, 3);
  EXPECT_EQ(h.GetEntries(), 3);
  // Sums now come from the bins at their centres: 1 at 0.5, 3 at 1.5, 1 at 2.5.
  Stats st(h);
  EXPECT_DOUBLE_EQ(st.s[0], 5);
  EXPECT_DOUBLE_EQ(st.s[2], 0.5 + 4.5 + 2.5);
  EXPECT_DOUBLE_EQ(h.GetMean(), 7.5 / 5);
  h.SetBinContent(99, 1);  // out of range: still an entry, no content
  EXPECT_EQ(h.GetEntries(), 4);
  EXPECT_DOUBLE_EQ(h.Integral(0, 5), 5);
}

// --- 2-D ---------------------------------------------------------------------

TEST_F(HistSemantics, TwoDimensionalFillsOnVariableXAxis) {
  namespace expected = write_hist_expected;
  double const xedges[] = {0, 1, 3, 6};
  TH2D h2("h2", "two dimensions", 3, xedges, 2, 0, 2);
  // Thirty fills; i = 9 gives x = 6.3, past the last edge, so three of them enter the cells but
  // not the sums.
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 3; ++j) h2.Fill(0.7 * i, 0.9 * j, 0.5);
  ASSERT_EQ(h2.GetNcells(), 20);
  EXPECT_EQ(contents(h2), expected::h2Contents());
  EXPECT_EQ(h2.GetSumw2(), expected::h2Sumw2());
  // Cell (3, 1) takes i = 5 to 8 with j = 0 and 1, which is 8 fills of squared weight 0.25.
  EXPECT_DOUBLE_EQ(h2.GetBinError(3, 1), std::sqrt(8 * 0.25));
  EXPECT_EQ(h2.GetEntries(), expected::h2Entries);
  Stats st(h2);
  // 0.7 and 0.9 have no exact binary form, so the accumulated sums are compared with a tolerance.
  for (int i = 0; i < 7; ++i) EXPECT_NEAR(st.s[i], expected::h2Stats[i], 1e-11) << i;
  EXPECT_DOUBLE_EQ(h2.Integral(), 13.5);
  // Each content is multiplied by its cell's area. The y bins have width 1, so the rows can be
  // added first: 3, 4.5 and 6 for x widths 1, 2 and 3, in total 30.
  EXPECT_DOUBLE_EQ(h2.Integral("width"), 1 * 1 * 3 + 2 * 4.5 + 3 * 6);
}

TEST_F(HistSemantics, TwoDimensionalBinNumbering) {
  TH2D h("h", "", 3, 0, 3, 2, 0, 2);
  // A row has 3 + 2 cells, so the number is binx + 5 * biny, here 1 + 5.
  EXPECT_EQ(h.GetBin(1, 1), 6);
  EXPECT_EQ(h.GetBin(-3, 9), 15);  // clamped to (0, 3)
  EXPECT_EQ(h.FindFixBin(0.5, 0.5), 6);
  EXPECT_EQ(h.FindFixBin(3, 2), 19);  // both upper edges: the last cell
  EXPECT_EQ(h.FindFixBin(-1, -1), 0);
  // x alone is not a 2-D fill: refused without change.
  testing::internal::CaptureStderr();
  EXPECT_EQ(h.Fill(0.5), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Error in <TH2D::Fill>: Invalid signature - do nothing"),
            std::string::npos);
  EXPECT_EQ(h.GetEntries(), 0);
  // Fill returns the cell it used: 1 + 5 * 2 = 11, the same cell the next line reads.
  EXPECT_EQ(h.Fill(0.5, 1.5), 11);
  EXPECT_EQ(h.GetBinContent(2 * 5 + 1), 1);
}

// --- arithmetic ----------------------------------------------------------------

TEST_F(HistSemantics, AddSumsContentsErrorsEntriesAndStatistics) {
  TH1D a("a", "", 3, 0, 3), b("b", "", 3, 0, 3);
  a.Fill(0.5);
  a.Fill(1.5);
  b.Fill(1.5, 2);
  b.Fill(2.5, 2);
  b.Fill(7);  // overflow
  ASSERT_TRUE(a.Add(&b, 0.5));
  // Bin 2 becomes 1 + 0.5 * 2 = 2, and the overflow takes half of the fill at 7.
  EXPECT_EQ(contents(a), (std::vector<double>{0, 1, 2, 1, 0.5}));
  // a had no Sumw2; adding a histogram that has one creates it.
  EXPECT_DOUBLE_EQ(a.GetBinError(2), std::sqrt(1 + 0.25 * 4));
  EXPECT_EQ(a.GetEntries(), 2 + 0.5 * 3);
  Stats st(a);
  // The fill at 7 counts as an entry of b but not in its sums, so b contributes a weight of 4 here
  // and 3 entries above.
  EXPECT_DOUBLE_EQ(st.s[0], 2 + 0.5 * 4);
  EXPECT_DOUBLE_EQ(st.s[1], 2 + 0.25 * 8);
  EXPECT_DOUBLE_EQ(st.s[2], 2 + 0.5 * (3 + 5));
}

TEST_F(HistSemantics, SubtractingRecomputesStatisticsFromBins) {
  TH1D a("a", "", 2, 0, 2), b("b", "", 2, 0, 2);
  for (int i = 0; i < 4; ++i) a.Fill(0.5);
  // With squared weights in b, a gets them too. Subtraction still adds variances, which gives 4 +
  // 1 = 5 in bin 1.
  b.Sumw2();
  b.Fill(0.5);
  ASSERT_TRUE(a.Add(&b, -1));
  EXPECT_EQ(a.GetBinContent(1), 3);
  // Negative factor: statistics reset from the bins, entries become the
  // effective entries sumw² / sumw2 = 3² / (4 + 1).
  EXPECT_DOUBLE_EQ(a.GetEntries(), 9.0 / 5.0);
}

TEST_F(HistSemantics, IncompatibleAddIsRefusedWithoutChange) {
  // The limits agree and only the number of bins differs.
  TH1D a("a", "", 3, 0, 3), other("o", "", 4, 0, 3);
  a.Fill(0.5);
  other.Fill(0.5);
  testing::internal::CaptureStderr();
  // A factor other than 1 is handled by Add itself, so this call and the next reach two different
  // refusals and messages.
  EXPECT_FALSE(a.Add(&other, 2));
  EXPECT_FALSE(a.Add(&other));  // c1 == 1 goes through Merge, which refuses too
  EXPECT_FALSE(a.Add(nullptr));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Error in <TH1D::Add>: Attempt to add histograms with different number of bins"),
            std::string::npos);
  EXPECT_NE(err.find("Cannot merge histograms - limits are inconsistent"), std::string::npos);
  EXPECT_EQ(contents(a), (std::vector<double>{0, 1, 0, 0, 0}));
  EXPECT_EQ(a.GetEntries(), 1);
}

TEST_F(HistSemantics, MergeAddsEqualBinningsAndRefusesOthers) {
  auto make = [](char const* name, std::initializer_list<double> xs, int nbins = 4) {
    auto h = std::make_unique<TH1D>(name, "", nbins, 0, 4);
    for (double x : xs) h->Fill(x);
    return h;
  };
  auto target = make("t", {0.5});
  auto h1 = make("h1", {0.5, 1.5});
  auto h2 = make("h2", {3.5, 9});
  // Called after the fills, so the squared weights start from the counts already present.
  h2->Sumw2();
  TList list;
  list.Add(h1.get());
  list.Add(h2.get());
  // The return value is the total number of entries: 1 + 2 + 2, the overflow fill included.
  EXPECT_EQ(target->Merge(&list), 5);
  EXPECT_EQ(contents(*target), (std::vector<double>{0, 2, 1, 0, 1, 1}));
  EXPECT_EQ(target->GetSumw2N(), 6);  // one input had Sumw2
  // The fill at 9 is overflow and adds nothing to the x sum.
  EXPECT_DOUBLE_EQ(Stats(*target).s[2], 0.5 + 0.5 + 1.5 + 3.5);
  EXPECT_EQ(target->Merge(nullptr), 0);

  auto wrong = make("w", {0.5}, 5);
  TObjString notAHistogram("x");
  for (TObject* bad : {static_cast<TObject*>(wrong.get()), static_cast<TObject*>(&notAHistogram)}) {
    TList badList;
    // A valid histogram comes before the bad item, so the entry check below also shows that
    // nothing was merged before the refusal.
    badList.Add(h1.get());
    badList.Add(bad);
    testing::internal::CaptureStderr();
    EXPECT_EQ(target->Merge(&badList), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Error in <TH1D::Merge>"), std::string::npos);
    EXPECT_EQ(target->GetEntries(), 5);
  }
}

TEST_F(HistSemantics, ScaleKeepsEntriesAndStoresErrors) {
  TH1D h("h", "", 2, 0, 2);
  for (double x : {0.5, 0.5, 1.5, 1.5}) h.Fill(x);
  h.Fill(1.5);
  h.Scale(2);
  EXPECT_EQ(contents(h), (std::vector<double>{0, 4, 6, 0}));
  // Three unit fills have the error √3, which scales with the content. Taking √6 from the scaled
  // content would be wrong, so Scale has to store squared errors.
  EXPECT_DOUBLE_EQ(h.GetBinError(2), 2 * std::sqrt(3.0));
  EXPECT_EQ(h.GetEntries(), 5);
  Stats st(h);
  EXPECT_DOUBLE_EQ(st.s[0], 10);
  // The squared weights grow with the square of the factor: 5 * 4 = 20.
  EXPECT_DOUBLE_EQ(st.s[1], 20);

  double const edges[] = {0, 1, 3};
  TH1D v("v", "", 2, edges);
  v.Fill(2, 4);
  v.Scale(1, "width");
  // The fill at 2 with weight 4 lies in the bin from 1 to 3; dividing by its width 2 halves both
  // content and error.
  EXPECT_DOUBLE_EQ(v.GetBinContent(2), 2);
  EXPECT_DOUBLE_EQ(v.GetBinError(2), 2);
}

TEST_F(HistSemantics, IntegralRangesAndWidths) {
  double const edges[] = {0, 1, 3, 6};
  TH1D h("h", "", 3, edges);
  // The cells become 1, 1, 2, 1, 1: one underflow, three regular bins, one overflow.
  for (double x : {-1.0, 0.5, 2.0, 2.0, 4.0, 7.0}) h.Fill(x);
  EXPECT_DOUBLE_EQ(h.Integral(), 4);
  EXPECT_DOUBLE_EQ(h.Integral(0, 4), 6);
  EXPECT_DOUBLE_EQ(h.Integral(2, 99), 4);  // last bin past the end: up to the overflow
  EXPECT_DOUBLE_EQ(h.Integral("width"), 1 * 1 + 2 * 2 + 1 * 3);
  // An axis range limits the Integral call that names no bins, leaving only the 2 of bin 2.
  h.GetXaxis()->SetRange(2, 2);
  EXPECT_DOUBLE_EQ(h.Integral(), 2);
}

TEST_F(HistSemantics, SetBinsResizesButKeepsLeadingCellsAndStatistics) {
  TH1D h("h", "", 3, 0, 3);
  h.Fill(0.5, 2);
  h.Fill(2.5);
  h.SetBins(5, 0, 1);
  EXPECT_EQ(h.GetNbinsX(), 5);
  EXPECT_EQ(h.GetNcells(), 7);
  // Cells keep their number, not their position in x: the fill at 2.5 stays in cell 3, which now
  // covers 0.4 to 0.6.
  EXPECT_EQ(contents(h), (std::vector<double>{0, 2, 0, 1, 0, 0, 0}));
  EXPECT_EQ(h.GetSumw2N(), 7);
  EXPECT_EQ(h.GetEntries(), 2);
  EXPECT_DOUBLE_EQ(h.GetXaxis()->GetBinUpEdge(5), 1);

  TH2D h2("h2", "", 2, 0, 2, 2, 0, 2);
  h2.SetBins(3, 0, 3, 2, 0, 2);
  EXPECT_EQ(h2.GetNcells(), 20);
  testing::internal::CaptureStderr();
  h2.SetBins(4, 0, 1);  // 1-D form on a 2-D histogram
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Operation only valid for 1-d histograms"), std::string::npos);
  EXPECT_EQ(h2.GetNbinsX(), 3);
}

// Cell counts are worked out in 64 bits: one beyond an Int_t is refused with
// the histogram's name, before anything is allocated or changed.
TEST_F(HistSemantics, CellCountsBeyondAnIntAreRefused) {
  struct Case {
    char const* what;
    std::function<void()> make;
    char const* message;
  };
  // The largest Int_t. As a bin count it still fits, but adding underflow and overflow does not.
  int const most = std::numeric_limits<int>::max();
  // Each case would wrap in 32 bits. 65538 * 65538 would become 262148, a believable count, so a
  // test for a negative result would not be enough.
  std::vector<Case> const cases = {
      {"1-D, bins + 2 overflows", [&] { TH1D("wide", "", most, 0, 1); },
       "histogram 'wide': 2147483647 bins make 2147483649 cells"},
      {"2-D, cells overflow", [] { TH2D("square", "", 65536, 0, 1, 65536, 0, 1); },
       "histogram 'square': 65536 x 65536 bins make 4295229444 cells"},
      {"2-D with variable x edges",
       [] {
         std::vector<double> const edges{0, 1, 2};
         TH2D("edges", "", 2, edges.data(), most - 1, 0, 1);
       },
       "histogram 'edges': 2 x 2147483646 bins make 8589934592 cells"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.make();
      ADD_FAILURE() << "no error";
    } catch (rootio::RootIOError const& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  TH2D h("h", "", 2, 0, 2, 2, 0, 2);
  EXPECT_THROW(h.SetBins(65536, 0, 1, 65536, 0, 1), rootio::RootIOError);
  // The refused SetBins leaves the old binning: 2 bins and (2 + 2) * (2 + 2) = 16 cells.
  EXPECT_EQ(h.GetNbinsX(), 2);
  EXPECT_EQ(h.GetNcells(), 16);
}

TEST_F(HistSemantics, CopyAndCloneCarryEverything) {
  double const xedges[] = {0, 1, 3, 6};
  TH2D h("h", "t;x;y", 3, xedges, 2, 0, 2);
  h.Fill(0.5, 0.5, 2);
  h.Fill(4, 1.5);
  // Gives the underflow cell a content, so that the comparison covers cells outside the regular
  // bins too.
  h.SetBinContent(0, 7);
  // Clone returns a new object that the caller owns, hence the unique_ptr.
  std::unique_ptr<TObject> cloneObj(h.Clone("c"));
  auto* clone = dynamic_cast<TH2D*>(cloneObj.get());
  ASSERT_NE(clone, nullptr);
  EXPECT_STREQ(clone->GetName(), "c");
  EXPECT_STREQ(clone->GetYaxis()->GetTitle(), "y");
  EXPECT_EQ(clone->GetXaxis()->GetXbins(), h.GetXaxis()->GetXbins());
  EXPECT_EQ(contents(*clone), contents(h));
  EXPECT_EQ(errors(*clone), errors(h));
  EXPECT_EQ(clone->GetEntries(), h.GetEntries());
  Stats a(h), b(*clone);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(a.s[i], b.s[i]) << i;

  // Copy has to give an empty histogram its axes, cells and name, not only overwrite matching
  // bins.
  TH2D target;
  h.Copy(target);
  EXPECT_STREQ(target.GetName(), "h");
  EXPECT_EQ(contents(target), contents(h));
}

}  // namespace
