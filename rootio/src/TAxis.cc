/*
 * Maps coordinates to bin numbers and back for an axis whose bins are either equally wide or given
 * by an explicit list of edges. An empty fXbins is what marks the axis as uniform, so the bin
 * queries branch on it. Bins 1 to fNbins cover the range, 0 is the underflow and fNbins + 1 the
 * overflow. The viewing range is kept apart from the binning, in fFirst, fLast and the kAxisRange
 * bit.
 */
#include "rootio/interface/TAxis.h"

#include "rootio/src/HistMessages.h"

#include <algorithm>

TAxis::TAxis() = default;

TAxis::TAxis(int nbins, double xlow, double xup) { Set(nbins, xlow, xup); }

TAxis::TAxis(int nbins, double const* xbins) { Set(nbins, xbins); }

TAxis::~TAxis() = default;

void TAxis::Set(int nbins, double xmin, double xmax) {
  fNbins = nbins;
  fXmin = xmin;
  fXmax = xmax;
  fXbins.clear();
}

void TAxis::Set(int nbins, double const* xbins) {
  fNbins = nbins;
  // nbins bins have nbins + 1 edges, so the caller's array must hold that many; they are copied.
  fXbins.assign(xbins, xbins + nbins + 1);
  // Like ROOT: decreasing edges are reported, not refused.
  for (int bin = 0; bin < fNbins; ++bin) {
    if (fXbins[bin] > fXbins[bin + 1]) {
      rootio::histError("TAxis::Set", "bins must be in increasing order");
      break;
    }
  }
  fXmin = fXbins.front();
  fXmax = fXbins.back();
}

int TAxis::FindBin(double x) { return FindFixBin(x); }

int TAxis::FindFixBin(double x) const {
  if (x < fXmin) return 0;
  if (!(x < fXmax)) return fNbins + 1;  // upper edge and NaN go to the overflow
  // 10 bins over 0 to 5 put x = 1.2 at 10 * 1.2 / 5 = 2.4, truncated to 2, so bin 3.
  if (fXbins.empty()) return 1 + static_cast<int>(fNbins * (x - fXmin) / (fXmax - fXmin));
  // Last edge not greater than x.
  auto it = std::upper_bound(fXbins.begin(), fXbins.end(), x);
  // With edges 0, 1, 3 and x = 1 the iterator stands on 3, index 2, which is already the bin
  // number counted from 1.
  return static_cast<int>(it - fXbins.begin());
}

double TAxis::GetBinCenter(int bin) const {
  // Bins outside the edge list are extrapolated with the mean width.
  if (fXbins.empty() || bin < 1 || bin > fNbins) {
    double const width = (fXmax - fXmin) / fNbins;
    return fXmin + (bin - 1) * width + 0.5 * width;
  }
  return 0.5 * (fXbins[bin - 1] + fXbins[bin]);
}

double TAxis::GetBinLowEdge(int bin) const {
  if (!fXbins.empty() && bin > 0 && bin <= fNbins) return fXbins[bin - 1];
  double const width = (fXmax - fXmin) / fNbins;
  return fXmin + (bin - 1) * width;
}

double TAxis::GetBinUpEdge(int bin) const {
  if (fXbins.empty() || bin < 1 || bin > fNbins) {
    double const width = (fXmax - fXmin) / fNbins;
    return fXmin + bin * width;
  }
  return fXbins[bin];
}

double TAxis::GetBinWidth(int bin) const {
  if (fNbins <= 0) return 0;
  if (fXbins.empty()) return (fXmax - fXmin) / fNbins;
  // Here a bin out of range takes the width of the nearest real bin, not the mean.
  bin = std::clamp(bin, 1, fNbins);
  return fXbins[bin] - fXbins[bin - 1];
}

int TAxis::GetFirst() const { return TestBit(kAxisRange) ? fFirst : 1; }

int TAxis::GetLast() const { return TestBit(kAxisRange) ? fLast : fNbins; }

void TAxis::SetRange(int first, int last) {
  // As ROOT: (0, 0) or a range covering every bin removes the restriction.
  int const nbins = fNbins;
  if (last <= 0) last = nbins;
  if (last > nbins) last = nbins;
  if (first <= 0) first = 1;
  // With 10 bins, (8, 20) becomes 8 to 10 and (7, 3) becomes 3 to 3.
  if (first > last) first = last;
  if (first == 1 && last == nbins) {
    ResetBit(kAxisRange);
    fFirst = 0;
    fLast = 0;
  } else {
    SetBit(kAxisRange);
    fFirst = first;
    fLast = last;
  }
}

void TAxis::Copy(TObject& target) const {
  TNamed::Copy(target);
  auto& axis = static_cast<TAxis&>(target);
  static_cast<TAttAxis&>(axis) = *this;
  axis.fNbins = fNbins;
  axis.fXmin = fXmin;
  axis.fXmax = fXmax;
  axis.fXbins = fXbins;
  axis.fFirst = fFirst;
  axis.fLast = fLast;
  axis.fBits2 = fBits2;
  axis.fTimeDisplay = fTimeDisplay;
  axis.fTimeFormat = fTimeFormat;
  // Clones, because each axis owns its label lists.
  axis.fLabels.reset(fLabels ? fLabels->Clone() : nullptr);
  axis.fModLabs.reset(fModLabs ? fModLabs->Clone() : nullptr);
}
