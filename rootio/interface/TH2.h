#pragma once
// Base of two-dimensional histograms: global bin = x bin + (nx + 2) * y bin,
// with the extra statistics sums over y and x*y.

#include "ClassVersions.h"
#include "TH1.h"

class TH2 : public TH1 {
public:
  ~TH2() override;

  // A 2-D histogram cannot be filled with x alone: reported, nothing changes.
  Int_t Fill(Double_t x) override;
  // Unweighted fill at (x, y) (not a weighted 1-D fill).
  Int_t Fill(Double_t x, Double_t y) override;
  virtual Int_t Fill(Double_t x, Double_t y, Double_t w);

  using TH1::GetBin;
  Int_t GetBin(Int_t binx, Int_t biny, Int_t binz = 0) const override;

  using TH1::Integral;
  virtual Double_t Integral(Int_t binx1, Int_t binx2, Int_t biny1, Int_t biny2, Option_t* option = "") const;
  Double_t Integral(Option_t* option = "") const override;

  void Copy(TObject& target) const override;
  void GetStats(Double_t* stats) const override;
  void PutStats(Double_t* stats) override;

  Double_t GetScalefactor() const { return fScalefactor; }

  ClassDef(TH2, rootio::versions::kTH2)

protected:
  TH2();
  TH2(const char* name, const char* title, Int_t nbinsx, Double_t xlow, Double_t xup, Int_t nbinsy, Double_t ylow,
      Double_t yup);
  TH2(const char* name, const char* title, Int_t nbinsx, const Double_t* xbins, Int_t nbinsy, Double_t ylow,
      Double_t yup);
  TH2(const char* name, const char* title, Int_t nbinsx, Double_t xlow, Double_t xup, Int_t nbinsy,
      const Double_t* ybins);
  TH2(const char* name, const char* title, Int_t nbinsx, const Double_t* xbins, Int_t nbinsy, const Double_t* ybins);

  Double_t fScalefactor = 1;
  Double_t fTsumwy = 0;
  Double_t fTsumwy2 = 0;
  Double_t fTsumwxy = 0;

private:
  void InitYaxis(AxisBinning y);
};
