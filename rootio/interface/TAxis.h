#pragma once
// One axis of a histogram: fixed-width bins between fXmin and fXmax, or
// variable bins given by their edges (fXbins). Bin 0 is the underflow,
// 1 … fNbins the regular bins, fNbins + 1 the overflow.

#include "ClassVersions.h"
#include "TAttAxis.h"
#include "TNamed.h"

#include <memory>
#include <string>
#include <vector>

class TAxis : public TNamed, public TAttAxis {
public:
  // fBits flag set while a sub-range (SetRange) is active.
  static constexpr unsigned kAxisRange = 1u << 11;

  TAxis();
  TAxis(int nbins, double xlow, double xup);
  TAxis(int nbins, const double* xbins);
  ~TAxis() override;

  // Fixed bins.
  virtual void Set(int nbins, double xmin, double xmax);
  // Variable bins: nbins + 1 edges.
  virtual void Set(int nbins, const double* xbins);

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
  const std::vector<double>& GetXbins() const { return fXbins; }
  bool IsVariableBinSize() const { return !fXbins.empty(); }

  // First and last bin of the active range (1 and fNbins without one).
  int GetFirst() const;
  int GetLast() const;
  // Restricts statistics and integrals to bins first … last; (0, 0) removes it.
  virtual void SetRange(int first = 0, int last = 0);

  bool GetTimeDisplay() const { return fTimeDisplay; }
  const std::string& GetTimeFormat() const { return fTimeFormat; }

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

  ClassDef(TAxis, rootio::versions::kTAxis)
};
