#pragma once
// Array of doubles that a histogram derives from to hold its bin contents
// (ROOT's TArrayD). Resizing keeps the leading values and zeroes new ones.

#include "rootio/interface/Rtypes.h"

#include <vector>

class TArrayD {
public:
  TArrayD() = default;
  explicit TArrayD(Int_t n) : fArray(n > 0 ? n : 0, 0.0) {}
  virtual ~TArrayD() = default;

  Int_t GetSize() const { return static_cast<Int_t>(fArray.size()); }
  void Set(Int_t n) { fArray.resize(n > 0 ? n : 0, 0.0); }
  void Reset(Double_t value = 0) { fArray.assign(fArray.size(), value); }

  Double_t* GetArray() { return fArray.data(); }
  Double_t const* GetArray() const { return fArray.data(); }
  Double_t GetAt(Int_t i) const { return fArray.at(i); }
  void SetAt(Double_t value, Int_t i) { fArray.at(i) = value; }
  Double_t& operator[](Int_t i) { return fArray[i]; }
  Double_t operator[](Int_t i) const { return fArray[i]; }

protected:
  std::vector<Double_t> fArray;
};
