#pragma once
// A one-dimensional histogram whose bins also keep a WCFit: the bin's summed
// event weight as a function of the Wilson coefficients. Filled once with
// each event's fit, it can be evaluated at any point of coefficient space,
// scaled, added, merged and stored like any TH1D.
//
// binFits[i] belongs to bin i + 1; bins <= 0 map to underflowFit and bins
// beyond the list to overflowFit (so the base's overflow bin nbins + 1 does).

#include "Morvane/EFTHelperUtilities/interface/FitBatch.h"
#include "Morvane/EFTHelperUtilities/interface/WCFit.h"
#include "Morvane/EFTHelperUtilities/interface/WCPoint.h"
#include "Morvane/EFTHelperUtilities/interface/WCPointSet.h"

#include "rootio/interface/TH1D.h"

#include <span>
#include <vector>

class TH1EFT : public TH1D {
public:
  TH1EFT();
  TH1EFT(char const* name, char const* title, Int_t nbins, Double_t xlow, Double_t xup);
  ~TH1EFT() override;

  std::vector<WCFit> binFits;
  WCFit overflowFit;
  WCFit underflowFit;

  using TH1D::Fill;
  // Adds the fit to the bin of x (unchanged: the weight applies to the base
  // content only), then fills the base with weight w.
  Int_t Fill(Double_t x, Double_t w, WCFit fit);

  WCFit GetBinFit(Int_t bin);
  void SetBinFit(Int_t bin, WCFit fit);
  // The bin fits added in order (overflow and underflow fits left out).
  WCFit GetSumFit();
  // Scales every bin fit (not the overflow and underflow fits).
  void ScaleFits(Double_t amount);
  // Prints every bin fit's table (WCFit::dump).
  void DumpFits();

  using TH1D::GetBinContent;
  // The bin's fit evaluated at the point; the base content for bins whose fit
  // has fewer than two names, 0 where the base content is 0.
  Double_t GetBinContent(Int_t bin, WCPoint point);

  // The regular bins 1 .. nbins with their fits and base contents, ready
  // for evaluation at many points (keep it to evaluate again and again).
  FitBatch GetFitBatch() const;
  // GetBinContent(bin, point) and the fit's evalPointError(point) of every
  // regular bin at every point, as matrix products (FitBatch): row p of
  // values and errors holds bins 1 .. nbins at point p, so each has
  // points.size() x nbins entries (std::invalid_argument otherwise).
  void EvalPoints(WCPointSet const& points, std::span<double> values, std::span<double> errors) const;

  using TH1D::Scale;
  // Sets every regular bin's content and error to its value and fit error at
  // the point; the fits do not change.
  void Scale(WCPoint point);

  // New binning with default bin fits; the overflow and underflow fits stay.
  void SetBins(Int_t nbins, Double_t xmin, Double_t xmax) override;
  using TH1D::SetBins;
  // The base part, then the fits (into a TH1EFT target; its fits are replaced).
  void Copy(TObject& target) const override;
  // Adds another histogram's contents times c1; a TH1EFT's fits are added too
  // (with factor 1).
  Bool_t Add(const TH1* h1, Double_t c1 = 1) override;
  // Adds the fits of every TH1EFT in the list with as many bin fits, then
  // merges the contents of all of them.
  Long64_t Merge(TCollection* list) override;

  ClassDef(TH1EFT, 1)  // ROOT needs this here

  // Set while the base Add runs: it may hand over to Merge, which must not
  // add the fits a second time.
  bool addingFits_ = false;  //! not persistent
};
