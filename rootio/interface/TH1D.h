/*
 * Joins the histogram logic of TH1 to the array of TArrayD: the base reaches the bin contents
 * through the three protected overrides.
 */
#pragma once
// One-dimensional histogram with one double per bin.

#include "ClassVersions.h"
#include "TArrayD.h"
#include "TH1.h"

class TH1D : public TH1, public TArrayD {
public:
  TH1D();
  TH1D(const char* name, const char* title, Int_t nbinsx, Double_t xlow, Double_t xup);
  TH1D(const char* name, const char* title, Int_t nbinsx, const Double_t* xbins);
  ~TH1D() override;

  ClassDef(TH1D, rootio::versions::kTH1D)

protected:
  // The index is not checked here: bin must lie within 0 to nbins + 1.
  Double_t RetrieveBinContent(Int_t bin) const override { return fArray[bin]; }
  void UpdateBinContent(Int_t bin, Double_t content) override { fArray[bin] = content; }
  void SetBinsLength(Int_t n = -1) override;
};
