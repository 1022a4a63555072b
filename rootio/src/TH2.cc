/*
 * Implements a two-dimensional histogram on top of TH1, with both axes' under- and overflow bins
 * held in one flat cell array. The constructors let TH1 set up x and then call InitYaxis, which
 * settles the cell count for both dimensions. Each two-coordinate Fill turns its point into a cell
 * number, adds to that cell and then to the running sums of x and y. GetStats hands out those sums
 * or rebuilds them from the cells, and PutStats stores them back.
 */
#include "rootio/interface/TH2.h"

#include "rootio/src/HistMessages.h"
#include "rootio/src/HistOptions.h"

#include <algorithm>
#include <cmath>

TH2::TH2() { fDimension = 2; }

TH2::TH2(char const* name, char const* title, Int_t nbinsx, Double_t xlow, Double_t xup, Int_t nbinsy, Double_t ylow,
         Double_t yup)
    : TH1(name, title, nbinsx, xlow, xup) {
  InitYaxis({nbinsy, ylow, yup, nullptr});
}

TH2::TH2(char const* name, char const* title, Int_t nbinsx, Double_t const* xbins, Int_t nbinsy, Double_t ylow,
         Double_t yup)
    : TH1(name, title, nbinsx, xbins) {
  InitYaxis({nbinsy, ylow, yup, nullptr});
}

TH2::TH2(char const* name, char const* title, Int_t nbinsx, Double_t xlow, Double_t xup, Int_t nbinsy,
         Double_t const* ybins)
    : TH1(name, title, nbinsx, xlow, xup) {
  InitYaxis({nbinsy, 0, 1, ybins});
}

TH2::TH2(char const* name, char const* title, Int_t nbinsx, Double_t const* xbins, Int_t nbinsy, Double_t const* ybins)
    : TH1(name, title, nbinsx, xbins) {
  InitYaxis({nbinsy, 0, 1, ybins});
}

// Needs the x axis to be complete, as it is once the TH1 base constructor has run. InitAxis sets
// up fYaxis within the argument list, and its result goes into CellCount as the number of y bins.
void TH2::InitYaxis(AxisBinning y) {
  fDimension = 2;
  fNcells = CellCount(GetName(), fXaxis.GetNbins(), InitAxis(fYaxis, "TH2::TH2", "nbinsy", y));
}

TH2::~TH2() = default;

// A single coordinate can't select a cell here, so this inherited signature reports an error and
// changes nothing.
Int_t TH2::Fill(Double_t) {
  rootio::histError(Where("Fill"), "Invalid signature - do nothing");
  return -1;
}

Int_t TH2::Fill(Double_t x, Double_t y) {
  fEntries++;
  const Int_t binx = fXaxis.FindBin(x);
  const Int_t biny = fYaxis.FindBin(y);
  if (binx < 0 || biny < 0) return -1;
  // Rows of x cells follow one another, each nbinsx + 2 long. With 10 x bins, binx 3 and biny 2
  // give 2 * 12 + 3 = 27. GetBin and Integral rely on the same numbering.
  const Int_t bin = biny * (fXaxis.GetNbins() + 2) + binx;
  AddBinContent(bin);
  // A unit weight adds 1 * 1, so an increment is enough.
  if (!fSumw2.empty()) ++fSumw2[bin];
  // Cells outside the regular range count as entries but not in the sums.
  if ((binx == 0 || binx > fXaxis.GetNbins() || biny == 0 || biny > fYaxis.GetNbins()) && !GetStatOverflowsBehaviour())
    return -1;
  ++fTsumw;
  ++fTsumw2;
  fTsumwx += x;
  fTsumwx2 += x * x;
  fTsumwy += y;
  fTsumwy2 += y * y;
  fTsumwxy += x * y;
  return bin;
}

// Works like the unweighted Fill, but scales each sum by w. A result of -1 doesn't mean that
// nothing was stored: a point in an under- or overflow cell has already changed that cell.
Int_t TH2::Fill(Double_t x, Double_t y, Double_t w) {
  fEntries++;
  const Int_t binx = fXaxis.FindBin(x);
  const Int_t biny = fYaxis.FindBin(y);
  if (binx < 0 || biny < 0) return -1;
  const Int_t bin = biny * (fXaxis.GetNbins() + 2) + binx;
  // The first weight other than 1 switches on the squared weights. This has to precede the next
  // line, which would otherwise find fSumw2 empty and lose the square of this very weight.
  if (fSumw2.empty() && w != 1.0) Sumw2();
  if (!fSumw2.empty()) fSumw2[bin] += w * w;
  AddBinContent(bin, w);
  if ((binx == 0 || binx > fXaxis.GetNbins() || biny == 0 || biny > fYaxis.GetNbins()) && !GetStatOverflowsBehaviour())
    return -1;
  // For x = 3, y = 4, w = 2 the seven sums grow by 2, 4, 6, 18, 8, 32 and 24.
  fTsumw += w;
  fTsumw2 += w * w;
  fTsumwx += w * x;
  fTsumwx2 += w * x * x;
  fTsumwy += w * y;
  fTsumwy2 += w * y * y;
  fTsumwxy += w * x * y;
  return bin;
}

Int_t TH2::GetBin(Int_t binx, Int_t biny, Int_t) const {
  // With 5 y bins, a biny of 9 becomes 6, the overflow row, and -1 becomes 0.
  biny = std::clamp(biny, 0, fYaxis.GetNbins() + 1);
  return TH1::GetBin(binx) + (fXaxis.GetNbins() + 2) * biny;
}

Double_t TH2::Integral(Option_t* option) const {
  return Integral(fXaxis.GetFirst(), fXaxis.GetLast(), fYaxis.GetFirst(), fYaxis.GetLast(), option);
}

Double_t TH2::Integral(Int_t binx1, Int_t binx2, Int_t biny1, Int_t biny2, Option_t* option) const {
  const Int_t nx = GetNbinsX() + 2;
  const Int_t ny = GetNbinsY() + 2;
  // The lower limit is raised to 0 before the upper one is compared with it. An upper limit below
  // the lower one, or past the overflow, means up to and including the overflow: with 10 x bins, 3
  // to -1 becomes 3 to 11. A lower limit past the overflow leaves the loop empty and the sum 0.
  if (binx1 < 0) binx1 = 0;
  if (binx2 >= nx || binx2 < binx1) binx2 = nx - 1;
  if (biny1 < 0) biny1 = 0;
  if (biny2 >= ny || biny2 < biny1) biny2 = ny - 1;
  bool const width = rootio::hasOption(option, "width");
  Double_t sum = 0;
  for (Int_t by = biny1; by <= biny2; ++by)
    for (Int_t bx = binx1; bx <= binx2; ++bx) {
      const Double_t area = width ? fXaxis.GetBinWidth(bx) * fYaxis.GetBinWidth(by) : 1.0;
      sum += RetrieveBinContent(bx + nx * by) * area;
    }
  return sum;
}

// The target must really be a TH2, since the cast is unchecked.
void TH2::Copy(TObject& target) const {
  TH1::Copy(target);
  auto& h = static_cast<TH2&>(target);
  h.fScalefactor = fScalefactor;
  h.fTsumwy = fTsumwy;
  h.fTsumwy2 = fTsumwy2;
  h.fTsumwxy = fTsumwxy;
}

void TH2::GetStats(Double_t* stats) const {
  // As in 1-D: invalidated sums (fTsumw == 0 with entries) or an active range
  // make ROOT recompute from the cell contents at the cell centres.
  bool const ranged = fXaxis.TestBit(TAxis::kAxisRange) || fYaxis.TestBit(TAxis::kAxisRange);
  // Weights that cancel, such as +1 and -1, also leave fTsumw at 0 and lead to the recomputation.
  if ((fTsumw == 0 && fEntries > 0) || ranged) {
    for (int i = 0; i < 7; ++i) stats[i] = 0;
    Int_t firstX = 0, lastX = 0, firstY = 0, lastY = 0;
    StatsBinRange(fXaxis, firstX, lastX);
    StatsBinRange(fYaxis, firstY, lastY);
    for (Int_t by = firstY; by <= lastY; ++by) {
      const Double_t y = fYaxis.GetBinCenter(by);
      for (Int_t bx = firstX; bx <= lastX; ++bx) {
        const Double_t x = fXaxis.GetBinCenter(bx);
        // AddCellStats returns the weight of the cell, which the y sums reuse; entries 0 to 3 are
        // left to it.
        const Double_t w = AddCellStats(stats, GetBin(bx, by), x);
        stats[4] += w * y;
        stats[5] += w * y * y;
        stats[6] += w * x * y;
      }
    }
  } else {
    stats[0] = fTsumw;
    stats[1] = fTsumw2;
    stats[2] = fTsumwx;
    stats[3] = fTsumwx2;
    stats[4] = fTsumwy;
    stats[5] = fTsumwy2;
    stats[6] = fTsumwxy;
  }
}

// Takes seven values in the order in which GetStats delivers them.
void TH2::PutStats(Double_t* stats) {
  TH1::PutStats(stats);
  fTsumwy = stats[4];
  fTsumwy2 = stats[5];
  fTsumwxy = stats[6];
}
