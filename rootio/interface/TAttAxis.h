/*
 * Holds the drawing style of an axis as plain values that TAxis inherits beside TNamed. Setters
 * store their argument unchecked and getters return it, so no call order is needed. ClassDefNV at
 * the end adds the class identity and declares the Streamer that writes these members.
 */
#pragma once
// Drawing attributes of an axis (divisions, label and title style).

#include "rootio/interface/Rtypes.h"

class TAttAxis {
public:
  TAttAxis() = default;
  virtual ~TAttAxis() = default;

  Int_t GetNdivisions() const { return fNdivisions; }
  Short_t GetAxisColor() const { return fAxisColor; }
  Short_t GetLabelColor() const { return fLabelColor; }
  Short_t GetLabelFont() const { return fLabelFont; }
  Float_t GetLabelOffset() const { return fLabelOffset; }
  Float_t GetLabelSize() const { return fLabelSize; }
  Float_t GetTickLength() const { return fTickLength; }
  Float_t GetTitleOffset() const { return fTitleOffset; }
  Float_t GetTitleSize() const { return fTitleSize; }
  Short_t GetTitleColor() const { return fTitleColor; }
  Short_t GetTitleFont() const { return fTitleFont; }

  // The setters are virtual, so a derived axis can override them, while IsA and Streamer from
  // ClassDefNV are not.
  virtual void SetNdivisions(Int_t n) { fNdivisions = n; }
  virtual void SetAxisColor(Short_t color) { fAxisColor = color; }
  virtual void SetLabelColor(Short_t color) { fLabelColor = color; }
  virtual void SetLabelFont(Short_t font) { fLabelFont = font; }
  virtual void SetLabelOffset(Float_t offset) { fLabelOffset = offset; }
  virtual void SetLabelSize(Float_t size) { fLabelSize = size; }
  virtual void SetTickLength(Float_t length) { fTickLength = length; }
  virtual void SetTitleOffset(Float_t offset) { fTitleOffset = offset; }
  virtual void SetTitleSize(Float_t size) { fTitleSize = size; }
  virtual void SetTitleColor(Short_t color) { fTitleColor = color; }
  virtual void SetTitleFont(Short_t font) { fTitleFont = font; }

protected:
  // ROOT's default style values, so an untouched axis looks the same in any reader.
  Int_t fNdivisions = 510;
  Short_t fAxisColor = 1;
  Short_t fLabelColor = 1;
  Short_t fLabelFont = 42;
  Float_t fLabelOffset = 0.005f;
  Float_t fLabelSize = 0.035f;
  Float_t fTickLength = 0.03f;
  Float_t fTitleOffset = 1.0f;
  Float_t fTitleSize = 0.035f;
  Short_t fTitleColor = 1;
  Short_t fTitleFont = 42;

  // The NV form is needed because there is no TObject base: ClassDef marks IsA and Streamer as
  // override, which would not compile here. Through a TAttAxis reference to a TAxis, IsA therefore
  // yields TAttAxis. The 4 must stay equal to versions::kTAttAxis.
  ClassDefNV(TAttAxis, 4)
};
