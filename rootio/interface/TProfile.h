#pragma once
// A profile as other programs write it: per bin the sum of weight*y (the
// TH1D cells), of weight*y*y (fSumw2) and of the weights (fBinEntries). Its
// bin content is the mean of y in the bin, its error that of the mean (or
// the spread, as the profile's error mode says). Profiles merge by adding
// those sums.

#include "rootio/interface/ClassVersions.h"
#include "rootio/interface/TH1D.h"

class TProfile : public TH1D {
public:
  enum EErrorType { kERRORMEAN = 0, kERRORSPREAD, kERRORSPREADI, kERRORSPREADG };

  TProfile() = default;

  using TH1::GetBinContent;
  using TH1::GetBinError;
  Double_t GetBinContent(Int_t bin) const override;
  Double_t GetBinError(Int_t bin) const override;
  // The sum of weights in a bin, and the effective number of entries.
  Double_t GetBinEntries(Int_t bin) const;
  Double_t GetBinEffectiveEntries(Int_t bin) const;
  EErrorType GetErrorMode() const { return fErrorMode; }
  // Adds the sums of profiles of the same binning (and error mode) bin by
  // bin; -1 when one differs, as TH1::Merge.
  Long64_t Merge(TCollection* list) override;

  ClassDef(TProfile, rootio::versions::kTProfile)

private:
  std::vector<Double_t> fBinEntries;
  EErrorType fErrorMode = kERRORMEAN;
  Double_t fYmin = 0;
  Double_t fYmax = 0;
  Double_t fTsumwy = 0;
  Double_t fTsumwy2 = 0;
  std::vector<Double_t> fBinSumw2;
};
