/*
 * Looks for the first difference between two histograms, going from coarse to fine: class,
 * dimension, axes, then the terms of the EFT fits. The helpers signal agreement with an empty
 * string or a null pointer, so the first non-empty answer ends the comparison and becomes the
 * message. Fits are gathered as pointers into the histograms, which must stay alive and unchanged
 * during the call; nothing is kept afterwards.
 */
#include "HistogramMatch.h"

#include "Morvane/EFTHelperUtilities/interface/TH1EFT.h"
#include "Morvane/EFTHelperUtilities/interface/TH2EFT.h"

#include "rootio/interface/TAxis.h"
#include "rootio/interface/TH1.h"

#include <sstream>
#include <vector>

namespace {

std::string describeAxis(TAxis const& axis) {
  std::ostringstream text;
  text << axis.GetNbins() << " bins in [" << axis.GetXmin() << ", " << axis.GetXmax() << "]";
  if (!axis.GetXbins().empty()) text << " with their own edges";
  return text.str();
}

// Limits and edges are compared exactly, with no tolerance, so limits that differ only by rounding
// count as different.
std::string axisMismatch(char const* name, TAxis const& a, TAxis const& b) {
  if (a.GetNbins() == b.GetNbins() && a.GetXmin() == b.GetXmin() && a.GetXmax() == b.GetXmax() &&
      a.GetXbins() == b.GetXbins())
    return {};
  std::string const first = describeAxis(a);
  std::string const other = describeAxis(b);
  // The stream prints six significant digits and no inner edges, so differing axes can read the
  // same: edges 0, 10, 100 and 0, 50, 100 both give "2 bins in [0, 100] with their own edges". The
  // second then becomes "other edges".
  return std::string(name) + " axis: " + first + " against " + (other == first ? "other edges" : other);
}

// Every fit of an EFT histogram (bins, overflow, underflow); empty for others.
std::vector<WCFit const*> fitsOf(TH1 const& h) {
  std::vector<WCFit const*> fits;
  auto collect = [&](auto const& eft) {
    for (WCFit const& fit : eft.binFits) fits.push_back(&fit);
    fits.push_back(&eft.overflowFit);
    fits.push_back(&eft.underflowFit);
  };
  if (auto const* one = dynamic_cast<TH1EFT const*>(&h)) collect(*one);
  if (auto const* two = dynamic_cast<TH2EFT const*>(&h)) collect(*two);
  return fits;
}

// The layout the filled fits share; null when none is filled.
WCFit const* layoutOf(std::vector<WCFit const*> const& fits) {
  // A fit of size 0 has no terms, so it says nothing about the layout and is passed over.
  for (WCFit const* fit : fits)
    if (fit->size() > 0) return fit;
  return nullptr;
}

std::string joinedNames(WCFit const& fit) {
  std::string text;
  for (std::string const& name : fit.names()) {
    // Tested before a name is added, so the text can pass 200 characters by the last name; the cut
    // falls between names.
    if (text.size() > 200) return text + ", ...";
    text += (text.empty() ? "" : ", ") + name;
  }
  return text;
}

// Expects two fits already found to differ by sameTerms: the last return is reached by
// elimination, once names and both counts agree.
std::string fitMismatch(WCFit const& a, WCFit const& b) {
  if (a.names() != b.names() || a.smName() != b.smName())
    return "fits in the factors (" + joinedNames(a) + ") against (" + joinedNames(b) + ")";
  if (a.size() != b.size())
    return "fits of " + std::to_string(a.size()) + " terms against " + std::to_string(b.size()) + " terms";
  if (a.errorPairs().size() != b.errorPairs().size())
    return "fits of " + std::to_string(a.errorPairs().size()) + " error terms against " +
           std::to_string(b.errorPairs().size()) + " error terms";
  return "fits whose terms pair the factors differently";
}

// The first filled fit whose terms differ from the reference's.
WCFit const* otherLayout(std::vector<WCFit const*> const& fits, WCFit const& reference) {
  for (WCFit const* fit : fits)
    if (fit->size() > 0 && !fit->sameTerms(reference)) return fit;
  return nullptr;
}

}  // namespace

std::string histogramMismatch(TH1 const& first, TH1 const& other) {
  // Past this check both histograms have one class, so fitsOf collects the same kind of fits from
  // each.
  if (first.IsA() != other.IsA()) return std::string("a ") + first.ClassName() + " against a " + other.ClassName();
  if (first.GetDimension() != other.GetDimension())
    return std::to_string(first.GetDimension()) + " dimensions against " + std::to_string(other.GetDimension());
  TAxis const* axesA[] = {first.GetXaxis(), first.GetYaxis(), first.GetZaxis()};
  TAxis const* axesB[] = {other.GetXaxis(), other.GetYaxis(), other.GetZaxis()};
  char const* const names[] = {"x", "y", "z"};
  for (int d = 0; d < first.GetDimension(); ++d)
    if (std::string axis = axisMismatch(names[d], *axesA[d], *axesB[d]); !axis.empty()) return axis;
  std::vector<WCFit const*> const fitsA = fitsOf(first);
  std::vector<WCFit const*> const fitsB = fitsOf(other);
  WCFit const* reference = layoutOf(fitsA);
  if (!reference) return {};
  // Within one file too: a sum by position is only right for one layout.
  if (WCFit const* odd = otherLayout(fitsA, *reference))
    return "its own bins hold " + fitMismatch(*reference, *odd) + " in the first file";
  // The first histogram's layout is the reference here too, and unfilled fits in the other are
  // skipped, so its empty bins are no mismatch.
  if (WCFit const* odd = otherLayout(fitsB, *reference)) return fitMismatch(*reference, *odd);
  return {};
}
