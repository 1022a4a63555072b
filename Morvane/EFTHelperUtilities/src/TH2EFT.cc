/*
 * Two-dimensional histogram that carries a fit beside the content of its cells, with the same
 * split as in one dimension: fits are combined first, contents by the base class. Rebin and
 * RebinSM share the free helpers, which validate the edges, map old cells to new ones and add up
 * contents and errors, so a fit histogram and a plain one are rebinned by the same rules.
 * NormalizeTo overwrites contents and errors with a comparison to a reference and leaves the fits
 * as they are.
 */
#include "Morvane/EFTHelperUtilities/interface/TH2EFT.h"

#include "BinFits.h"

#include "rootio/interface/TClass.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>

using namespace morvane;

namespace {

// Guards the cast: a zero or negative bin number gives no fits rather than a huge unsigned size.
std::size_t fitCount(Int_t lastGlobalBin) { return lastGlobalBin > 0 ? static_cast<std::size_t>(lastGlobalBin) : 0; }

// The new edges of one axis: the given lower edges, then one unit past the last.
std::vector<double> rebinnedEdges(Int_t n, Double_t const* lowEdges, char const* method, char const* axis) {
  // Needs at least one edge, since the code below reads edges.back().
  if (n < 1 || !lowEdges)
    throw std::invalid_argument(std::string("TH2EFT::") + method + ": no " + axis + " edges given");
  std::vector<double> edges(lowEdges, lowEdges + n);
  // Equal neighbours are refused as well as falling ones. Because the comparison is negated, a NaN
  // next to another edge is refused too.
  for (std::size_t i = 1; i < edges.size(); ++i)
    if (!(edges[i - 1] < edges[i]))
      throw std::invalid_argument(std::string("TH2EFT::") + method + ": " + axis + " edges must increase");
  // n lower edges thus make n bins: 0, 10, 20 become 0, 10, 20, 21, and the last bin runs from 20
  // to 21.
  edges.push_back(edges.back() + 1);
  return edges;
}

// Adds a cell's content into another's and combines their errors in quadrature.
void carryCell(const TH2D& from, Int_t fromBin, TH2D& to, Int_t toBin) {
  // Both errors are read before the target content changes, since a histogram without stored
  // errors derives them from its content. Errors 3 and 4 combine to 5.
  double const fromError = from.GetBinError(fromBin);
  double const toError = to.GetBinError(toBin);
  to.SetBinContent(toBin, from.GetBinContent(fromBin) + to.GetBinContent(toBin));
  to.SetBinError(toBin, std::sqrt(fromError * fromError + toError * toError));
}

// Both members are global bin numbers, `from` in the source and `to` in the result. Several moves
// may share one target, which is why cells are added into it and not assigned.
struct CellMove {
  Int_t from;
  Int_t to;
};

// Where each regular cell of `source` goes in `result`: the cell holding its
// centre, centres beyond the last lower edge clamped onto it, centres below
// the first edge to the underflow. x bins outer, y bins inner.
std::vector<CellMove> regularCellMoves(const TH2D& source, TH2D& result, std::vector<double> const& xEdges,
                                       std::vector<double> const& yEdges) {
  // The last entry is the edge appended by rebinnedEdges, so the one before it is the last edge
  // the caller gave.
  double const xLast = xEdges[xEdges.size() - 2];
  double const yLast = yEdges[yEdges.size() - 2];
  const Int_t nx = source.GetNbinsX(), ny = source.GetNbinsY();
  std::vector<CellMove> moves;
  for (Int_t i = 1; i <= nx; ++i) {
    for (Int_t j = 1; j <= ny; ++j) {
      // With edges 0, 10, 20 a centre at 35 is pulled back to 20, the start of the last bin, so
      // content above the last lower edge stays in a regular bin instead of being lost to the
      // overflow.
      double const cx = std::min(xLast, source.GetXaxis()->GetBinCenter(i));
      double const cy = std::min(yLast, source.GetYaxis()->GetBinCenter(j));
      // Being below on one axis is enough to send the cell to global bin 0, whatever its place on
      // the other axis.
      bool const below = cx < xEdges.front() || cy < yEdges.front();
      // Each row has nx + 2 cells because underflow and overflow count too: with nx = 3, cell (2,
      // 1) is 2 + 1 * 5 = 7. The result is passed as non-const because FindBin is not a const
      // method.
      moves.push_back({i + j * (nx + 2), below ? 0 : result.FindBin(cx, cy)});
    }
  }
  return moves;
}

// The overflow cell: the cells holding the points one unit past the last
// bin number of each axis (the overflow corner on unit-width axes from 0).
CellMove overflowMove(TH2D& source, TH2D& result) {
  return {source.FindBin(source.GetNbinsX() + 1, source.GetNbinsY() + 1),
          result.FindBin(result.GetNbinsX() + 1, result.GetNbinsY() + 1)};
}

// The rebinned histogram keeps errors per cell from the start, so a cell's
// error never depends on the content it happened to hold before.
template <class Hist>
Hist* rebinnedHistogram(const TH2D& source, std::vector<double> const& xEdges, std::vector<double> const& yEdges) {
  // The edge vectors hold one entry more than there are bins, hence the - 1. Name and title are
  // taken over from the source.
  auto* result = new Hist(source.GetName(), source.GetTitle(), static_cast<Int_t>(xEdges.size()) - 1, xEdges.data(),
                          static_cast<Int_t>(yEdges.size()) - 1, yEdges.data());
  result->Sumw2();
  return result;
}

}  // namespace

TH2EFT::TH2EFT() = default;

TH2EFT::TH2EFT(char const* name, char const* title, Int_t nx, Double_t xlow, Double_t xup, Int_t ny, Double_t ylow,
               Double_t yup)
    : TH2D(name, title, nx, xlow, xup, ny, ylow, yup) {
  // Sized by the highest global bin number, overflow cells included: for 3 by 2 bins GetBin(4, 3)
  // is 4 + 3 * 5 = 19, so 19 fits.
  binFits.resize(fitCount(GetBin(GetNbinsX() + 1, GetNbinsY() + 1)));
}

TH2EFT::TH2EFT(char const* name, char const* title, Int_t nx, Double_t const* xbins, Int_t ny, Double_t const* ybins)
    : TH2D(name, title, nx, xbins, ny, ybins) {
  binFits.resize(fitCount(GetBin(GetNbinsX(), GetNbinsY())));
}

TH2EFT::~TH2EFT() = default;

Int_t TH2EFT::Fill(Double_t x, Double_t y, Double_t w, WCFit fit) {
  // The fit is added before the base Fill, both at the same coordinates.
  binfits::mappedFit(*this, FindFixBin(x, y)).addFit(fit);
  return TH2D::Fill(x, y, w);
}

WCFit TH2EFT::GetBinFit(Int_t bin) { return binfits::mappedFit(*this, bin); }

void TH2EFT::SetBinFit(Int_t bin, WCFit const& fit) { binfits::mappedFit(*this, bin) = fit; }

void TH2EFT::AddBinFit(Int_t bin, WCFit const& fit) {
  // Works on a copy and writes it back. An empty sum takes over the added fit; a fit with a
  // different number of terms is reported by addFit and the cell keeps what it had.
  WCFit sum = GetBinFit(bin);
  sum.addFit(fit);
  SetBinFit(bin, sum);
}

WCFit TH2EFT::GetSumFit(Int_t) { return binfits::sumFit(*this); }

void TH2EFT::ScaleFits(Double_t amount, Int_t) { binfits::scaleFits(*this, amount); }

void TH2EFT::DumpFits() { binfits::dumpFits(*this); }

Double_t TH2EFT::GetBinContent(Int_t bin, WCPoint point) { return binfits::contentAt(*this, bin, point); }

Double_t TH2EFT::GetBinContent(Int_t x, Int_t y, WCPoint point) {
  return binfits::contentAt(*this, FindFixBin(x, y), point);
}

FitBatch TH2EFT::GetFitBatch() const {
  // x runs outside and y inside, so cell (i, j) gets index (i - 1) * ny + (j - 1). With ny = 3,
  // cell (2, 1) is entry 3. Underflow and overflow cells are left out.
  std::vector<FitBatch::Bin> cells;
  for (Int_t i = 1; i <= GetNbinsX(); ++i) {
    for (Int_t j = 1; j <= GetNbinsY(); ++j) {
      const Int_t bin = GetBin(i, j);
      cells.push_back({binfits::mappedFit(*this, bin), GetBinContent(bin)});
    }
  }
  return FitBatch(std::move(cells));
}

void TH2EFT::EvalPoints(WCPointSet const& points, std::span<double> values, std::span<double> errors) const {
  // The batch is rebuilt on each call. Code that evaluates several point sets on an unchanged
  // histogram can keep one batch from GetFitBatch and reuse it.
  GetFitBatch().evaluate(points, values, errors);
}

void TH2EFT::Scale(WCPoint point) {
  const Int_t nx = GetNbinsX(), ny = GetNbinsY();
  for (Int_t x = 0; x < nx; ++x) {
    for (Int_t y = 0; y < ny; ++y) {
      const Int_t bin = FindFixBin(x, y);
      double const content = GetBinContent(bin, point);
      double const error = binfits::mappedFit(*this, bin).evalPointError(&point);
      SetBinContent(bin, content);
      SetBinError(bin, error);
    }
  }
}

void TH2EFT::SetBins(Int_t nx, Double_t xmin, Double_t xmax, Int_t ny, Double_t ymin, Double_t ymax) {
  binFits.clear();
  TH1::SetBins(nx, xmin, xmax, ny, ymin, ymax);
  // Must follow the base SetBins, because GetBin and the bin counts describe the new axes only
  // after it.
  binFits.resize(fitCount(GetBin(GetNbinsX() + 1, GetNbinsY() + 1)));
}

void TH2EFT::Copy(TObject& target) const {
  TH2::Copy(target);
  // Fits are copied only when the target can hold them; another kind of target receives just the
  // base part.
  if (auto* copy = dynamic_cast<TH2EFT*>(&target)) binfits::copyFits(*this, *copy);
}

Bool_t TH2EFT::Add(const TH2* h1, Double_t c1) {
  if (h1 && h1->IsA()->InheritsFrom(TH2EFT::Class()))
    if (auto const* other = dynamic_cast<const TH2EFT*>(h1)) binfits::addFits(*this, *other, "TH2EFT");
  // Merge tests this flag, so fits already added above are not merged a second time if the base
  // Add calls Merge.
  const binfits::ScopedFlag adding(addingFits_);
  return TH1::Add(h1, c1);
}

Long64_t TH2EFT::Merge(TCollection* list) {
  // While Add is running the fits are already in, and only the base merge is wanted.
  if (list && !addingFits_) binfits::mergeFits(*this, *list, "TH2EFT");
  return TH1::Merge(list);
}

TH2EFT* TH2EFT::Rebin(Int_t nx, Double_t const* xbins, Int_t ny, Double_t const* ybins) {
  // Both edge lists are checked before the histogram is allocated, so bad edges throw with nothing
  // to release.
  auto const xEdges = rebinnedEdges(nx, xbins, "Rebin", "x");
  auto const yEdges = rebinnedEdges(ny, ybins, "Rebin", "y");
  auto* result = rebinnedHistogram<TH2EFT>(*this, xEdges, yEdges);
  // Content, error and fit of a cell travel by the same move, which keeps the fit in a new cell in
  // step with the content there. Old cells that land in one new cell are summed.
  for (CellMove const& move : regularCellMoves(*this, *result, xEdges, yEdges)) {
    carryCell(*this, move.from, *result, move.to);
    result->AddBinFit(move.to, binfits::mappedFit(*this, move.from));
  }
  std::cout << "Done rebinning" << std::endl;
  const CellMove overflow = overflowMove(*this, *result);
  carryCell(*this, overflow.from, *result, overflow.to);
  result->AddBinFit(overflow.to, overflowFit);
  // Cell 0 may already hold regular cells that lay below the first edges, so the old underflow is
  // added on top of them, and its fit likewise.
  carryCell(*this, 0, *result, 0);
  result->AddBinFit(0, underflowFit);
  return result;
}

TH2D* TH2EFT::RebinSM(TH2D* h, Int_t nx, Double_t const* xbins, Int_t ny, Double_t const* ybins) {
  if (!h) throw std::invalid_argument("TH2EFT::RebinSM: no histogram given");
  // The same steps as Rebin without the fits. Given equal source axes and equal edges, the result
  // has the same cells as Rebin's, so the two can be compared bin by bin.
  auto const xEdges = rebinnedEdges(nx, xbins, "RebinSM", "x");
  auto const yEdges = rebinnedEdges(ny, ybins, "RebinSM", "y");
  auto* result = rebinnedHistogram<TH2D>(*h, xEdges, yEdges);
  for (CellMove const& move : regularCellMoves(*h, *result, xEdges, yEdges)) carryCell(*h, move.from, *result, move.to);
  const CellMove overflow = overflowMove(*h, *result);
  carryCell(*h, overflow.from, *result, overflow.to);
  carryCell(*h, 0, *result, 0);
  return result;
}

Bool_t TH2EFT::NormalizeTo(const TH2D* reference, Double_t power) {
  if (!reference) throw std::invalid_argument("TH2EFT::NormalizeTo: no reference histogram given");
  // Only a reference that carries fits is tested for matching shape. Cells are paired by global
  // bin number, so a plain reference must have the same binning by the caller's care.
  if (reference->IsA()->InheritsFrom(TH2EFT::Class())) {
    auto const* other = dynamic_cast<const TH2EFT*>(reference);
    const std::size_t otherFits = other ? other->binFits.size() : 0;
    if (!other || otherFits != binFits.size() || reference->GetNbinsX() != GetNbinsX() ||
        reference->GetNbinsY() != GetNbinsY()) {
      std::cout << "Attempt to add 2 TH2EFTs with different # of fits!" << std::endl;
      std::cout << binFits.size() << ", " << otherFits << std::endl;
      // Returned before a cell is touched, so a refused call leaves the histogram as it was.
      return kFALSE;
    }
  }
  const Int_t nx = GetNbinsX(), ny = GetNbinsY();
  for (Int_t i = 1; i <= nx; ++i) {
    for (Int_t j = 1; j <= ny; ++j) {
      const Int_t bin = i + j * (nx + 2);
      double const v = TH2D::GetBinContent(bin), errorV = GetBinError(bin);
      double const r = reference->GetBinContent(bin), errorR = reference->GetBinError(bin);
      double const d = v - r;
      // The difference in units of a power of the reference: v = 12, r = 4 and power = 0.5 give 8
      // / 2 = 4.
      double const fom = d / std::pow(r, power);
      std::cout << "FoM=" << fom << " for (" << GetXaxis()->GetBinLowEdge(i) << "," << GetYaxis()->GetBinLowEdge(j)
                << ": " << bin << ") " << v << " " << r << std::endl;
      // Against an empty reference cell the relative error means nothing.
      double const error = r == 0 ? std::numeric_limits<double>::quiet_NaN()
                                  : fom * std::sqrt(std::abs(errorV * errorV - errorR * errorR) / (d * d));
      SetBinContent(bin, fom);
      SetBinError(bin, error);
    }
  }
  return kTRUE;
}
