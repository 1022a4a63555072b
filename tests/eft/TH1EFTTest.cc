// TH1EFT: bin-to-fit mapping, evaluation at points, and the histogram
// operations that carry fits along (copy, add, merge, re-binning).
#include "Morvane/EFTHelperUtilities/interface/TH1EFT.h"

#include "EftTestFits.h"

#include "rootio/interface/TClass.h"
#include "rootio/interface/TH1D.h"
#include "rootio/interface/TList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace eft_test;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// 10 bins on [0, 10).
std::unique_ptr<TH1EFT> tenBins(char const* name = "h") { return std::make_unique<TH1EFT>(name, "title", 10, 0., 10.); }

}  // namespace

// A fill passes its weight to the base content and its fit, unscaled, to the bin it hits. Regular
// bin n keeps its fit in binFits[n - 1]; the two flow bins have members of their own.
TEST(TH1EFT, FillsRouteFitsByBin) {
  auto h = tenBins();
  ASSERT_EQ(h->binFits.size(), 10u);
  struct Case {
    double x;
    double a;
  };
  // Distinct powers of two let each sum name its fills: 6 in the overflow can only be 2 + 4, from
  // x = 10 and x = 12. The upper edge 10 is already outside [0, 10), while 0 belongs to the first
  // bin.
  for (Case const& c : {Case{-1., 1.}, Case{10., 2.}, Case{12., 4.}, Case{9.5, 8.}, Case{0., 16.}})
    h->Fill(c.x, 3., eventFit(c.a));
  EXPECT_EQ(valueAtOne(h->underflowFit), 1.);
  EXPECT_EQ(valueAtOne(h->overflowFit), 6.);
  EXPECT_EQ(valueAtOne(h->binFits[9]), 8.) << "the weight must not scale the fit";
  EXPECT_EQ(valueAtOne(h->binFits[0]), 16.);
  EXPECT_EQ(h->binFits[4].size(), 0u);
  EXPECT_EQ(h->GetBinContent(10), 3.);
  EXPECT_EQ(h->GetBinContent(11), 6.);
  EXPECT_EQ(h->GetEntries(), 5.);
}

TEST(TH1EFT, BinNumbersMapOntoFits) {
  auto h = tenBins();
  h->underflowFit = eventFit(1.);
  h->binFits[9] = eventFit(2.);
  h->overflowFit = eventFit(3.);
  struct Case {
    int bin;
    double value;
  };
  // Numbers from 0 down read the underflow fit and numbers above 10 the overflow fit, so -3 and
  // 500 are clamped instead of failing.
  for (Case const& c : {Case{0, 1.}, Case{-3, 1.}, Case{10, 2.}, Case{11, 3.}, Case{500, 3.}})
    EXPECT_EQ(valueAtOne(h->GetBinFit(c.bin)), c.value) << "bin " << c.bin;

  WCFit tagged = eventFit(5.);
  tagged.setTag("set");
  // Setting replaces: adding to the stored fit of 2 would make the value 7, not 5. The setter
  // clamps bin numbers as the getter does.
  h->SetBinFit(10, tagged);
  expectSameFit(h->GetBinFit(10), tagged);
  h->SetBinFit(-3, eventFit(7.));
  EXPECT_EQ(valueAtOne(h->GetBinFit(0)), 7.);
  h->SetBinFit(12, eventFit(9.));
  EXPECT_EQ(valueAtOne(h->overflowFit), 9.);
}

TEST(TH1EFT, ContentAtPointFollowsFitsAndBaseContent) {
  auto h = tenBins();
  h->Fill(0.5, 1., eventFit(1., 2., 3.));  // bin 1
  h->Fill(1.5, 1., eventFit(1., 1., 1.));  // bin 2, content then set to 0
  // At c1 = 2 the fit alone gives 1 + 2 + 4 = 7, but a base content of 0 takes precedence. NaN
  // does not: bin 4 below still evaluates to 2 + 0 + 4 = 6.
  h->SetBinContent(2, 0.);
  h->SetBinContent(3, 7.);                 // no fit
  h->Fill(3.5, 1., eventFit(2., 0., 1.));  // bin 4, content then set to NaN
  h->SetBinContent(4, std::nan(""));
  EXPECT_EQ(h->GetBinContent(1, atC1(2.)), 1. + 4. + 12.);
  EXPECT_EQ(h->GetBinContent(2, atC1(2.)), 0.);
  EXPECT_EQ(h->GetBinContent(3, atC1(2.)), 7.);
  EXPECT_EQ(h->GetBinContent(4, atC1(2.)), 6.);
  EXPECT_EQ(h->GetBinContent(1), 1.) << "the one-argument form stays the base's";
}

TEST(TH1EFT, ScaleToPointSetsRegularBinsOnly) {
  auto h = tenBins();
  h->Fill(0.5, 2., eventFit(1., 2., 3.));
  h->Fill(0.5, 2., eventFit(0.5, 0., 0.));
  h->SetBinContent(3, 7.);
  h->Fill(-5., 1., eventFit(9.));
  const WCFit before = h->binFits[0];
  // Scaling to a point overwrites instead of multiplying: two fills of weight 2 had left content
  // 4, and the fits at the default point, where c1 is 0, replace it with 1 + 0.5 = 1.5.
  h->Scale(WCPoint());
  EXPECT_EQ(h->GetBinContent(1), 1.5) << "sm*sm sum at the SM point";
  WCPoint sm;
  EXPECT_DOUBLE_EQ(h->GetBinError(1), before.evalPointError(&sm));
  EXPECT_EQ(h->GetBinContent(3), 7.);
  // The content without a fit stays, but its error becomes 0, which is what an empty fit evaluates
  // to.
  EXPECT_EQ(h->GetBinError(3), 0.);
  EXPECT_EQ(h->GetBinContent(0), 1.) << "underflow untouched";
  expectSameFit(h->binFits[0], before);
}

TEST(TH1EFT, SumFitScaleFitsAndDump) {
  auto h = std::make_unique<TH1EFT>("h", "t", 3, 0., 3.);
  h->Fill(0.5, 1., eventFit(1., 1., 1.));
  h->Fill(2.5, 1., eventFit(2., 0., 0.));
  h->Fill(-1., 1., eventFit(100.));
  EXPECT_EQ(valueAtOne(h->GetSumFit()), 5.);
  h->ScaleFits(2.);
  EXPECT_EQ(valueAtOne(h->binFits[0]), 6.);
  EXPECT_EQ(valueAtOne(h->underflowFit), 100.) << "flow fits are not scaled";

  CaptureStdout();
  h->DumpFits();
  const std::string out = GetCapturedStdout();
  // Each of the three regular bins prints a header row and a value row, the empty one included;
  // dumping the flow fits too would give 10 rows.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 6);
  EXPECT_NE(out.find("       sm*sm       sm*c1       c1*c1\n            "
                     "    2.000000    2.000000    2.000000\n"),
            std::string::npos)
      << out;

  // A bin fit with another layout is left out of the sum, with addFit's message.
  h->binFits[1] = WCFit({"sm"}, {{0, 0}}, {1.}, {}, {});
  CaptureStdout();
  // The first bin's three-term fit reaches the sum before the one-term fit and sets its layout, so
  // the message reads 3 against 1. The scaled bins remain: 6 + 4 = 10.
  EXPECT_EQ(valueAtOne(h->GetSumFit()), 10.);
  EXPECT_EQ(GetCapturedStdout(), "[ERROR] WCFit mismatch in pairs! (addFit), this->size(): 3, added_fit.size(): 1\n");
}

TEST(TH1EFT, SetBinsResetsBinFitsAndKeepsFlowFits) {
  auto h = tenBins();
  h->Fill(-1., 1., eventFit(1.));
  h->Fill(99., 1., eventFit(2.));
  h->Fill(5., 1., eventFit(3.));
  // Old bin fits are dropped, not spread over the new bins, so fits still needed must be read out
  // before this call.
  h->SetBins(5, 0., 1.);
  ASSERT_EQ(h->binFits.size(), 5u);
  for (WCFit const& fit : h->binFits) EXPECT_EQ(fit.size(), 0u);
  EXPECT_EQ(valueAtOne(h->underflowFit), 1.);
  EXPECT_EQ(valueAtOne(h->overflowFit), 2.);
  EXPECT_EQ(h->GetNbinsX(), 5);
}

TEST(TH1EFT, CopyAndCloneCarryFits) {
  auto h = tenBins("source");
  WCFit tagged = eventFit(1., 2., 3.);
  tagged.setTag("bin3");
  h->Fill(2.5, 1., tagged);
  h->Fill(-1., 1., eventFit(4.));
  h->binFits[5].setTag("empty but tagged");

  TH1EFT target("target", "t", 2, 0., 1.);
  target.Fill(0.5, 1., eventFit(8.));
  h->Copy(target);
  ASSERT_EQ(target.binFits.size(), 10u) << "a copy holds the source's fits only";
  expectSameFit(target.binFits[2], tagged);
  EXPECT_EQ(valueAtOne(target.underflowFit), 4.);
  EXPECT_EQ(target.binFits[5].tag(), "") << "copied through addFit: an empty fit is a default one";
  EXPECT_EQ(target.GetBinContent(3), 1.);

  std::unique_ptr<TH1EFT> clone(dynamic_cast<TH1EFT*>(h->Clone("clone")));
  ASSERT_NE(clone, nullptr);
  expectSameFit(clone->binFits[2], tagged);
  // If the clone shared term storage with the source, this scaling would show up in it; it stays
  // at 1 + 2 + 3 = 6.
  h->binFits[2].scale(10.);
  EXPECT_EQ(valueAtOne(clone->binFits[2]), 6.) << "copies are independent";

  TH1D plain("plain", "t", 10, 0., 10.);
  h->Copy(plain);
  EXPECT_EQ(plain.GetBinContent(3), 1.);
}

TEST(TH1EFT, AddCarriesFitsWithFactorOne) {
  auto h = tenBins("a");
  auto other = tenBins("b");
  h->Fill(1.5, 1., eventFit(1.));
  other->Fill(1.5, 1., eventFit(2.));
  other->Fill(-1., 1., eventFit(4.));
  EXPECT_TRUE(h->Add(other.get(), 3.));
  EXPECT_EQ(valueAtOne(h->binFits[1]), 3.) << "fits add with factor 1";
  EXPECT_EQ(valueAtOne(h->underflowFit), 4.);
  // The factor applies to contents only: 1 + 3 * 1 = 4, whereas the fits give 1 + 2 = 3.
  EXPECT_EQ(h->GetBinContent(2), 4.) << "contents add with c1";

  TH1D plain("plain", "t", 10, 0., 10.);
  plain.Fill(1.5, 5.);
  EXPECT_TRUE(h->Add(&plain, 1.));
  EXPECT_EQ(h->GetBinContent(2), 9.);
  EXPECT_EQ(valueAtOne(h->binFits[1]), 3.);

  // Through the base class the override still runs.
  TH1* base = h.get();
  base->Add(other.get(), 1.);
  EXPECT_EQ(valueAtOne(h->binFits[1]), 5.);
}

TEST(TH1EFT, AddOfDifferentBinCountPrintsAndAddsFlowFitsOnly) {
  auto h = tenBins("a");
  TH1EFT other("b", "t", 5, 0., 10.);
  h->Fill(1.5, 1., eventFit(1.));
  other.Fill(1.5, 1., eventFit(2.));
  other.Fill(20., 1., eventFit(4.));
  other.Fill(-2., 1., eventFit(8.));
  CaptureStdout();
  h->Add(&other, 2.);
  // The first number is the fit count of the histogram added to. Bin fits cannot be matched and
  // stay, but each histogram has one fit per flow side, and those are added all the same.
  EXPECT_EQ(GetCapturedStdout(), "Attempt to add 2 TH1EFTs with different # of fits!\n10, 5\n");
  EXPECT_EQ(valueAtOne(h->binFits[1]), 1.);
  EXPECT_EQ(valueAtOne(h->overflowFit), 4.);
  EXPECT_EQ(valueAtOne(h->underflowFit), 8.);
}

TEST(TH1EFT, AddWithOtherLimitsAddsFitsOnce) {
  // The base Add hands histograms of other limits over to Merge.
  auto h = tenBins("a");
  TH1EFT shifted("b", "t", 10, 1., 11.);
  h->Fill(0.5, 1., eventFit(1.));
  shifted.Fill(1.5, 1., eventFit(2.));
  testing::internal::CaptureStderr();
  h->Add(&shifted, 1.);
  testing::internal::GetCapturedStderr();
  // Fits are paired by index, not by x: the fit filled into [1, 2) joins the one of [0, 1). A
  // second addition inside the merge would give 5.
  EXPECT_EQ(valueAtOne(h->binFits[0]), 3.);
}

TEST(TH1EFT, MergeSkipsFitsOfOtherBinCounts) {
  auto h = tenBins("merged");
  auto a = tenBins("a");
  auto odd = tenBins("odd");
  auto b = tenBins("b");
  h->Fill(0.5, 1., eventFit(1.));
  a->Fill(0.5, 1., eventFit(2.));
  a->Fill(-1., 1., eventFit(16.));
  odd->Fill(0.5, 1., eventFit(4.));
  odd->Fill(-1., 1., eventFit(32.));
  // The axis stays equal, so the base merge accepts this histogram and only the fit side turns it
  // away.
  odd->binFits.emplace_back();  // same binning, one fit more
  b->Fill(0.5, 1., eventFit(8.));
  TList list;
  list.Add(a.get());
  list.Add(odd.get());
  list.Add(b.get());
  CaptureStdout();
  h->Merge(&list);
  EXPECT_EQ(GetCapturedStdout(), "[WARNING] Skipping histogram with different # of fits\n");
  // The sum 1 + 2 + 8 shows that a skipped histogram does not end the loop: stopping would give 3,
  // and taking its fit 15. Skipping covers its flow fits as well, unlike in Add, so the underflow
  // holds 16 and not 48.
  EXPECT_EQ(valueAtOne(h->binFits[0]), 11.);
  EXPECT_EQ(valueAtOne(h->underflowFit), 16.);
  EXPECT_EQ(h->GetBinContent(1), 4.) << "the base merge sees every histogram";
  EXPECT_EQ(h->GetEntries(), 6.);
}

TEST(TH1EFT, MergeHookOfTheClassMergesFits) {
  auto h = tenBins("merged");
  auto a = tenBins("a");
  h->Fill(0.5, 1., eventFit(1.));
  a->Fill(0.5, 1., eventFit(2.));
  TList list;
  list.Add(a.get());
  auto const& merge = TH1EFT::Class()->GetMerge();
  ASSERT_TRUE(merge);
  // The base merge would sum the contents but leave the fit at 1.
  merge(h.get(), &list);
  EXPECT_EQ(valueAtOne(h->binFits[0]), 3.);
  EXPECT_EQ(h->GetBinContent(1), 2.);
}
