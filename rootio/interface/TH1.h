#pragma once
// Base of all histograms, with ROOT's semantics: bins numbered with the
// underflow 0 and the overflow nbins + 1 (global bins x + (nx + 2) * y in
// 2-D), statistics sums kept at fill time, optional per-bin sums of squared
// weights (Sumw2). The bin contents live in the derived classes (TH1D, TH2D).
//
// Histograms created while a directory is current attach to it, unless
// TH1::AddDirectory(false) was called; they detach again when destroyed.

#include "rootio/interface/ClassVersions.h"
#include "rootio/interface/TAttFill.h"
#include "rootio/interface/TAttLine.h"
#include "rootio/interface/TAttMarker.h"
#include "rootio/interface/TAxis.h"
#include "rootio/interface/TNamed.h"

#include <string>
#include <vector>

class TCollection;
class TDirectory;

class TH1 : public TNamed, public TAttLine, public TAttFill, public TAttMarker {
public:
  // How bin errors are computed; only kNormal is evaluated here (others are
  // stored and written back unchanged).
  enum EBinErrorOpt { kNormal = 0, kPoisson = 1, kPoisson2 = 2 };
  // Whether under- and overflow fills enter the statistics sums.
  enum EStatOverflows { kIgnore = 0, kConsider = 1, kNeutral = 2 };
  // Size of the statistics arrays of GetStats/PutStats: sumw, sumw2, sumwx,
  // sumwx2, sumwy, sumwy2, sumwxy, then z sums.
  static constexpr int kNstat = 13;

  ~TH1() override;

  // --- filling -----------------------------------------------------------
  virtual Int_t Fill(Double_t x);
  virtual Int_t Fill(Double_t x, Double_t w);

  // --- bins --------------------------------------------------------------
  virtual Int_t FindBin(Double_t x, Double_t y = 0, Double_t z = 0);
  virtual Int_t FindFixBin(Double_t x, Double_t y = 0, Double_t z = 0) const;
  // Global bin of (binx, biny, binz), coordinates clamped to under/overflow.
  virtual Int_t GetBin(Int_t binx, Int_t biny = 0, Int_t binz = 0) const;

  virtual Double_t GetBinContent(Int_t bin) const;
  virtual Double_t GetBinContent(Int_t binx, Int_t biny) const;
  virtual void SetBinContent(Int_t bin, Double_t content);
  virtual void SetBinContent(Int_t binx, Int_t biny, Double_t content);
  virtual void AddBinContent(Int_t bin);
  virtual void AddBinContent(Int_t bin, Double_t w);

  virtual Double_t GetBinError(Int_t bin) const;
  virtual Double_t GetBinError(Int_t binx, Int_t biny) const;
  virtual void SetBinError(Int_t bin, Double_t error);
  virtual void SetBinError(Int_t binx, Int_t biny, Double_t error);

  // Keeps per-bin sums of squared weights from now on (false drops them).
  virtual void Sumw2(Bool_t flag = kTRUE);
  Int_t GetSumw2N() const { return static_cast<Int_t>(fSumw2.size()); }
  std::vector<double> const& GetSumw2() const { return fSumw2; }

  // --- binning -----------------------------------------------------------
  Int_t GetDimension() const { return fDimension; }
  Int_t GetNcells() const { return fNcells; }
  virtual Int_t GetNbinsX() const { return fXaxis.GetNbins(); }
  virtual Int_t GetNbinsY() const { return fYaxis.GetNbins(); }
  virtual Int_t GetNbinsZ() const { return fZaxis.GetNbins(); }
  TAxis* GetXaxis() { return &fXaxis; }
  TAxis* GetYaxis() { return &fYaxis; }
  TAxis* GetZaxis() { return &fZaxis; }
  TAxis const* GetXaxis() const { return &fXaxis; }
  TAxis const* GetYaxis() const { return &fYaxis; }
  TAxis const* GetZaxis() const { return &fZaxis; }

  virtual void SetBins(Int_t nx, Double_t xmin, Double_t xmax);
  virtual void SetBins(Int_t nx, Double_t const* xBins);
  virtual void SetBins(Int_t nx, Double_t xmin, Double_t xmax, Int_t ny, Double_t ymin, Double_t ymax);
  virtual void SetBins(Int_t nx, Double_t const* xBins, Int_t ny, Double_t const* yBins);

  // --- whole-histogram operations -----------------------------------------
  void Copy(TObject& target) const override;
  TObject* Clone(char const* newname = "") const override;
  virtual Bool_t Add(const TH1* h1, Double_t c1 = 1);
  virtual Long64_t Merge(TCollection* list);
  virtual void Scale(Double_t c1 = 1, Option_t* option = "");
  virtual void Reset(Option_t* option = "");

  virtual Double_t Integral(Option_t* option = "") const;
  virtual Double_t Integral(Int_t binx1, Int_t binx2, Option_t* option = "") const;
  virtual Double_t GetSumOfWeights() const;

  // --- statistics ---------------------------------------------------------
  virtual Double_t GetEntries() const { return fEntries; }
  virtual void SetEntries(Double_t n) { fEntries = n; }
  virtual Double_t GetEffectiveEntries() const;
  virtual void GetStats(Double_t* stats) const;
  virtual void PutStats(Double_t* stats);
  virtual void ResetStats();
  virtual Double_t GetMean(Int_t axis = 1) const;
  virtual Double_t GetStdDev(Int_t axis = 1) const;
  Bool_t IsEmpty() const;

  Double_t GetNormFactor() const { return fNormFactor; }
  virtual void SetNormFactor(Double_t factor = 1) { fNormFactor = factor; }
  virtual void SetMaximum(Double_t maximum = -1111) { fMaximum = maximum; }
  virtual void SetMinimum(Double_t minimum = -1111) { fMinimum = minimum; }
  EBinErrorOpt GetBinErrorOption() const { return fBinStatErrOpt; }
  EStatOverflows GetStatOverflows() const { return fStatOverflows; }
  void SetStatOverflows(EStatOverflows mode) { fStatOverflows = mode; }
  // Global default used by histograms whose mode is kNeutral (false, as in ROOT).
  static void StatOverflows(Bool_t flag);
  static Bool_t GetDefaultStatOverflows();

  // "title;x title;y title;z title" sets the axis titles too ("#;" is a literal ';').
  void SetTitle(char const* title = "") override;

  // --- directory ---------------------------------------------------------
  static void AddDirectory(Bool_t add = kTRUE);
  static Bool_t AddDirectoryStatus();
  virtual void SetDirectory(TDirectory* dir);
  TDirectory* GetDirectory() const { return fDirectory; }
  // Hook called when a histogram is read from dir: attaches it when the
  // add-directory status is on. Called with null when the directory closes:
  // detaches.
  virtual void DirectoryAutoAdd(TDirectory* dir);

protected:
  TH1();
  TH1(char const* name, char const* title, Int_t nbinsx, Double_t xlow, Double_t xup);
  TH1(char const* name, char const* title, Int_t nbinsx, Double_t const* xbins);
  TH1(const TH1&) = delete;
  TH1& operator=(const TH1&) = delete;

  // Storage of the bin contents, provided by the derived class.
  virtual Double_t RetrieveBinContent(Int_t bin) const = 0;
  virtual void UpdateBinContent(Int_t bin, Double_t content) = 0;
  // Resizes the contents to n cells, keeping the first ones (ROOT's TArray::Set).
  virtual void SetBinsLength(Int_t n = -1) = 0;

  Bool_t GetStatOverflowsBehaviour() const;
  // Name used in messages: "<class>::<method>".
  std::string Where(char const* method) const;
  // Attaches to the current directory when the add-directory status is on.
  void AttachToCurrentDirectory();
  // One axis of a constructor or of SetBins: edges when given, else n even
  // bins from low to up.
  struct AxisBinning {
    Int_t n;
    Double_t low;
    Double_t up;
    Double_t const* edges;
  };
  // Sets up `axis` of a new histogram; n <= 0 is warned about (from `where`,
  // naming the argument `count`) and taken as 1. Returns the bin count.
  static Int_t InitAxis(TAxis& axis, char const* where, char const* count, AxisBinning bins);
  // The cells (bins with under- and overflow) of `nx` x `ny` bins (ny = 0:
  // one axis), counted in 64 bits: more than an Int_t holds, as the file
  // counts them, throws rootio::RootIOError naming the histogram.
  static Int_t CellCount(char const* name, Int_t nx, Int_t ny = 0);
  // Statistics recomputed from the cells: the bins taken along `axis` (its
  // range, widened to under- and overflow when those count and no range is
  // set), and one cell's share of the four sums of 1-D (returns its content).
  void StatsBinRange(TAxis const& axis, Int_t& first, Int_t& last) const;
  Double_t AddCellStats(Double_t* stats, Int_t bin, Double_t x) const;
  // Checks, after reading, that cells, axes and arrays agree (nContents:
  // the number of bin contents read); throws rootio::RootIOError otherwise.
  void CheckReadLayout(Int_t nContents) const;

  Int_t fNcells = 0;
  TAxis fXaxis;
  TAxis fYaxis;
  TAxis fZaxis;
  Short_t fBarOffset = 0;
  Short_t fBarWidth = 1000;
  Double_t fEntries = 0;
  Double_t fTsumw = 0;
  Double_t fTsumw2 = 0;
  Double_t fTsumwx = 0;
  Double_t fTsumwx2 = 0;
  Double_t fMaximum = -1111;
  Double_t fMinimum = -1111;
  Double_t fNormFactor = 0;
  std::vector<double> fContour;
  std::vector<double> fSumw2;
  std::string fOption;
  EBinErrorOpt fBinStatErrOpt = kNormal;
  EStatOverflows fStatOverflows = kNeutral;
  Int_t fDimension = 1;
  TDirectory* fDirectory = nullptr;  //! not persistent

private:
  void NameAxes();
  void InitAxes(char const* title);
  // The SetBins overloads of a `dimension`-axis histogram (y ignored in 1-d).
  void ResetBins(Int_t dimension, AxisBinning x, AxisBinning y);

  ClassDef(TH1, rootio::versions::kTH1)
};
