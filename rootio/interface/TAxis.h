#pragma once
// One axis of a histogram: fixed-width bins between fXmin and fXmax, or
// variable bins given by their edges (fXbins). Bin 0 is the underflow,
// 1 … fNbins the regular bins, fNbins + 1 the overflow.

#include "rootio/interface/ClassVersions.h"
#include "rootio/interface/TAttAxis.h"
#include "rootio/interface/TNamed.h"

#include <memory>
#include <string>
#include <vector>

class TAxis : public TNamed, public TAttAxis {
public:
  // fBits flag set while a sub-range (SetRange) is active.
  static constexpr unsigned kAxisRange = 1u << 11;

  TAxis();
  TAxis(int nbins, double xlow, double xup);
  TAxis(int nbins, double const* xbins);
  ~TAxis() override;

  // Fixed bins.
  virtual void Set(int nbins, double xmin, double xmax);
  // Variable bins: nbins + 1 edges.
  virtual void Set(int nbins, double const* xbins);

  // Bin holding x: 0 below fXmin, fNbins + 1 from fXmax up (the upper edge is
  // in the overflow), and for NaN.
  virtual int FindBin(double x);
  virtual int FindFixBin(double x) const;

  virtual double GetBinCenter(int bin) const;
  virtual double GetBinLowEdge(int bin) const;
  virtual double GetBinUpEdge(int bin) const;
  virtual double GetBinWidth(int bin) const;

  int GetNbins() const { return fNbins; }
  double GetXmin() const { return fXmin; }
  double GetXmax() const { return fXmax; }
  // Edges of variable bins; empty for fixed bins.
  std::vector<double> const& GetXbins() const { return fXbins; }
  bool IsVariableBinSize() const { return !fXbins.empty(); }

  // First and last bin of the active range (1 and fNbins without one).
  int GetFirst() const;
  int GetLast() const;
  // Restricts statistics and integrals to bins first … last; (0, 0) removes it.
  virtual void SetRange(int first = 0, int last = 0);

  bool GetTimeDisplay() const { return fTimeDisplay; }
  std::string const& GetTimeFormat() const { return fTimeFormat; }

  // Bin labels (cut-flow axes): whether any bin has one, and the label of a
  // bin ("" for a bin without one). ROOT keeps each label as a TObjString
  // whose unique id is its bin.
  bool HasBinLabels() const;
  std::string GetBinLabel(int bin) const;
  // Labels bin `bin` (1 … fNbins), replacing its label if it has one.
  void SetBinLabel(int bin, std::string const& label);

  void Copy(TObject& target) const override;

protected:
  int fNbins = 1;
  double fXmin = 0;
  double fXmax = 1;
  std::vector<double> fXbins;
  int fFirst = 0;
  int fLast = 0;
  unsigned short fBits2 = 0;
  bool fTimeDisplay = false;
  std::string fTimeFormat;
  // Bin labels and their modifications as read from a file (THashList and
  // TList of label objects), written back unchanged.
  std::unique_ptr<TObject> fLabels;
  std::unique_ptr<TObject> fModLabs;

private:
  // Makes the label lists read from a file (or cloned) own their elements;
  // throws when a list shares an element with another record.
  void AdoptLabelLists();

  ClassDef(TAxis, rootio::versions::kTAxis)
};
