/*
 * Keeps a marker's colour, style and size for drawable classes to inherit, with a streamable class
 * identity.
 */
#pragma once
// Marker attributes of a drawable object.

#include "rootio/interface/Rtypes.h"

class TAttMarker {
public:
  TAttMarker() = default;
  TAttMarker(Color_t color, Style_t style, Size_t size) : fMarkerColor(color), fMarkerStyle(style), fMarkerSize(size) {}
  virtual ~TAttMarker() = default;

  Color_t GetMarkerColor() const { return fMarkerColor; }
  Style_t GetMarkerStyle() const { return fMarkerStyle; }
  Size_t GetMarkerSize() const { return fMarkerSize; }
  virtual void SetMarkerColor(Color_t color) { fMarkerColor = color; }
  virtual void SetMarkerStyle(Style_t style) { fMarkerStyle = style; }
  virtual void SetMarkerSize(Size_t size) { fMarkerSize = size; }

protected:
  Color_t fMarkerColor = 1;
  Style_t fMarkerStyle = 1;
  // Size_t is the alias for float from Rtypes.h, not std::size_t, so a size of 1.5 is kept
  // unrounded.
  Size_t fMarkerSize = 1.0f;

  ClassDefNV(TAttMarker, 2)
};
