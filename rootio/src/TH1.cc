#include "rootio/interface/TH1.h"

#include "rootio/interface/RootIOError.h"
#include "rootio/interface/TClass.h"
#include "rootio/interface/TCollection.h"
#include "rootio/interface/TDirectory.h"
#include "rootio/interface/TList.h"
#include "rootio/src/HistMessages.h"
#include "rootio/src/HistOptions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>

namespace {
bool gAddDirectory = true;
bool gStatOverflows = false;

// Equality with a tolerance relative to a bin width, as ROOT's consistency checks use.
bool closeTo(double a, double b, double scale) { return std::abs(a - b) <= std::abs(scale) * 1e-10; }

bool sameLimits(TAxis const& a, TAxis const& b) {
  return closeTo(a.GetXmin(), b.GetXmin(), a.GetBinWidth(1)) &&
         closeTo(a.GetXmax(), b.GetXmax(), a.GetBinWidth(a.GetNbins()));
}

bool sameEdges(TAxis const& a, TAxis const& b) {
  auto const& ea = a.GetXbins();
  auto const& eb = b.GetXbins();
  if (ea.empty()) return true;  // fixed bins: the limits decide
  if (ea.size() != eb.size()) return false;
  for (std::size_t i = 0; i < ea.size(); ++i)
    if (!closeTo(ea[i], eb[i], a.GetBinWidth(static_cast<int>(i)))) return false;
  return true;
}

// The first bin whose label differs between the two histograms, as
// "a bin 3 'pass' vs b bin 3 'fail'"; empty when all agree.
std::string labelDifference(const TH1& a, const TH1& b) {
  TAxis const* axesA[] = {a.GetXaxis(), a.GetYaxis()};
  TAxis const* axesB[] = {b.GetXaxis(), b.GetYaxis()};
  char const* names[] = {"x", "y"};
  for (int d = 0; d < std::min(a.GetDimension(), 2); ++d) {
    if (!axesA[d]->HasBinLabels() && !axesB[d]->HasBinLabels()) continue;
    for (int bin = 1; bin <= axesA[d]->GetNbins(); ++bin) {
      std::string const la = axesA[d]->GetBinLabel(bin);
      std::string const lb = axesB[d]->GetBinLabel(bin);
      if (la != lb)
        return std::string(a.GetName()) + " " + names[d] + " bin " + std::to_string(bin) + " '" + la + "' vs " +
               b.GetName() + " '" + lb + "'";
    }
  }
  return {};
}

enum class Binning { kSame, kDifferentDimension, kDifferentNumberOfBins, kDifferentLimits, kDifferentEdges };

// ROOT's CheckConsistency: equal dimension and bin counts first, then limits,
// then (only for histograms with contents) variable bin edges.
Binning compareBinning(const TH1& a, const TH1& b) {
  if (&a == &b) return Binning::kSame;
  if (a.GetDimension() != b.GetDimension()) return Binning::kDifferentDimension;
  int const dim = a.GetDimension();
  if (a.GetNbinsX() != b.GetNbinsX() || (dim > 1 && a.GetNbinsY() != b.GetNbinsY()) ||
      (dim > 2 && a.GetNbinsZ() != b.GetNbinsZ()))
    return Binning::kDifferentNumberOfBins;
  TAxis const* axesA[] = {a.GetXaxis(), a.GetYaxis(), a.GetZaxis()};
  TAxis const* axesB[] = {b.GetXaxis(), b.GetYaxis(), b.GetZaxis()};
  for (int d = 0; d < dim; ++d)
    if (!sameLimits(*axesA[d], *axesB[d])) return Binning::kDifferentLimits;
  if (!a.IsEmpty() && !b.IsEmpty())
    for (int d = 0; d < dim; ++d)
      if (!sameEdges(*axesA[d], *axesB[d])) return Binning::kDifferentEdges;
  return Binning::kSame;
}
}  // namespace

// --- construction ------------------------------------------------------------

namespace {
void setBinning(TAxis& axis, Int_t n, Double_t low, Double_t up, Double_t const* edges) {
  if (edges)
    axis.Set(n, edges);
  else
    axis.Set(n, low, up);
}
}  // namespace

TH1::TH1() { NameAxes(); }

TH1::TH1(char const* name, char const* title, Int_t nbinsx, Double_t xlow, Double_t xup)
    : TNamed(name ? name : "", "") {
  fNcells = CellCount(GetName(), InitAxis(fXaxis, "TH1::TH1", "nbins", {nbinsx, xlow, xup, nullptr}));
  InitAxes(title);
  AttachToCurrentDirectory();
}

TH1::TH1(char const* name, char const* title, Int_t nbinsx, Double_t const* xbins) : TNamed(name ? name : "", "") {
  fNcells = CellCount(GetName(), InitAxis(fXaxis, "TH1::TH1", "nbins", {nbinsx, 0, 1, xbins}));
  InitAxes(title);
  AttachToCurrentDirectory();
}

Int_t TH1::InitAxis(TAxis& axis, char const* where, char const* count, AxisBinning bins) {
  if (bins.n <= 0) {
    rootio::histWarning(where, std::string(count) + " is <=0 - set to " + count + " = 1");
    bins.n = 1;
  }
  setBinning(axis, bins.n, bins.low, bins.up, bins.edges);
  return bins.n;
}

Int_t TH1::CellCount(char const* name, Int_t nx, Int_t ny) {
  std::int64_t const cells = (std::int64_t{nx} + 2) * (ny > 0 ? std::int64_t{ny} + 2 : 1);
  if (cells > std::numeric_limits<Int_t>::max()) {
    std::ostringstream message;
    message << "histogram '" << name << "': " << nx;
    if (ny > 0) message << " x " << ny;
    message << " bins make " << cells << " cells with under- and overflow, more than the "
            << std::numeric_limits<Int_t>::max() << " a histogram holds";
    throw rootio::RootIOError(message.str());
  }
  return static_cast<Int_t>(cells);
}

void TH1::NameAxes() {
  fXaxis.SetName("xaxis");
  fYaxis.SetName("yaxis");
  fZaxis.SetName("zaxis");
}

void TH1::InitAxes(char const* title) {
  NameAxes();
  // The default style of a new ROOT histogram.
  SetLineColor(602);
  SetFillColor(0);
  SetFillStyle(1001);
  SetTitle(title);
}

TH1::~TH1() { SetDirectory(nullptr); }

void TH1::SetTitle(char const* title) {
  // Split "main;x;y;z" at unescaped ';' ("#;" stands for a ';' in a title).
  std::vector<std::string> parts(1);
  const std::string text = title ? title : "";
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '#' && i + 1 < text.size() && text[i + 1] == ';') {
      parts.back() += ';';
      ++i;
    } else if (text[i] == ';' && parts.size() < 4) {
      parts.emplace_back();
    } else {
      parts.back() += text[i];
    }
  }
  TNamed::SetTitle(parts[0].c_str());
  TAxis* axes[] = {&fXaxis, &fYaxis, &fZaxis};
  for (std::size_t i = 1; i < parts.size(); ++i) axes[i - 1]->SetTitle(parts[i].c_str());
}

std::string TH1::Where(char const* method) const { return std::string(ClassName()) + "::" + method; }

// --- directory ---------------------------------------------------------------

void TH1::AddDirectory(Bool_t add) { gAddDirectory = add; }

Bool_t TH1::AddDirectoryStatus() { return gAddDirectory; }

void TH1::AttachToCurrentDirectory() {
  if (gAddDirectory) SetDirectory(TDirectory::CurrentDirectory());
}

void TH1::SetDirectory(TDirectory* dir) {
  if (fDirectory == dir) return;
  if (fDirectory) fDirectory->Remove(this);
  fDirectory = dir;
  if (fDirectory) fDirectory->Append(this);
}

void TH1::DirectoryAutoAdd(TDirectory* dir) {
  // Attaching to the directory a histogram is read from follows the
  // add-directory status; a closing directory (null) always detaches, or
  // the histogram would keep pointing at it.
  if (!dir || gAddDirectory) SetDirectory(dir);
}

// --- statistics modes --------------------------------------------------------

void TH1::StatOverflows(Bool_t flag) { gStatOverflows = flag; }

Bool_t TH1::GetDefaultStatOverflows() { return gStatOverflows; }

Bool_t TH1::GetStatOverflowsBehaviour() const {
  if (fStatOverflows == kNeutral) return gStatOverflows;
  return fStatOverflows == kConsider;
}

// --- filling -----------------------------------------------------------------

Int_t TH1::Fill(Double_t x) {
  fEntries++;
  const Int_t bin = fXaxis.FindBin(x);
  if (bin < 0) return -1;
  AddBinContent(bin);
  if (!fSumw2.empty()) ++fSumw2[bin];
  // Under/overflow fills count as entries but, by default, not in the sums.
  if ((bin == 0 || bin > fXaxis.GetNbins()) && !GetStatOverflowsBehaviour()) return -1;
  ++fTsumw;
  ++fTsumw2;
  fTsumwx += x;
  fTsumwx2 += x * x;
  return bin;
}

Int_t TH1::Fill(Double_t x, Double_t w) {
  fEntries++;
  const Int_t bin = fXaxis.FindBin(x);
  if (bin < 0) return -1;
  // ROOT starts storing squared weights at the first weight that is not 1.
  if (fSumw2.empty() && w != 1.0) Sumw2();
  if (!fSumw2.empty()) fSumw2[bin] += w * w;
  AddBinContent(bin, w);
  if ((bin == 0 || bin > fXaxis.GetNbins()) && !GetStatOverflowsBehaviour()) return -1;
  fTsumw += w;
  fTsumw2 += w * w;
  fTsumwx += w * x;
  fTsumwx2 += w * x * x;
  return bin;
}

// --- bins --------------------------------------------------------------------

Int_t TH1::FindBin(Double_t x, Double_t y, Double_t z) {
  const Int_t binx = fXaxis.FindBin(x);
  if (fDimension < 2) return binx;
  const Int_t biny = fYaxis.FindBin(y);
  if (fDimension < 3) return GetBin(binx, biny);
  return GetBin(binx, biny, fZaxis.FindBin(z));
}

Int_t TH1::FindFixBin(Double_t x, Double_t y, Double_t z) const {
  const Int_t binx = fXaxis.FindFixBin(x);
  if (fDimension < 2) return binx;
  const Int_t biny = fYaxis.FindFixBin(y);
  if (fDimension < 3) return GetBin(binx, biny);
  return GetBin(binx, biny, fZaxis.FindFixBin(z));
}

Int_t TH1::GetBin(Int_t binx, Int_t, Int_t) const { return std::clamp(binx, 0, fXaxis.GetNbins() + 1); }

Double_t TH1::GetBinContent(Int_t bin) const {
  if (fNcells <= 0) return 0;
  return RetrieveBinContent(std::clamp(bin, 0, fNcells - 1));
}

Double_t TH1::GetBinContent(Int_t binx, Int_t biny) const { return GetBinContent(GetBin(binx, biny)); }

void TH1::SetBinContent(Int_t bin, Double_t content) {
  // ROOT counts every SetBinContent as an entry and zeroes fTsumw, which makes
  // GetStats recompute the statistics from the bin contents and centres.
  fEntries++;
  fTsumw = 0;
  if (bin < 0 || bin >= fNcells) return;
  UpdateBinContent(bin, content);
}

void TH1::SetBinContent(Int_t binx, Int_t biny, Double_t content) { SetBinContent(GetBin(binx, biny), content); }

void TH1::AddBinContent(Int_t bin) { UpdateBinContent(bin, RetrieveBinContent(bin) + 1); }

void TH1::AddBinContent(Int_t bin, Double_t w) { UpdateBinContent(bin, RetrieveBinContent(bin) + w); }

Double_t TH1::GetBinError(Int_t bin) const {
  if (fNcells <= 0) return 0;
  bin = std::clamp(bin, 0, fNcells - 1);
  // Without Sumw2 ROOT takes the Poisson error of an unweighted count.
  if (!fSumw2.empty()) return std::sqrt(fSumw2[bin]);
  return std::sqrt(std::abs(RetrieveBinContent(bin)));
}

Double_t TH1::GetBinError(Int_t binx, Int_t biny) const { return GetBinError(GetBin(binx, biny)); }

void TH1::SetBinError(Int_t bin, Double_t error) {
  // Setting one error makes the histogram keep squared weights for all bins
  // (initialised from the contents), as in ROOT.
  if (fSumw2.empty()) Sumw2();
  if (bin < 0 || bin >= static_cast<Int_t>(fSumw2.size())) return;
  fSumw2[bin] = error * error;
  fBinStatErrOpt = kNormal;
}

void TH1::SetBinError(Int_t binx, Int_t biny, Double_t error) { SetBinError(GetBin(binx, biny), error); }

void TH1::Sumw2(Bool_t flag) {
  if (!flag) {
    fSumw2.clear();
    return;
  }
  if (static_cast<Int_t>(fSumw2.size()) == fNcells) {
    rootio::histWarning(Where("Sumw2"), "Sum of squares of weights structure already created");
    return;
  }
  fSumw2.assign(fNcells, 0.0);
  // Contents so far came from unit weights: their squared sums equal the contents.
  if (fEntries > 0)
    for (Int_t i = 0; i < fNcells; ++i) fSumw2[i] = std::abs(RetrieveBinContent(i));
}

// --- binning -----------------------------------------------------------------

// ROOT's SetBins changes the axes and resizes the arrays (keeping the first
// cells as they were); it neither clears contents nor touches the statistics.
void TH1::SetBins(Int_t nx, Double_t xmin, Double_t xmax) {
  ResetBins(1, {nx, xmin, xmax, nullptr}, {1, 0, 1, nullptr});
}

void TH1::SetBins(Int_t nx, Double_t const* xBins) { ResetBins(1, {nx, 0, 0, xBins}, {1, 0, 1, nullptr}); }

void TH1::SetBins(Int_t nx, Double_t xmin, Double_t xmax, Int_t ny, Double_t ymin, Double_t ymax) {
  ResetBins(2, {nx, xmin, xmax, nullptr}, {ny, ymin, ymax, nullptr});
}

void TH1::SetBins(Int_t nx, Double_t const* xBins, Int_t ny, Double_t const* yBins) {
  ResetBins(2, {nx, 0, 0, xBins}, {ny, 0, 0, yBins});
}

void TH1::ResetBins(Int_t dimension, AxisBinning x, AxisBinning y) {
  if (fDimension != dimension) {
    rootio::histError(Where("SetBins"), dimension == 1 ? "Operation only valid for 1-d histograms"
                                                       : "Operation only valid for 2-D histograms");
    return;
  }
  Int_t const cells = CellCount(GetName(), x.n, dimension == 2 ? y.n : 0);  // throws before any change
  fXaxis.SetRange(0, 0);
  if (dimension == 2) fYaxis.SetRange(0, 0);
  setBinning(fXaxis, x.n, x.low, x.up, x.edges);
  setBinning(fYaxis, y.n, y.low, y.up, y.edges);
  fZaxis.Set(1, 0, 1);
  SetBinsLength(cells);
  if (!fSumw2.empty()) fSumw2.resize(fNcells, 0.0);
}

// --- copies ------------------------------------------------------------------

void TH1::Copy(TObject& target) const {
  auto& h = static_cast<TH1&>(target);
  // As in ROOT, the copy goes to the current directory (if the add-directory
  // status is on), not to the directory of the original.
  h.SetDirectory(nullptr);
  TNamed::Copy(h);
  static_cast<TAttLine&>(h) = *this;
  static_cast<TAttFill&>(h) = *this;
  static_cast<TAttMarker&>(h) = *this;
  h.fDimension = fDimension;
  fXaxis.Copy(h.fXaxis);
  fYaxis.Copy(h.fYaxis);
  fZaxis.Copy(h.fZaxis);
  h.fBarOffset = fBarOffset;
  h.fBarWidth = fBarWidth;
  h.fEntries = fEntries;
  h.fTsumw = fTsumw;
  h.fTsumw2 = fTsumw2;
  h.fTsumwx = fTsumwx;
  h.fTsumwx2 = fTsumwx2;
  h.fMaximum = fMaximum;
  h.fMinimum = fMinimum;
  h.fNormFactor = fNormFactor;
  h.fContour = fContour;
  h.fSumw2 = fSumw2;
  h.fOption = fOption;
  h.fBinStatErrOpt = fBinStatErrOpt;
  h.fStatOverflows = fStatOverflows;
  h.SetBinsLength(fNcells);
  for (Int_t i = 0; i < fNcells; ++i) h.UpdateBinContent(i, RetrieveBinContent(i));
  h.AttachToCurrentDirectory();
}

TObject* TH1::Clone(char const* newname) const {
  // A default object of the same (possibly derived) class, filled by the
  // virtual Copy, as ROOT clones histograms.
  auto* clone = static_cast<TH1*>(IsA()->New());
  Copy(*clone);
  if (newname && *newname) clone->SetName(newname);
  return clone;
}

// --- arithmetic --------------------------------------------------------------

Bool_t TH1::Add(const TH1* h1, Double_t c1) {
  if (!h1) {
    rootio::histError(Where("Add"), "Attempt to add a non-existing histogram");
    return kFALSE;
  }
  // ROOT: histograms of different binning are still added bin by bin after a
  // warning when only limits differ; a different bin count is an error,
  // except for c1 == 1, where ROOT hands over to Merge (which can combine
  // aligned axes).
  bool const useMerge = (c1 == 1.0);
  switch (compareBinning(*this, *h1)) {
    case Binning::kSame: break;
    case Binning::kDifferentDimension:
      rootio::histError(Where("Add"), "Attempt to add histograms with different dimensions");
      return kFALSE;
    case Binning::kDifferentNumberOfBins:
      if (!useMerge) {
        std::ostringstream msg;
        msg << "Attempt to add histograms with different number of bins : nbins h1 = " << GetNbinsX()
            << " , nbins h2 =  " << h1->GetNbinsX();
        rootio::histError(Where("Add"), msg.str());
        return kFALSE;
      }
      rootio::histInfo(Where("Add"),
                       "Attempt to add histograms with different number of bins - trying to use TH1::Merge");
      break;
    case Binning::kDifferentLimits:
      if (useMerge)
        rootio::histInfo(Where("Add"),
                         "Attempt to add histograms with different axis limits - trying to use TH1::Merge");
      else
        rootio::histWarning(Where("Add"), "Attempt to add histograms with different axis limits");
      break;
    case Binning::kDifferentEdges:
      if (useMerge)
        rootio::histInfo(Where("Add"),
                         "Attempt to add histograms with different bin limits - trying to use TH1::Merge");
      else
        rootio::histWarning(Where("Add"), "Attempt to add histograms with different bin limits");
      break;
  }
  if (useMerge && compareBinning(*this, *h1) != Binning::kSame) {
    TList list;
    list.Add(const_cast<TH1*>(h1));
    return Merge(&list) >= 0;
  }

  if (fSumw2.empty() && h1->GetSumw2N() != 0) Sumw2();

  // Entries add up (with the factor, made positive); the statistics sums add
  // with c1 (c1² for sumw2) unless c1 < 0, where ROOT recomputes them from
  // the bins to avoid negative variances.
  const Double_t entries = std::abs(GetEntries() + c1 * h1->GetEntries());
  bool const resetStats = c1 < 0;
  Double_t s1[kNstat] = {0};
  Double_t s2[kNstat] = {0};
  if (!resetStats) {
    GetStats(s1);
    h1->GetStats(s2);
  }
  SetMinimum();
  SetMaximum();

  Double_t factor = 1;
  if (h1->GetNormFactor() != 0) factor = h1->GetNormFactor() / h1->GetSumOfWeights();
  const Double_t c1sq = c1 * c1;
  for (Int_t bin = 0; bin < fNcells; ++bin) {
    AddBinContent(bin, c1 * factor * h1->RetrieveBinContent(bin));
    if (!fSumw2.empty()) {
      const Double_t e1 = factor * h1->GetBinError(bin);
      fSumw2[bin] += c1sq * e1 * e1;
    }
  }

  if (resetStats) {
    ResetStats();
  } else {
    for (int i = 0; i < kNstat; ++i) s1[i] += (i == 1 ? c1sq : c1) * s2[i];
    PutStats(s1);
    SetEntries(entries);
  }
  return kTRUE;
}

Long64_t TH1::Merge(TCollection* list) {
  if (!list) return 0;
  std::vector<const TH1*> inputs;
  for (TObject* obj : *list) {
    if (!obj) continue;
    auto const* h = dynamic_cast<const TH1*>(obj);
    if (!h) {
      rootio::histError(Where("Merge"),
                        std::string("Attempt to merge object of class: ") + obj->ClassName() + " to a " + ClassName());
      return -1;
    }
    if (h == this) continue;
    inputs.push_back(h);
  }
  if (inputs.empty()) return static_cast<Long64_t>(GetEntries());

  // Merging adds bin by bin, so every input must have this histogram's binning.
  for (const TH1* h : inputs) {
    const Binning binning = compareBinning(*this, *h);
    if (binning == Binning::kSame) continue;
    std::ostringstream msg;
    if (binning == Binning::kDifferentDimension) {
      msg << "Cannot merge histograms of different dimensions: " << GetName() << " (" << fDimension << "), "
          << h->GetName() << " (" << h->GetDimension() << ")";
    } else {
      msg << "Cannot merge histograms - limits are inconsistent:\n first: " << GetName() << " (" << GetNbinsX() << ", "
          << fXaxis.GetXmin() << ", " << fXaxis.GetXmax() << "), second: " << h->GetName() << " (" << h->GetNbinsX()
          << ", " << h->GetXaxis()->GetXmin() << ", " << h->GetXaxis()->GetXmax() << ")";
    }
    rootio::histError(Where("Merge"), msg.str());
    return -1;
  }
  // Bins add up by number: labelled bins must carry the same labels.
  for (const TH1* h : inputs)
    if (std::string const difference = labelDifference(*this, *h); !difference.empty()) {
      rootio::histError(Where("Merge"), "Cannot merge histograms with different bin labels: " + difference);
      return -1;
    }

  Double_t totals[kNstat] = {0};
  GetStats(totals);
  Double_t entries = GetEntries();
  for (const TH1* h : inputs)
    if (fSumw2.empty() && h->GetSumw2N() != 0) Sumw2();
  for (const TH1* h : inputs) {
    if (h->IsEmpty()) continue;
    Double_t stats[kNstat] = {0};
    h->GetStats(stats);
    for (int i = 0; i < kNstat; ++i) totals[i] += stats[i];
    entries += h->GetEntries();
    for (Int_t bin = 0; bin < fNcells; ++bin) {
      AddBinContent(bin, h->RetrieveBinContent(bin));
      if (!fSumw2.empty()) {
        const Double_t e = h->GetBinError(bin);
        fSumw2[bin] += e * e;
      }
    }
  }
  PutStats(totals);
  SetEntries(entries);
  return static_cast<Long64_t>(GetEntries());
}

void TH1::Scale(Double_t c1, Option_t* option) {
  // Errors of a scaled histogram can no longer be derived from its contents,
  // so ROOT switches Sumw2 on first (unless "nosw2").
  if (!rootio::hasOption(option, "nosw2") && fSumw2.empty()) Sumw2();
  if (rootio::hasOption(option, "width")) {
    // Divide each cell by its bin width(s); statistics are recomputed.
    for (Int_t bin = 0; bin < fNcells; ++bin) {
      const Int_t nx = GetNbinsX() + 2;
      const Int_t ny = GetNbinsY() + 2;
      const Int_t bx = bin % nx;
      const Int_t by = (bin / nx) % ny;
      const Int_t bz = bin / (nx * ny);
      Double_t width = fXaxis.GetBinWidth(bx);
      if (fDimension > 1) width *= fYaxis.GetBinWidth(by);
      if (fDimension > 2) width *= fZaxis.GetBinWidth(bz);
      const Double_t f = c1 / width;
      UpdateBinContent(bin, f * RetrieveBinContent(bin));
      if (!fSumw2.empty()) fSumw2[bin] *= f * f;
    }
    const Double_t entries = fEntries;
    ResetStats();
    fEntries = entries;
    return;
  }
  for (Int_t bin = 0; bin < fNcells; ++bin) UpdateBinContent(bin, c1 * RetrieveBinContent(bin));
  for (double& sw2 : fSumw2) sw2 *= c1 * c1;
  // Scaling keeps the number of entries; the sums scale like the contents.
  Double_t s[kNstat] = {0};
  GetStats(s);
  for (int i = 0; i < kNstat; ++i) s[i] *= (i == 1 ? c1 * c1 : c1);
  PutStats(s);
  SetMinimum();
  SetMaximum();
}

void TH1::Reset(Option_t* option) {
  for (Int_t bin = 0; bin < fNcells; ++bin) UpdateBinContent(bin, 0);
  std::fill(fSumw2.begin(), fSumw2.end(), 0.0);
  Double_t zero[kNstat] = {0};
  PutStats(zero);
  fEntries = 0;
  if (rootio::hasOption(option, "ices")) return;
  fMaximum = -1111;
  fMinimum = -1111;
}

// --- sums --------------------------------------------------------------------

Double_t TH1::Integral(Option_t* option) const { return Integral(fXaxis.GetFirst(), fXaxis.GetLast(), option); }

Double_t TH1::Integral(Int_t binx1, Int_t binx2, Option_t* option) const {
  const Int_t nx = GetNbinsX() + 2;
  if (binx1 < 0) binx1 = 0;
  if (binx2 >= nx || binx2 < binx1) binx2 = nx - 1;
  bool const width = rootio::hasOption(option, "width");
  Double_t sum = 0;
  for (Int_t bin = binx1; bin <= binx2; ++bin) sum += RetrieveBinContent(bin) * (width ? fXaxis.GetBinWidth(bin) : 1.0);
  return sum;
}

Double_t TH1::GetSumOfWeights() const {
  Double_t sum = 0;
  const Int_t ny = fDimension > 1 ? GetNbinsY() : 1;
  const Int_t nz = fDimension > 2 ? GetNbinsZ() : 1;
  const Int_t firstY = fDimension > 1 ? 1 : 0;
  const Int_t firstZ = fDimension > 2 ? 1 : 0;
  for (Int_t bz = firstZ; bz < firstZ + nz; ++bz)
    for (Int_t by = firstY; by < firstY + ny; ++by)
      for (Int_t bx = 1; bx <= GetNbinsX(); ++bx) sum += RetrieveBinContent(GetBin(bx, by, bz));
  return sum;
}

// --- statistics --------------------------------------------------------------

void TH1::GetStats(Double_t* stats) const {
  // fTsumw == 0 with entries means the sums were invalidated (SetBinContent):
  // recompute them from the bins at their centres, as ROOT does; so too when
  // a sub-range is active.
  if ((fTsumw == 0 && fEntries > 0) || fXaxis.TestBit(TAxis::kAxisRange)) {
    for (int i = 0; i < 4; ++i) stats[i] = 0;
    Int_t first = 0, last = 0;
    StatsBinRange(fXaxis, first, last);
    for (Int_t bin = first; bin <= last; ++bin) AddCellStats(stats, bin, fXaxis.GetBinCenter(bin));
  } else {
    stats[0] = fTsumw;
    stats[1] = fTsumw2;
    stats[2] = fTsumwx;
    stats[3] = fTsumwx2;
  }
}

void TH1::StatsBinRange(TAxis const& axis, Int_t& first, Int_t& last) const {
  first = axis.GetFirst();
  last = axis.GetLast();
  if (GetStatOverflowsBehaviour() && !axis.TestBit(TAxis::kAxisRange)) {
    if (first == 1) first = 0;
    if (last == axis.GetNbins()) last += 1;
  }
}

Double_t TH1::AddCellStats(Double_t* stats, Int_t bin, Double_t x) const {
  const Double_t w = RetrieveBinContent(bin);
  const Double_t err = std::abs(GetBinError(bin));
  stats[0] += w;
  stats[1] += err * err;
  stats[2] += w * x;
  stats[3] += w * x * x;
  return w;
}

void TH1::PutStats(Double_t* stats) {
  fTsumw = stats[0];
  fTsumw2 = stats[1];
  fTsumwx = stats[2];
  fTsumwx2 = stats[3];
}

void TH1::ResetStats() {
  Double_t stats[kNstat] = {0};
  fTsumw = 0;
  fEntries = 1;  // forces GetStats to recompute from the bins
  GetStats(stats);
  PutStats(stats);
  // Weighted histograms get their effective number of entries.
  fEntries = std::abs(fTsumw);
  if (!fSumw2.empty() && fTsumw > 0 && stats[1] > 0) fEntries = stats[0] * stats[0] / stats[1];
}

Double_t TH1::GetEffectiveEntries() const {
  Double_t s[kNstat] = {0};
  GetStats(s);
  return s[1] ? s[0] * s[0] / s[1] : 0;
}

Double_t TH1::GetMean(Int_t axis) const {
  if (axis < 1 || axis > fDimension) return 0;
  Double_t s[kNstat] = {0};
  GetStats(s);
  if (s[0] == 0) return 0;
  return s[2 * axis] / s[0];
}

Double_t TH1::GetStdDev(Int_t axis) const {
  if (axis < 1 || axis > fDimension) return 0;
  Double_t s[kNstat] = {0};
  GetStats(s);
  if (s[0] == 0) return 0;
  const Double_t mean = s[2 * axis] / s[0];
  const Double_t variance = std::abs(s[2 * axis + 1] / s[0] - mean * mean);
  return std::sqrt(variance);
}

Bool_t TH1::IsEmpty() const {
  if (fTsumw != 0 || fEntries != 0) return kFALSE;
  for (Int_t bin = 0; bin < fNcells; ++bin)
    if (RetrieveBinContent(bin) != 0) return kFALSE;
  return kTRUE;
}
