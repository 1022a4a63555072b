/*
 * One-dimensional histogram that carries a fit beside the content of its bins. Fill sends the fit
 * and the weight to the same coordinate, while GetFitBatch pairs the regular bins' fits with their
 * contents for evaluation at many points. Add and Merge combine the fits first and then leave the
 * contents to the base class, with addingFits_ keeping the two from combining fits twice.
 */
#include "Morvane/EFTHelperUtilities/interface/TH1EFT.h"

#include "BinFits.h"

#include "rootio/interface/TClass.h"

using namespace morvane;

TH1EFT::TH1EFT() = default;

TH1EFT::TH1EFT(char const* name, char const* title, Int_t nbins, Double_t xlow, Double_t xup)
    : TH1D(name, title, nbins, xlow, xup) {
  // The test matters because a negative count cast to an unsigned size would ask for a huge
  // vector.
  if (nbins > 0) binFits.resize(static_cast<std::size_t>(nbins));
}

TH1EFT::~TH1EFT() = default;

Int_t TH1EFT::Fill(Double_t x, Double_t w, WCFit fit) {
  // FindFixBin looks up the bin without extending the axis.
  binfits::mappedFit(*this, FindFixBin(x)).addFit(fit);
  return TH1D::Fill(x, w);
}

WCFit TH1EFT::GetBinFit(Int_t bin) { return binfits::mappedFit(*this, bin); }

void TH1EFT::SetBinFit(Int_t bin, WCFit fit) { binfits::mappedFit(*this, bin) = std::move(fit); }

WCFit TH1EFT::GetSumFit() { return binfits::sumFit(*this); }

void TH1EFT::ScaleFits(Double_t amount) { binfits::scaleFits(*this, amount); }

void TH1EFT::DumpFits() { binfits::dumpFits(*this); }

Double_t TH1EFT::GetBinContent(Int_t bin, WCPoint point) { return binfits::contentAt(*this, bin, point); }

FitBatch TH1EFT::GetFitBatch() const {
  std::vector<FitBatch::Bin> bins;
  // Bins 1 to GetNbinsX() only: underflow and overflow stay out, so batch entry 0 is bin 1.
  for (Int_t bin = 1; bin <= GetNbinsX(); ++bin) bins.push_back({binfits::mappedFit(*this, bin), GetBinContent(bin)});
  return FitBatch(std::move(bins));
}

void TH1EFT::EvalPoints(WCPointSet const& points, std::span<double> values, std::span<double> errors) const {
  GetFitBatch().evaluate(points, values, errors);
}

void TH1EFT::Scale(WCPoint point) {
  for (Int_t bin = 1; bin <= GetNbinsX(); ++bin) {
    // Content and error are both computed before either is written, so neither write can influence
    // the other value.
    double const content = GetBinContent(bin, point);
    double const error = binfits::mappedFit(*this, bin).evalPointError(&point);
    SetBinContent(bin, content);
    SetBinError(bin, error);
  }
}

void TH1EFT::SetBins(Int_t nbins, Double_t xmin, Double_t xmax) {
  // Clearing first drops the old fits; resize alone would keep those at surviving indices and
  // attach them to the new binning.
  binFits.clear();
  if (nbins > 0) binFits.resize(static_cast<std::size_t>(nbins));
  TH1::SetBins(nbins, xmin, xmax);
}

void TH1EFT::Copy(TObject& target) const {
  TH1::Copy(target);
  // A target that is a plain histogram still gets the base copy, just without fits.
  if (auto* copy = dynamic_cast<TH1EFT*>(&target)) binfits::copyFits(*this, *copy);
}

Bool_t TH1EFT::Add(const TH1* h1, Double_t c1) {
  if (h1 && h1->IsA()->InheritsFrom(TH1EFT::Class()))
    if (auto const* other = dynamic_cast<const TH1EFT*>(h1)) binfits::addFits(*this, *other, "TH1EFT");
  // Raised after the fits are added and held during the base Add. If that call goes through Merge,
  // the flag stops Merge from adding the same fits again.
  const binfits::ScopedFlag adding(addingFits_);
  return TH1::Add(h1, c1);
}

Long64_t TH1EFT::Merge(TCollection* list) {
  if (list && !addingFits_) binfits::mergeFits(*this, *list, "TH1EFT");
  return TH1::Merge(list);
}
