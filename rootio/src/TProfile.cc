#include "rootio/interface/TProfile.h"

#include "rootio/interface/ClassDictionary.h"
#include "rootio/interface/RootIOError.h"
#include "rootio/interface/TBuffer.h"

#include <cmath>

namespace {
Double_t at(std::vector<Double_t> const& values, Int_t bin) {
  return bin >= 0 && static_cast<std::size_t>(bin) < values.size() ? values[static_cast<std::size_t>(bin)] : 0;
}
}  // namespace

Double_t TProfile::GetBinEntries(Int_t bin) const { return at(fBinEntries, bin); }

Double_t TProfile::GetBinEffectiveEntries(Int_t bin) const {
  const Double_t sumw = GetBinEntries(bin);
  if (fBinSumw2.empty()) return sumw;
  const Double_t sumw2 = at(fBinSumw2, bin);
  return sumw2 > 0 ? sumw * sumw / sumw2 : 0;
}

Double_t TProfile::GetBinContent(Int_t bin) const {
  const Double_t sumw = GetBinEntries(bin);
  return sumw == 0 ? 0 : at(fArray, bin) / sumw;
}

// ROOT's error of a profile bin, from the spread of y in the bin.
Double_t TProfile::GetBinError(Int_t bin) const {
  const Double_t sumw = GetBinEntries(bin);
  if (sumw == 0) return 0;
  const Double_t mean = at(fArray, bin) / sumw;
  const Double_t spread = std::sqrt(std::abs(at(fSumw2, bin) / sumw - mean * mean));
  const Double_t neff = GetBinEffectiveEntries(bin);
  switch (fErrorMode) {
    case kERRORSPREAD: return spread;
    case kERRORSPREADI: return spread != 0 ? spread / std::sqrt(neff) : 1 / std::sqrt(12 * neff);
    case kERRORSPREADG: return 1 / std::sqrt(sumw);
    case kERRORMEAN: break;
  }
  return spread / std::sqrt(neff);
}

char const* TProfile::Class_Name() { return "TProfile"; }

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
    Int_t errorMode = kERRORMEAN;
    b >> errorMode;
    if (errorMode < kERRORMEAN || errorMode > kERRORSPREADG)
      throw rootio::RootIOError("profile '" + fName + "': invalid fErrorMode " + std::to_string(errorMode));
    fErrorMode = static_cast<EErrorType>(errorMode);
    b >> fYmin >> fYmax >> fTsumwy >> fTsumwy2;
    b.ReadArray(fBinSumw2);
    b.CheckByteCount(start, count, Class());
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
    b.SetByteCount(pos);
  }
}

namespace {
using namespace rootio::elements;

// Read, and listed; not merged: a profile's cells do not add up as a
// histogram's do.
const rootio::ClassRegistrar<TProfile> registerTProfile =
    rootio::ClassRegistrar<TProfile>("TProfile", "Profile histogram class", rootio::versions::kTProfile)
        .elements({base("TH1D", "1-Dim histograms (one double per channel)"),
                   objectAny("fBinEntries", "TArrayD", 24, "number of entries per bin"),
                   enumeration("fErrorMode", "EErrorType", "Option to compute errors"),
                   basic("fYmin", rootio::kDouble, "Lower limit in Y (if set)"),
                   basic("fYmax", rootio::kDouble, "Upper limit in Y (if set)"),
                   basic("fTsumwy", rootio::kDouble, "Total Sum of weight*Y"),
                   basic("fTsumwy2", rootio::kDouble, "Total Sum of weight*Y*Y"),
                   objectAny("fBinSumw2", "TArrayD", 24, "Array of sum of squares of weights per bin ")});
}  // namespace
