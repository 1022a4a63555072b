#pragma once
// The fit bookkeeping TH1EFT and TH2EFT share: both keep binFits (entry i for
// bin i + 1), an overflowFit and an underflowFit, and map bin numbers onto
// them the same way. Templates over the histogram class, so each class keeps
// its three fields as its own persistent members.

#include "Morvane/EFTHelperUtilities/interface/WCFit.h"
#include "Morvane/EFTHelperUtilities/interface/WCPoint.h"

#include "rootio/interface/TCollection.h"

#include <iostream>
#include <vector>

namespace morvane::binfits {

// bin <= 0: underflowFit; 1 .. n: binFits[bin - 1]; beyond: overflowFit.
template <class Hist>
auto& mappedFit(Hist& h, int bin) {
  auto const n = static_cast<long long>(h.binFits.size());
  if (bin <= 0) return h.underflowFit;
  if (bin <= n) return h.binFits[static_cast<std::size_t>(bin - 1)];
  return h.overflowFit;
}

// Sum of the bin fits in order; the under- and overflow fits stay out.
template <class Hist>
WCFit sumFit(Hist const& h) {
  WCFit sum;
  for (WCFit const& fit : h.binFits) sum.addFit(fit);
  return sum;
}

template <class Hist>
void scaleFits(Hist& h, double amount) {
  for (WCFit& fit : h.binFits) fit.scale(amount);
}

template <class Hist>
void dumpFits(Hist const& h) {
  for (WCFit const& fit : h.binFits) fit.dump(false, 13, "");
}

// Content at a point of a bin with this fit and base content: the base
// content when the fit has fewer than two names, 0 where the base content is
// 0, the fit's value otherwise.
inline double fitContent(WCFit const& fit, double content, WCPoint const& point) {
  if (fit.names().size() < 2) return content;
  double const value = fit.evalPoint(&point);
  return content == 0 ? 0. : value;
}

template <class Hist>
double contentAt(Hist const& h, int bin, WCPoint const& point) {
  return fitContent(mappedFit(h, bin), h.GetBinContent(bin), point);
}

// Adds other's bin fits (when the counts agree; otherwise the two-line
// message of the class's Add), then its overflow and underflow fits.
template <class Hist>
void addFits(Hist& h, Hist const& other, char const* className) {
  if (h.binFits.size() != other.binFits.size()) {
    std::cout << "Attempt to add 2 " << className << "s with different # of fits!" << std::endl;
    std::cout << h.binFits.size() << ", " << other.binFits.size() << std::endl;
  } else {
    for (std::size_t i = 0; i < h.binFits.size(); ++i) h.binFits[i].addFit(other.binFits[i]);
  }
  h.overflowFit.addFit(other.overflowFit);
  h.underflowFit.addFit(other.underflowFit);
}

// The fit part of Merge: every element of the list with as many bin fits
// adds all its fits; elements with another count are skipped with a warning,
// and elements of other classes have no fits to give.
template <class Hist>
void mergeFits(Hist& h, TCollection& list, char const* className) {
  for (TObject* element : list) {
    if (!element || element == &h) continue;
    auto const* other = dynamic_cast<Hist const*>(element);
    if (!other) {
      std::cout << "[WARNING] Skipping fits of " << element->GetName() << ": not a " << className << std::endl;
      continue;
    }
    if (other->binFits.size() != h.binFits.size()) {
      std::cout << "[WARNING] Skipping histogram with different # of fits" << std::endl;
      continue;
    }
    for (std::size_t i = 0; i < h.binFits.size(); ++i) h.binFits[i].addFit(other->binFits[i]);
    h.overflowFit.addFit(other->overflowFit);
    h.underflowFit.addFit(other->underflowFit);
  }
}

// The fit part of Copy. Each copy is made by adding into a default fit, so it
// takes the source's terms and tag, and an empty source gives a default fit.
// The target's own bin fits are dropped first: a copy holds the source's.
template <class Hist>
void copyFits(Hist const& h, Hist& target) {
  auto const throughAdd = [](WCFit const& fit) {
    WCFit copy;
    copy.addFit(fit);
    return copy;
  };
  target.binFits.clear();
  target.binFits.reserve(h.binFits.size());
  for (WCFit const& fit : h.binFits) target.binFits.push_back(throughAdd(fit));
  target.overflowFit = throughAdd(h.overflowFit);
  target.underflowFit = throughAdd(h.underflowFit);
}

// Raises a flag for the lifetime of the object.
class ScopedFlag {
public:
  explicit ScopedFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~ScopedFlag() { flag_ = false; }
  ScopedFlag(ScopedFlag const&) = delete;
  ScopedFlag& operator=(ScopedFlag const&) = delete;

private:
  bool& flag_;
};

}  // namespace morvane::binfits
