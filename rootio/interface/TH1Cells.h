#pragma once
// Histograms whose cells are stored as floats, ints, shorts or chars (TH1F,
// TH1I, TH1S, TH1C, TH2F, TH2I), as other programs write them. Every value
// is handed out as a double; a value stored into a narrower cell is cut to
// the cell's range, as ROOT does.

#include "rootio/interface/ClassVersions.h"
#include "rootio/interface/TH2.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace rootio {

// The cells of a histogram of base `Base` (TH1 or TH2) stored as `Cell`.
template <class Base, class Cell>
class CellArray : public Base {
public:
  Int_t GetSize() const { return static_cast<Int_t>(fArray.size()); }

protected:
  CellArray() { SetBinsLength(); }
  template <class... Args>
  explicit CellArray(Args... args) : Base(args...) {
    fArray.assign(static_cast<std::size_t>(this->fNcells), Cell{});
  }

  Double_t RetrieveBinContent(Int_t bin) const override { return fArray[static_cast<std::size_t>(bin)]; }
  void UpdateBinContent(Int_t bin, Double_t content) override {
    fArray[static_cast<std::size_t>(bin)] = toCell(content);
  }
  void SetBinsLength(Int_t n = -1) override {
    if (n < 0) n = (this->fXaxis.GetNbins() + 2) * (this->fDimension > 1 ? this->fYaxis.GetNbins() + 2 : 1);
    this->fNcells = n;
    fArray.resize(static_cast<std::size_t>(n), Cell{});
  }

  std::vector<Cell> fArray;

private:
  static Cell toCell(Double_t value) {
    if constexpr (std::is_floating_point_v<Cell>) {
      return static_cast<Cell>(value);
    } else {
      if (std::isnan(value)) return Cell{};
      auto const low = static_cast<Double_t>(std::numeric_limits<Cell>::min());
      auto const high = static_cast<Double_t>(std::numeric_limits<Cell>::max());
      return static_cast<Cell>(std::clamp(value, low, high));
    }
  }
};

}  // namespace rootio

#define PELLIX_DECLARE_CELL_HISTOGRAM(Name, Base, Cell, Version)                                    \
  class Name : public rootio::CellArray<Base, Cell> {                                               \
  public:                                                                                           \
    Name() = default;                                                                               \
    template <class... Args>                                                                        \
    explicit Name(char const* name, Args... args) : rootio::CellArray<Base, Cell>(name, args...) {} \
    ClassDef(Name, Version)                                                                         \
  };

PELLIX_DECLARE_CELL_HISTOGRAM(TH1F, TH1, float, rootio::versions::kTH1F)
PELLIX_DECLARE_CELL_HISTOGRAM(TH1I, TH1, int, rootio::versions::kTH1I)
PELLIX_DECLARE_CELL_HISTOGRAM(TH1S, TH1, short, rootio::versions::kTH1S)
PELLIX_DECLARE_CELL_HISTOGRAM(TH1C, TH1, char, rootio::versions::kTH1C)
PELLIX_DECLARE_CELL_HISTOGRAM(TH2F, TH2, float, rootio::versions::kTH2F)
PELLIX_DECLARE_CELL_HISTOGRAM(TH2I, TH2, int, rootio::versions::kTH2I)

#undef PELLIX_DECLARE_CELL_HISTOGRAM
