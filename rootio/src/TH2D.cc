/*
 * Gives TH2 its storage of one double per cell: the constructors size the TArrayD base from the
 * fNcells that TH2 has just worked out, so TH2 has to be initialised before TArrayD.
 */
#include "rootio/interface/TH2D.h"

TH2D::TH2D() { SetBinsLength(9); }

TH2D::TH2D(char const* name, char const* title, Int_t nbinsx, Double_t xlow, Double_t xup, Int_t nbinsy, Double_t ylow,
           Double_t yup)
    : TH2(name, title, nbinsx, xlow, xup, nbinsy, ylow, yup), TArrayD(fNcells) {}

TH2D::TH2D(char const* name, char const* title, Int_t nbinsx, Double_t const* xbins, Int_t nbinsy, Double_t ylow,
           Double_t yup)
    : TH2(name, title, nbinsx, xbins, nbinsy, ylow, yup), TArrayD(fNcells) {}

TH2D::TH2D(char const* name, char const* title, Int_t nbinsx, Double_t xlow, Double_t xup, Int_t nbinsy,
           Double_t const* ybins)
    : TH2(name, title, nbinsx, xlow, xup, nbinsy, ybins), TArrayD(fNcells) {}

TH2D::TH2D(char const* name, char const* title, Int_t nbinsx, Double_t const* xbins, Int_t nbinsy,
           Double_t const* ybins)
    : TH2(name, title, nbinsx, xbins, nbinsy, ybins), TArrayD(fNcells) {}

TH2D::~TH2D() = default;

// Keeps fNcells and the array length equal. A negative n asks for the count that the axes call
// for: 10 by 5 bins need 12 * 7 = 84 cells in TH2's numbering.
void TH2D::SetBinsLength(Int_t n) {
  if (n < 0) n = CellCount(GetName(), fXaxis.GetNbins(), fYaxis.GetNbins());
  fNcells = n;
  TArrayD::Set(n);
}
