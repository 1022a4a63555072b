#pragma once
// One-dimensional histogram with one double per bin.

#include "rootio/interface/ClassVersions.h"
#include "rootio/interface/TArrayD.h"
#include "rootio/interface/TH1.h"

class TH1D : public TH1, public TArrayD {
public:
  TH1D();
  TH1D(char const* name, char const* title, Int_t nbinsx, Double_t xlow, Double_t xup);
  TH1D(char const* name, char const* title, Int_t nbinsx, Double_t const* xbins);
  ~TH1D() override;

  ClassDef(TH1D, rootio::versions::kTH1D)

protected:
  Double_t RetrieveBinContent(Int_t bin) const override { return fArray[bin]; }
  void UpdateBinContent(Int_t bin, Double_t content) override { fArray[bin] = content; }
  void SetBinsLength(Int_t n = -1) override;
};
