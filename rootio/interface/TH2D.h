#pragma once
// Two-dimensional histogram with one double per cell.

#include "rootio/interface/ClassVersions.h"
#include "rootio/interface/TArrayD.h"
#include "rootio/interface/TH2.h"

class TH2D : public TH2, public TArrayD {
public:
  TH2D();
  TH2D(char const* name, char const* title, Int_t nbinsx, Double_t xlow, Double_t xup, Int_t nbinsy, Double_t ylow,
       Double_t yup);
  TH2D(char const* name, char const* title, Int_t nbinsx, Double_t const* xbins, Int_t nbinsy, Double_t ylow,
       Double_t yup);
  TH2D(char const* name, char const* title, Int_t nbinsx, Double_t xlow, Double_t xup, Int_t nbinsy,
       Double_t const* ybins);
  TH2D(char const* name, char const* title, Int_t nbinsx, Double_t const* xbins, Int_t nbinsy, Double_t const* ybins);
  ~TH2D() override;

  ClassDef(TH2D, rootio::versions::kTH2D)

protected:
  Double_t RetrieveBinContent(Int_t bin) const override { return fArray[bin]; }
  void UpdateBinContent(Int_t bin, Double_t content) override { fArray[bin] = content; }
  void SetBinsLength(Int_t n = -1) override;
};
