/*
 * Keeps the cells of a TH2 in one flat TArrayD array, which the base classes reach by global bin
 * through the protected overrides.
 */
#pragma once
// Two-dimensional histogram with one double per cell.

#include "ClassVersions.h"
#include "TArrayD.h"
#include "TH2.h"

class TH2D : public TH2, public TArrayD {
public:
  TH2D();
  TH2D(const char* name, const char* title, Int_t nbinsx, Double_t xlow, Double_t xup, Int_t nbinsy, Double_t ylow,
       Double_t yup);
  TH2D(const char* name, const char* title, Int_t nbinsx, const Double_t* xbins, Int_t nbinsy, Double_t ylow,
       Double_t yup);
  TH2D(const char* name, const char* title, Int_t nbinsx, Double_t xlow, Double_t xup, Int_t nbinsy,
       const Double_t* ybins);
  TH2D(const char* name, const char* title, Int_t nbinsx, const Double_t* xbins, Int_t nbinsy, const Double_t* ybins);
  ~TH2D() override;

  ClassDef(TH2D, rootio::versions::kTH2D)

protected:
  // Takes the global bin, unchecked: with 10 x bins, cell (3, 2) is 3 + 12 * 2 = 27.
  Double_t RetrieveBinContent(Int_t bin) const override { return fArray[bin]; }
  void UpdateBinContent(Int_t bin, Double_t content) override { fArray[bin] = content; }
  // Contents stay at their index, so if the x bins go from 10 to 20, index 27 becomes cell (5, 1).
  void SetBinsLength(Int_t n = -1) override;
};
