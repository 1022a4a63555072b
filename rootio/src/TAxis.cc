/*
 * Maps coordinates to bin numbers and back for one axis, and keeps its selected range and bin
 * labels. Equal bins are described by fNbins, fXmin and fXmax with fXbins empty; otherwise fXbins
 * holds the edges, and the bin methods choose their formula by that emptiness. Bins count from 1
 * to fNbins, with 0 below the axis and fNbins + 1 above it. Labels are strings in a collection,
 * tied to their bin by unique ID.
 */
#include "rootio/interface/TAxis.h"

#include "rootio/interface/RootIOError.h"
#include "rootio/interface/THashList.h"
#include "rootio/interface/TObjString.h"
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
  // Empty edges mark equal bins; old ones left here would still steer the lookups.
  fXbins.clear();
}

void TAxis::Set(int nbins, double const* xbins) {
  fNbins = nbins;
  // The caller's array must hold nbins + 1 values: 3 bins have 4 edges.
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
  // With 10 bins from 0 to 5, x = 1.2 gives 10 * 1.2 / 5 = 2.4, cut to 2, hence bin 3.
  if (fXbins.empty()) return 1 + static_cast<int>(fNbins * (x - fXmin) / (fXmax - fXmin));
  // Last edge not greater than x.
  auto it = std::upper_bound(fXbins.begin(), fXbins.end(), x);
  // The index of the first edge above x is already the bin number: for edges 0, 1, 3 and x = 1 it
  // is 2, the bin from 1 to 3.
  return static_cast<int>(it - fXbins.begin());
}

double TAxis::GetBinCenter(int bin) const {
  // Bins outside the axis have no edges of their own, so they are laid out with the mean width.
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
  // Bins off the axis take the width of the nearest real bin here, not the mean width.
  bin = std::clamp(bin, 1, fNbins);
  return fXbins[bin] - fXbins[bin - 1];
}

int TAxis::GetFirst() const { return TestBit(kAxisRange) ? fFirst : 1; }

int TAxis::GetLast() const { return TestBit(kAxisRange) ? fLast : fNbins; }

void TAxis::SetRange(int first, int last) {
  // As ROOT: (0, 0) or a range covering every bin removes the restriction.
  int const nbins = fNbins;
  // The order of these steps matters, as first is limited by the corrected last. With 10 bins, (3,
  // 0) becomes 3 to 10 and (12, 15) becomes 10 to 10.
  if (last <= 0) last = nbins;
  if (last > nbins) last = nbins;
  if (first <= 0) first = 1;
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
  // Each axis frees its own lists, so the target gets clones; AdoptLabelLists then settles who
  // owns their elements.
  axis.fLabels.reset(fLabels ? fLabels->Clone() : nullptr);
  axis.fModLabs.reset(fModLabs ? fModLabs->Clone() : nullptr);
  axis.AdoptLabelLists();
}

namespace {
TObjString const* labelOf(TObject const* labels, int bin) {
  auto const* list = dynamic_cast<TCollection const*>(labels);
  if (!list) return nullptr;
  for (TObject* obj : *list) {
    auto const* label = dynamic_cast<TObjString const*>(obj);
    // Labels are matched by unique ID, so their order in the list does not matter.
    if (label && label->GetUniqueID() == static_cast<UInt_t>(bin)) return label;
  }
  return nullptr;
}
}  // namespace

bool TAxis::HasBinLabels() const {
  auto const* list = dynamic_cast<TCollection const*>(fLabels.get());
  return list && list->GetEntries() > 0;
}

std::string TAxis::GetBinLabel(int bin) const {
  TObjString const* label = labelOf(fLabels.get(), bin);
  return label ? label->GetString() : std::string();
}

void TAxis::SetBinLabel(int bin, std::string const& label) {
  if (bin < 1 || bin > fNbins) {
    rootio::histError("TAxis::SetBinLabel", "Illegal bin number: " + std::to_string(bin));
    return;
  }
  // The list is made with the first label, and owns its strings so that they are freed with it.
  if (!dynamic_cast<TCollection*>(fLabels.get())) {
    auto list = std::make_unique<THashList>();
    list->SetOwner();
    fLabels = std::move(list);
  }
  if (auto* existing = const_cast<TObjString*>(labelOf(fLabels.get(), bin))) {
    existing->SetString(label);
    return;
  }
  auto* text = new TObjString(label);
  text->SetUniqueID(static_cast<UInt_t>(bin));
  static_cast<TCollection*>(fLabels.get())->Add(text);
}

void TAxis::AdoptLabelLists() {
  for (auto* slot : {&fLabels, &fModLabs}) {
    auto* list = dynamic_cast<TCollection*>(slot->get());
    if (!list || list->IsOwner()) continue;
    // Owning is safe only for elements read once, by this list alone.
    auto const& fresh = list->FreshlyRead();
    // Equal sizes plus membership prove that each element is new and listed once: a string held
    // twice would give two elements but one fresh entry.
    bool const own = fresh.size() == static_cast<std::size_t>(list->GetSize()) &&
                     std::all_of(list->begin(), list->end(),
                                 [&](TObject* o) { return std::find(fresh.begin(), fresh.end(), o) != fresh.end(); });
    if (!own) {
      // A list that is not an owner does not delete its elements, so the fresh ones must go before
      // the list does.
      list->DeleteFreshlyRead();
      slot->reset();
      throw rootio::RootIOError("axis '" + fName + "': its label list shares objects with another record");
    }
    list->SetOwner();
  }
}
