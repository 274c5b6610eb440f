#pragma once

#include <windows.h>

#include "model/concdata.h"
#include "model/plot_style.h"

namespace quorvel {

// The pens of the picture's curves, owned by the caller.
struct PlotPens {
  HPEN outer;
  HPEN inner;
  HPEN intermediate;
  HPEN precipitate;
  HPEN threshold;
  HPEN gel;
};

inline COLORREF ColorRef(Rgb colour) { return RGB(colour.r, colour.g, colour.b); }

// The snapshot's curves, precipitate bars, threshold and gel line into dc,
// whose picture r already holds the background: one pixel column per cell,
// the value v at row r.bottom - round(ymult v).
void PaintSnapshot(HDC dc, const RECT& r, const ConcData& snapshot, const PlotPens& pens);

}  // namespace quorvel
