/*
 * Keeps a fill colour and style for drawable classes to inherit, with a streamable class identity.
 */
#pragma once
// Fill attributes of a drawable object.

#include "rootio/interface/Rtypes.h"

class TAttFill {
public:
  TAttFill() = default;
  TAttFill(Color_t color, Style_t style) : fFillColor(color), fFillStyle(style) {}
  virtual ~TAttFill() = default;

  Color_t GetFillColor() const { return fFillColor; }
  Style_t GetFillStyle() const { return fFillStyle; }
  virtual void SetFillColor(Color_t color) { fFillColor = color; }
  virtual void SetFillStyle(Style_t style) { fFillStyle = style; }

protected:
  Color_t fFillColor = 1;
  Style_t fFillStyle = 1001;

  // Must match versions::kTAttFill; raise both together when the stored members change.
  ClassDefNV(TAttFill, 2)
};
