#pragma once
// Line attributes of a drawable object. Stored with histograms so that files
// carry the same drawing style as ROOT's.

#include "rootio/interface/Rtypes.h"

class TAttLine {
public:
  TAttLine() = default;
  TAttLine(Color_t color, Style_t style, Width_t width) : fLineColor(color), fLineStyle(style), fLineWidth(width) {}
  virtual ~TAttLine() = default;

  Color_t GetLineColor() const { return fLineColor; }
  Style_t GetLineStyle() const { return fLineStyle; }
  Width_t GetLineWidth() const { return fLineWidth; }
  virtual void SetLineColor(Color_t color) { fLineColor = color; }
  virtual void SetLineStyle(Style_t style) { fLineStyle = style; }
  virtual void SetLineWidth(Width_t width) { fLineWidth = width; }

protected:
  Color_t fLineColor = 1;
  Style_t fLineStyle = 1;
  Width_t fLineWidth = 1;

  ClassDefNV(TAttLine, 2)
};
