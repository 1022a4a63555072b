// TH2EFT: fit counts of the two binnings, global-bin mapping, coordinate
// lookups, re-binning, normalisation to a reference, add and merge.
#include "Morvane/EFTHelperUtilities/interface/TH2EFT.h"

#include "EftTestFits.h"

#include "rootio/interface/TH2D.h"
#include "rootio/interface/TList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace eft_test;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// These edges describe the same cells as the fixed binning below, so a difference between the two
// kinds of histogram comes from how the binning was given, not from its shape.
double const kEdges3[] = {0., 1., 2., 3.};
double const kEdges2[] = {0., 1., 2.};

std::unique_ptr<TH2EFT> fixed3x2(char const* name = "h") {
  // With a flow cell at either end, three x bins make rows of five, so cell (i, j) is global bin i
  // + 5 j: (1, 1) is 6, (3, 2) is 13 and the corner (4, 3) is 19.
  return std::make_unique<TH2EFT>(name, "t", 3, 0., 3., 2, 0., 2.);
}

// 4 x 4 unit cells on [0, 4) x [0, 4); cell (i, j) gets content and fit
// value 10 i + j, fit error coefficients from the builder.
std::unique_ptr<TH2EFT> filled4x4() {
  auto h = std::make_unique<TH2EFT>("h4", "four", 4, 0., 4., 4, 0., 4.);
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j) h->Fill(i - 0.5, j - 0.5, 10. * i + j, eventFit(10. * i + j));
  return h;
}

}  // namespace

TEST(TH2EFT, FitCountsOfTheTwoBinnings) {
  // Fixed binning keeps a fit for every global bin but 0, here 5 * 4 - 1 = 19. Variable edges stop
  // at the last regular cell, 3 + 5 * 2 = 13, and what lies beyond shares overflowFit.
  EXPECT_EQ(fixed3x2()->binFits.size(), 19u);
  TH2EFT variable("v", "t", 3, kEdges3, 2, kEdges2);
  EXPECT_EQ(variable.binFits.size(), 13u);
  EXPECT_EQ(TH2EFT().binFits.size(), 0u);
}

TEST(TH2EFT, FillsRouteFitsByGlobalBin) {
  auto h = fixed3x2();
  h->Fill(-1., -1., 1., eventFit(1.));
  h->Fill(5., 5., 1., eventFit(2.));
  h->Fill(0.5, 0.5, 1., eventFit(4.));
  EXPECT_EQ(valueAtOne(h->underflowFit), 1.);
  EXPECT_EQ(valueAtOne(h->binFits[18]), 2.) << "global bin 19 has its own fit";
  // Global bin 19 is the highest a fill can hit here, so overflowFit stays empty.
  EXPECT_EQ(h->overflowFit.size(), 0u);
  EXPECT_EQ(valueAtOne(h->binFits[5]), 4.) << "cell (1, 1) is global bin 6";

  TH2EFT variable("v", "t", 3, kEdges3, 2, kEdges2);
  variable.Fill(5., 5., 1., eventFit(2.));
  variable.Fill(5., 1.5, 1., eventFit(8.));  // right of the last regular cell: bin 14
  // Both fills lie past bin 13, the first in 19 and the second in 4 + 5 * 2 = 14, and their fits
  // pile up: 2 + 8 = 10.
  EXPECT_EQ(valueAtOne(variable.overflowFit), 10.);
  variable.Fill(2.5, 1.5, 1., eventFit(16.));  // the last regular cell, bin 13
  EXPECT_EQ(valueAtOne(variable.binFits[12]), 16.);
}

TEST(TH2EFT, GlobalBinsMapOntoFits) {
  auto h = fixed3x2();
  h->SetBinFit(0, eventFit(1.));
  EXPECT_EQ(valueAtOne(h->GetBinFit(-4)), 1.);
  h->SetBinFit(-2, eventFit(2.));
  EXPECT_EQ(valueAtOne(h->underflowFit), 2.);
  h->SetBinFit(20, eventFit(3.));
  EXPECT_EQ(valueAtOne(h->GetBinFit(100)), 3.);
  h->SetBinFit(19, eventFit(4.));
  EXPECT_EQ(valueAtOne(h->binFits[18]), 4.);
  // AddBinFit accumulates, 4 + 5 = 9, where SetBinFit would leave 5.
  h->AddBinFit(19, eventFit(5.));
  EXPECT_EQ(valueAtOne(h->GetBinFit(19)), 9.);
  h->AddBinFit(7, eventFit(6.));
  EXPECT_EQ(valueAtOne(h->binFits[6]), 6.);
}

TEST(TH2EFT, SetBinsResetsBinFitsAndKeepsFlowFits) {
  TH2EFT h("v", "t", 3, kEdges3, 2, kEdges2);
  h.Fill(5., 5., 1., eventFit(1.));
  h.Fill(-1., -1., 1., eventFit(2.));
  h.Fill(0.5, 0.5, 1., eventFit(4.));
  // The same edges, now given as limits, raise the fit count from 13 to 19. The flow fits are kept
  // as they were: the one from cell (4, 3) stays in overflowFit although that cell now has a slot
  // of its own.
  h.SetBins(3, 0., 3., 2, 0., 2.);
  ASSERT_EQ(h.binFits.size(), 19u);
  for (WCFit const& fit : h.binFits) EXPECT_EQ(fit.size(), 0u);
  EXPECT_EQ(valueAtOne(h.overflowFit), 1.);
  EXPECT_EQ(valueAtOne(h.underflowFit), 2.);
}

TEST(TH2EFT, CoordinatesAddressCellsAndScaleVisitsThem) {
  auto h = fixed3x2();
  h->Fill(0.5, 0.5, 2., eventFit(1., 1., 1.));
  h->Fill(2.5, 1.5, 2., eventFit(3., 0., 1.));
  h->SetBinContent(7, 5.);  // cell (2, 1): no fit
  EXPECT_EQ(h->GetBinContent(0, 0, atC1(2.)), 7.) << "(0, 0) lies in cell (1, 1), global bin 6";
  EXPECT_EQ(h->GetBinContent(6, atC1(2.)), 7.);
  // The arguments are coordinates: x = 2, y = 1 lies in cell (3, 2), global bin 13, whose fit
  // gives 3 + 0 + 4 = 7. Read as bin indices they would name bin 7, which has no fit and holds 5.
  EXPECT_EQ(h->GetBinContent(2, 1, atC1(2.)), 7.);

  h->Scale(atC1(2.));
  EXPECT_EQ(h->TH2D::GetBinContent(6), 7.);
  EXPECT_EQ(h->TH2D::GetBinContent(13), 7.);
  EXPECT_EQ(h->TH2D::GetBinContent(7), 5.);
  WCPoint p = atC1(2.);
  EXPECT_DOUBLE_EQ(h->GetBinError(6), h->binFits[5].evalPointError(&p));
  EXPECT_EQ(h->GetBinError(7), 0.);
}

TEST(TH2EFT, SumFitScaleFitsAndDump) {
  auto h = fixed3x2();
  h->Fill(0.5, 0.5, 1., eventFit(1.));
  h->Fill(2.5, 1.5, 1., eventFit(2.));
  h->Fill(-1., -1., 1., eventFit(4.));
  // The argument 7 does not narrow the sum, and 99 below does not limit the scaling: both filled
  // cells count each time, 1 + 2 = 3 and then 9.
  EXPECT_EQ(valueAtOne(h->GetSumFit(7)), 3.);
  h->ScaleFits(3., 99);
  EXPECT_EQ(valueAtOne(h->GetSumFit()), 9.);
  EXPECT_EQ(valueAtOne(h->underflowFit), 4.);
  CaptureStdout();
  h->DumpFits();
  const std::string out = GetCapturedStdout();
  // Two rows for each of the 19 bin fits; underflowFit and overflowFit print none.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 38);
}

TEST(TH2EFT, RebinSumsCellsErrorsAndFits) {
  auto h = filled4x4();
  h->Fill(10., 10., 1., eventFit(7.));     // overflow cell (5, 5): its fit is binFits[34]
  h->overflowFit = eventFit(100.);         // what the new overflow cell's fit receives
  h->Fill(-1., -1., 1., eventFit(1000.));  // underflow, global bin 0
  // Rebin takes lower edges only, one per new bin, and gives the last bin a width of 1. Regular
  // source cells are assigned by their centre, and centres past the last upper edge, such as 3.5
  // here, still go to the last bin.
  double const xb[] = {0., 2.};
  double const yb[] = {0., 2.};
  CaptureStdout();
  std::unique_ptr<TH2EFT> r(h->Rebin(2, xb, 2, yb));
  EXPECT_EQ(GetCapturedStdout(), "Done rebinning\n");
  EXPECT_STREQ(r->GetName(), "h4");
  EXPECT_STREQ(r->GetTitle(), "four");
  ASSERT_EQ(r->GetNbinsX(), 2);
  EXPECT_EQ(r->GetXaxis()->GetBinUpEdge(2), 3.) << "the last new bin is one unit wide";
  EXPECT_EQ(r->binFits.size(), 10u);
  // New cell (a, b) collects source x bins 2a - 1, 2a and y bins 2b - 1, 2b.
  for (int a = 1; a <= 2; ++a) {
    for (int b = 1; b <= 2; ++b) {
      double sum = 0., squares = 0.;
      for (int i = 2 * a - 1; i <= 2 * a; ++i)
        for (int j = 2 * b - 1; j <= 2 * b; ++j) {
          sum += 10. * i + j;
          squares += (10. * i + j) * (10. * i + j);
        }
      // Two x bins and two flow cells make rows of four. For a = b = 1 the sum is 11 + 12 + 21 +
      // 22 = 66, and the error is the root of 121 + 144 + 441 + 484 = 1190, since errors add in
      // squares.
      int const g = a + 4 * b;
      EXPECT_DOUBLE_EQ(r->TH2D::GetBinContent(g), sum) << "cell " << a << "," << b;
      EXPECT_NEAR(r->GetBinError(g), std::sqrt(squares), 1e-9);
      EXPECT_DOUBLE_EQ(valueAtOne(r->GetBinFit(g)), sum);
    }
  }
  EXPECT_EQ(r->TH2D::GetBinContent(r->GetBin(3, 3)), 1.);
  // Cell (3, 3) is global bin 15, past the 10 bin fits, so this reads overflowFit: the source's
  // 100 without the 7 of its corner cell.
  EXPECT_EQ(valueAtOne(r->GetBinFit(r->GetBin(3, 3))), 100.);
  EXPECT_EQ(r->TH2D::GetBinContent(0), 1.);
  EXPECT_EQ(valueAtOne(r->underflowFit), 1000.);
}

TEST(TH2EFT, RebinSendsCentresBelowTheFirstEdgeToUnderflow) {
  auto h = filled4x4();
  double const xb[] = {1., 3.};  // x centre 0.5 lies below
  double const yb[] = {0.};
  CaptureStdout();
  std::unique_ptr<TH2EFT> r(h->Rebin(2, xb, 1, yb));
  GetCapturedStdout();
  // Underflow gets the four cells of x bin 1: 11 + 12 + 13 + 14.
  EXPECT_EQ(r->TH2D::GetBinContent(0), 50.);
  // One axis below its first edge is enough: these cells are in range in y, yet they go to global
  // bin 0 and not to the flow cell of their row.
  EXPECT_EQ(valueAtOne(r->underflowFit), 50.);
  EXPECT_THROW(h->Rebin(0, xb, 1, yb), std::invalid_argument);
  double const decreasing[] = {2., 1.};
  EXPECT_THROW(h->Rebin(2, decreasing, 1, yb), std::invalid_argument);
}

TEST(TH2EFT, RebinSMCarriesContentsOfAPlainHistogram) {
  TH2D plain("plain", "p", 4, 0., 4., 4, 0., 4.);
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j) plain.Fill(i - 0.5, j - 0.5, 1.);
  double const edges[] = {0., 2.};
  CaptureStdout();
  std::unique_ptr<TH2D> r(TH2EFT::RebinSM(&plain, 2, edges, 2, edges));
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_STREQ(r->GetName(), "plain");
  EXPECT_EQ(r->GetBinContent(1, 1), 4.);
  EXPECT_EQ(r->GetBinContent(2, 2), 4.);
  // Four fills of weight 1 per new cell give an error of sqrt(4) = 2.
  EXPECT_DOUBLE_EQ(r->GetBinError(1, 1), 2.);
  EXPECT_EQ(dynamic_cast<TH2EFT*>(r.get()), nullptr);
}

TEST(TH2EFT, NormalizeToTurnsCellsIntoFiguresOfMerit) {
  TH2EFT h("h", "t", 3, 0., 3., 1, 0., 1.);
  TH2D ref("ref", "r", 3, 0., 3., 1, 0., 1.);
  // Cells (1,1), (2,1), (3,1) = global bins 6, 7, 8.
  h.SetBinContent(6, 3.);
  ref.SetBinContent(6, 2.);
  h.SetBinContent(7, 4.);
  ref.SetBinContent(7, 4.);
  h.SetBinContent(8, 1.);
  h.underflowFit = eventFit(5.);
  CaptureStdout();
  // The printed figures agree with (content - reference) / reference: 1 / 2 = 0.5, 0 / 4 = 0 and 1
  // / 0 = inf. Cells are printed counting from 0, with the global bin after the colon.
  EXPECT_TRUE(h.NormalizeTo(&ref, 1.));
  EXPECT_EQ(GetCapturedStdout(),
            "FoM=0.5 for (0,0: 6) 3 2\n"
            "FoM=0 for (1,0: 7) 4 4\n"
            "FoM=inf for (2,0: 8) 1 0\n");
  EXPECT_EQ(h.TH2D::GetBinContent(6), 0.5);
  EXPECT_DOUBLE_EQ(h.GetBinError(6), 0.5 * std::sqrt(std::abs(3. - 2.) / 1.));
  EXPECT_EQ(h.TH2D::GetBinContent(7), 0.);
  // Infinite and undefined results are stored as they come, so readers of a normalised histogram
  // must expect them.
  EXPECT_TRUE(std::isnan(h.GetBinError(7)));
  EXPECT_TRUE(std::isinf(h.TH2D::GetBinContent(8)));
  EXPECT_TRUE(std::isnan(h.GetBinError(8)));
  EXPECT_EQ(valueAtOne(h.underflowFit), 5.);
}

TEST(TH2EFT, NormalizeToRefusesAMismatchedEFTReference) {
  auto h = fixed3x2();
  h->SetBinContent(6, 3.);
  // Fixed 3 x 3 cells make 5 * 5 - 1 = 24 fits. The variable histogram has the same cells as h but
  // 13 fits: the fit count decides, and the refusal comes before any content changes.
  TH2EFT otherY("o", "t", 3, 0., 3., 3, 0., 2.);
  TH2EFT variable("v", "t", 3, kEdges3, 2, kEdges2);
  for (TH2EFT* reference : {&otherY, &variable}) {
    CaptureStdout();
    EXPECT_FALSE(h->NormalizeTo(reference, 1.));
    EXPECT_EQ(GetCapturedStdout(), "Attempt to add 2 TH2EFTs with different # of fits!\n19, " +
                                       std::to_string(reference->binFits.size()) + "\n");
    EXPECT_EQ(h->TH2D::GetBinContent(6), 3.);
  }
}

TEST(TH2EFT, AddCarriesFitsOnlyWhenCalledOnTheClass) {
  auto h = fixed3x2("a");
  auto other = fixed3x2("b");
  h->Fill(0.5, 0.5, 1., eventFit(1.));
  other->Fill(0.5, 0.5, 1., eventFit(2.));
  EXPECT_TRUE(h->Add(other.get(), 2.));
  EXPECT_EQ(valueAtOne(h->binFits[5]), 3.);
  EXPECT_EQ(h->TH2D::GetBinContent(6), 3.);

  TH1* base = h.get();
  // Through a TH1 pointer the contents go from 3 to 4 while the fits stay, so code that needs both
  // must call Add on a TH2EFT.
  base->Add(other.get(), 1.);
  EXPECT_EQ(valueAtOne(h->binFits[5]), 3.) << "the base Add leaves the fits";
  EXPECT_EQ(h->TH2D::GetBinContent(6), 4.);

  TH2EFT variable("v", "t", 3, kEdges3, 2, kEdges2);
  CaptureStdout();
  testing::internal::CaptureStderr();
  h->Add(&variable, 1.);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(GetCapturedStdout(), "Attempt to add 2 TH2EFTs with different # of fits!\n19, 13\n");
}

TEST(TH2EFT, MergeAndCopyCarryFits) {
  auto h = fixed3x2("merged");
  auto a = fixed3x2("a");
  TH2EFT variable("v", "t", 3, kEdges3, 2, kEdges2);
  h->Fill(0.5, 0.5, 1., eventFit(1.));
  a->Fill(0.5, 0.5, 1., eventFit(2.));
  a->Fill(-1., -1., 1., eventFit(4.));
  TList list;
  list.Add(a.get());
  list.Add(&variable);
  CaptureStdout();
  h->Merge(&list);
  EXPECT_EQ(GetCapturedStdout(), "[WARNING] Skipping histogram with different # of fits\n");
  EXPECT_EQ(valueAtOne(h->binFits[5]), 3.);
  EXPECT_EQ(valueAtOne(h->underflowFit), 4.);

  // Clone returns a base pointer and hands over ownership; the cast also checks that the copy is a
  // TH2EFT again.
  std::unique_ptr<TH2EFT> clone(dynamic_cast<TH2EFT*>(h->Clone()));
  ASSERT_NE(clone, nullptr);
  ASSERT_EQ(clone->binFits.size(), 19u);
  expectSameFit(clone->binFits[5], h->binFits[5]);
  EXPECT_EQ(clone->TH2D::GetBinContent(6), h->TH2D::GetBinContent(6));
}
