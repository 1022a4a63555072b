/*
 * Gives TH1 a TArrayD of doubles whose length follows fNcells, flow cells included.
 */
#include "rootio/interface/TH1D.h"

TH1D::TH1D() { SetBinsLength(3); }

TH1D::TH1D(char const* name, char const* title, Int_t nbinsx, Double_t xlow, Double_t xup)
    : TH1(name, title, nbinsx, xlow, xup), TArrayD(fNcells) {}

TH1D::TH1D(char const* name, char const* title, Int_t nbinsx, Double_t const* xbins)
    : TH1(name, title, nbinsx, xbins), TArrayD(fNcells) {}

TH1D::~TH1D() = default;

void TH1D::SetBinsLength(Int_t n) {
  // A negative n derives the size from the axis: 10 bins give 12 cells.
  if (n < 0) n = fXaxis.GetNbins() + 2;
  fNcells = n;
  TArrayD::Set(n);
}
