#pragma once
// The two-dimensional counterpart of TH1EFT: one WCFit per global bin
// (g = x bin + (nx + 2) * y bin), plus an overflow and an underflow fit.
// Besides what TH1EFT does, it re-bins itself into coarser variable bins,
// re-bins a plain TH2D the same way, and turns its contents into a figure of
// merit against a reference.
//
// Bin fits: with fixed bins every global bin but 0 has its own fit
// ((nx + 2)(ny + 2) - 1 of them); with variable bins the list ends at the
// last regular cell (nx + (nx + 2) ny fits) and later bins map to
// overflowFit. The coordinate-addressed operations (GetBinContent(x, y, p),
// Scale) visit the integer coordinates 0 .. nx - 1, 0 .. ny - 1: one per cell
// on unit-width axes starting at 0, as for integer categories.

#include "Morvane/EFTHelperUtilities/interface/FitBatch.h"
#include "Morvane/EFTHelperUtilities/interface/WCFit.h"
#include "Morvane/EFTHelperUtilities/interface/WCPoint.h"
#include "Morvane/EFTHelperUtilities/interface/WCPointSet.h"

#include "rootio/interface/TH2D.h"

#include <span>
#include <vector>

class TH2EFT : public TH2D {
public:
  TH2EFT();
  TH2EFT(char const* name, char const* title, Int_t nx, Double_t xlow, Double_t xup, Int_t ny, Double_t ylow,
         Double_t yup);
  TH2EFT(char const* name, char const* title, Int_t nx, Double_t const* xbins, Int_t ny, Double_t const* ybins);
  ~TH2EFT() override;

  std::vector<WCFit> binFits;
  WCFit overflowFit;
  WCFit underflowFit;

  using TH2D::Fill;
  Int_t Fill(Double_t x, Double_t y, Double_t w, WCFit fit);

  WCFit GetBinFit(Int_t bin);
  void SetBinFit(Int_t bin, WCFit const& fit);
  // Adds the fit into the fit of the global bin.
  void AddBinFit(Int_t bin, WCFit const& fit);
  // The argument has no effect.
  WCFit GetSumFit(Int_t unused = 0);
  // Scales every bin fit; the second argument has no effect.
  void ScaleFits(Double_t amount, Int_t unused = 0);
  void DumpFits();

  using TH2D::GetBinContent;
  Double_t GetBinContent(Int_t bin, WCPoint point);
  // The content at point of the cell holding the coordinates (x, y).
  Double_t GetBinContent(Int_t x, Int_t y, WCPoint point);

  // The regular cells with their fits and base contents, x bin outer and y
  // bin inner: cell (i, j) is entry (i - 1) * ny + (j - 1).
  FitBatch GetFitBatch() const;
  // As TH1EFT::EvalPoints, over the regular cells in the order of
  // GetFitBatch: row p of values and errors holds the nx x ny cells at
  // point p.
  void EvalPoints(WCPointSet const& points, std::span<double> values, std::span<double> errors) const;

  using TH2D::Scale;
  // For the integer coordinates x < nx, y < ny: the content and error of
  // their cell become its value and fit error at the point.
  void Scale(WCPoint point);

  using TH2D::SetBins;
  void SetBins(Int_t nx, Double_t xmin, Double_t xmax, Int_t ny, Double_t ymin, Double_t ymax) override;
  void Copy(TObject& target) const override;

  using TH2D::Add;
  // Not virtual: through a base pointer the base Add runs and the fits stay.
  Bool_t Add(const TH2* h1, Double_t c1 = 1);
  Long64_t Merge(TCollection* list) override;

  // A new histogram (owned by the caller) with the lower x edges xbins[0 ..
  // nx - 1] and y edges ybins[0 .. ny - 1], the last new bin of each axis one
  // unit wide. Every regular cell goes, with its error and fit, to the new
  // cell of its centre (clamped onto the last lower edge; below the first
  // edge: the underflow); the overflow and underflow cells follow.
  TH2EFT* Rebin(Int_t nx, Double_t const* xbins, Int_t ny, Double_t const* ybins);
  // The same for the contents and errors of a plain histogram (no fits).
  static TH2D* RebinSM(TH2D* h, Int_t nx, Double_t const* xbins, Int_t ny, Double_t const* ybins);
  // Each regular cell becomes (v - r) / r^power against the reference's cell
  // of the same global bin, printing one line per cell. A TH2EFT reference
  // must have the same binning and fit count, or nothing changes.
  Bool_t NormalizeTo(const TH2D* reference, Double_t power);

  ClassDef(TH2EFT, 1)  // ROOT needs this here

  // Set while the base Add runs: it may hand over to Merge, which must not
  // add the fits a second time.
  bool addingFits_ = false;  //! not persistent
};
