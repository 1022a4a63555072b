/*
 * Keeps a profile histogram: for each bin of x, the weighted mean of y and its error. Four arrays
 * run in parallel by cell: fArray sums w*y, fSumw2 sums w*y*y, fBinEntries sums w and fBinSumw2,
 * when in use, sums w*w. Contents and errors are worked out from them on request. Merge can
 * therefore add the sums cell by cell, and Streamer has to store them beside the TH1D part.
 */
#include "rootio/interface/TProfile.h"

#include "rootio/interface/ClassDictionary.h"
#include "rootio/interface/RootIOError.h"
#include "rootio/interface/TBuffer.h"
#include "rootio/interface/TCollection.h"
#include "rootio/src/HistMessages.h"

#include <cmath>
#include <string>
#include <vector>

namespace {
// Gives 0 for a bin outside the array, which also covers an array that is empty.
Double_t at(std::vector<Double_t> const& values, Int_t bin) {
  return bin >= 0 && static_cast<std::size_t>(bin) < values.size() ? values[static_cast<std::size_t>(bin)] : 0;
}
}  // namespace

Double_t TProfile::GetBinEntries(Int_t bin) const { return at(fBinEntries, bin); }

// The square of the summed weights over the sum of their squares: weights 1 and 3 count as 16 / 10
// = 1.6 entries. Without fBinSumw2 the sum of weights itself serves.
Double_t TProfile::GetBinEffectiveEntries(Int_t bin) const {
  const Double_t sumw = GetBinEntries(bin);
  if (fBinSumw2.empty()) return sumw;
  const Double_t sumw2 = at(fBinSumw2, bin);
  return sumw2 > 0 ? sumw * sumw / sumw2 : 0;
}

Double_t TProfile::GetBinContent(Int_t bin) const {
  const Double_t sumw = GetBinEntries(bin);
  // Guards the division: an empty bin has content 0.
  return sumw == 0 ? 0 : at(fArray, bin) / sumw;
}

// ROOT's error of a profile bin, from the spread of y in the bin.
Double_t TProfile::GetBinError(Int_t bin) const {
  const Double_t sumw = GetBinEntries(bin);
  if (sumw == 0) return 0;
  const Double_t mean = at(fArray, bin) / sumw;
  // For y values 1 and 3 of unit weight, sumw is 2, the mean 2 and the spread sqrt(10 / 2 - 4) =
  // 1. Rounding can push the difference just below zero when the values are equal, and abs keeps
  // the root from giving NaN.
  const Double_t spread = std::sqrt(std::abs(at(fSumw2, bin) / sumw - mean * mean));
  const Double_t neff = GetBinEffectiveEntries(bin);
  switch (fErrorMode) {
    case kERRORSPREAD: return spread;
    // When the y values don't differ, the spread would claim an error of 0, so 1 / sqrt(12 * neff)
    // takes its place: 3 effective entries give 1/6.
    case kERRORSPREADI: return spread != 0 ? spread / std::sqrt(neff) : 1 / std::sqrt(12 * neff);
    case kERRORSPREADG: return 1 / std::sqrt(sumw);
    case kERRORMEAN: break;
  }
  // The error of the mean: the spread of 1 above with two entries gives about 0.71.
  return spread / std::sqrt(neff);
}

// Works in two passes. The first checks the whole list, and the second adds, so a list refused
// with -1 leaves this profile unchanged. A null element is refused like an object of another
// class.
Long64_t TProfile::Merge(TCollection* list) {
  if (!list) return 0;
  std::vector<TProfile const*> inputs;
  for (TObject* obj : *list) {
    auto const* p = dynamic_cast<TProfile const*>(obj);
    if (!p) {
      rootio::histError("TProfile::Merge", std::string("Attempt to merge object of class: ") +
                                               (obj ? obj->ClassName() : "null") + " to a TProfile");
      return -1;
    }
    // Cells add by number: the binning must be the same, edge for edge.
    TAxis const& a = *GetXaxis();
    TAxis const& b = *p->GetXaxis();
    // fBinSumw2 must be in use in both profiles or in neither, since otherwise the squared weights
    // of one side would be missing from the result.
    if (p != this &&
        (a.GetNbins() != b.GetNbins() || a.GetXmin() != b.GetXmin() || a.GetXmax() != b.GetXmax() ||
         a.GetXbins() != b.GetXbins() || p->fErrorMode != fErrorMode || p->fBinSumw2.empty() != fBinSumw2.empty())) {
      rootio::histError("TProfile::Merge",
                        "Cannot merge profiles of different binning or error mode: " + fName + ", " + p->GetName());
      return -1;
    }
    // This profile may stand in its own list; adding it would count its sums twice.
    if (p != this) inputs.push_back(p);
  }
  auto add = [](std::vector<Double_t>& to, std::vector<Double_t> const& from) {
    for (std::size_t i = 0; i < to.size() && i < from.size(); ++i) to[i] += from[i];
  };
  for (TProfile const* p : inputs) {
    add(fArray, p->fArray);
    add(fSumw2, p->fSumw2);
    add(fBinEntries, p->fBinEntries);
    add(fBinSumw2, p->fBinSumw2);
    fEntries += p->fEntries;
    fTsumw += p->fTsumw;
    fTsumw2 += p->fTsumw2;
    fTsumwx += p->fTsumwx;
    fTsumwx2 += p->fTsumwx2;
    fTsumwy += p->fTsumwy;
    fTsumwy2 += p->fTsumwy2;
  }
  // The total after merging, this profile's own entries included.
  return static_cast<Long64_t>(fEntries);
}

char const* TProfile::Class_Name() { return "TProfile"; }

// Both branches handle the fields in the same order, which the element list in registerTProfile
// repeats, so a change to one has to be made in the others.
void TProfile::Streamer(TBuffer& b) {
  if (b.IsReading()) {
    UInt_t start = 0, count = 0;
    const Version_t version = b.ReadVersion(&start, &count, Class());
    // 6: ROOT 5.22 on, with the squared weights per bin.
    if (version < 6)
      throw rootio::RootIOError("TProfile class version " + std::to_string(version) +
                                " is not supported (oldest readable: 6)");
    TH1D::Streamer(b);
    b.ReadArray(fBinEntries);
    // Read as a plain integer and tested before the cast, so that fErrorMode always gets a value
    // from the range of the enumeration.
    Int_t errorMode = kERRORMEAN;
    b >> errorMode;
    if (errorMode < kERRORMEAN || errorMode > kERRORSPREADG)
      throw rootio::RootIOError("profile '" + fName + "': invalid fErrorMode " + std::to_string(errorMode));
    fErrorMode = static_cast<EErrorType>(errorMode);
    b >> fYmin >> fYmax >> fTsumwy >> fTsumwy2;
    b.ReadArray(fBinSumw2);
    b.CheckByteCount(start, count, Class());
    // fNcells comes from the TH1D part read above. A profile with 12 cells needs 12 bin entries;
    // fBinSumw2 may be empty but not of another length.
    if (fBinEntries.size() != static_cast<std::size_t>(fNcells) ||
        (!fBinSumw2.empty() && fBinSumw2.size() != static_cast<std::size_t>(fNcells)))
      throw rootio::RootIOError("profile '" + fName + "': " + std::to_string(fBinEntries.size()) + " bin entries for " +
                                std::to_string(fNcells) + " cells");
  } else {
    const UInt_t pos = b.WriteVersion(Class(), kTRUE);
    TH1D::Streamer(b);
    b.WriteArray(fBinEntries.data(), static_cast<Int_t>(fBinEntries.size()));
    b << static_cast<Int_t>(fErrorMode) << fYmin << fYmax << fTsumwy << fTsumwy2;
    b.WriteArray(fBinSumw2.data(), static_cast<Int_t>(fBinSumw2.size()));
    // Goes back to fill in the byte count, which is known only now.
    b.SetByteCount(pos);
  }
}

namespace {
using namespace rootio::elements;

// Merged with its own Merge (its sums add, not its means); attached to the
// directory it is read from, like the other histograms.
const rootio::ClassRegistrar<TProfile> registerTProfile =
    rootio::ClassRegistrar<TProfile>("TProfile", "Profile histogram class", rootio::versions::kTProfile)
        .merge([](TProfile& p, TCollection* list) { return p.Merge(list); })
        .directoryAutoAdd([](TProfile& p, TDirectory* dir) { p.DirectoryAutoAdd(dir); })
        .elements({base("TH1D", "1-Dim histograms (one double per channel)"),
                   objectAny("fBinEntries", "TArrayD", 24, "number of entries per bin"),
                   enumeration("fErrorMode", "EErrorType", "Option to compute errors"),
                   basic("fYmin", rootio::kDouble, "Lower limit in Y (if set)"),
                   basic("fYmax", rootio::kDouble, "Upper limit in Y (if set)"),
                   basic("fTsumwy", rootio::kDouble, "Total Sum of weight*Y"),
                   basic("fTsumwy2", rootio::kDouble, "Total Sum of weight*Y*Y"),
                   objectAny("fBinSumw2", "TArrayD", 24, "Array of sum of squares of weights per bin ")});
}  // namespace
