#include "app/plot.h"

#include <cmath>

namespace quorvel {
namespace {

// Far outside any picture, but well inside what GDI accepts.
constexpr double kFarOutside = 100000.0;

// The row of value v: bottom - round(ymult v), truncated to an int. Rows too
// far away for GDI, and NaNs, are moved to a row that is still outside.
int Row(double v, double ymult, LONG bottom) {
  double y = bottom - std::round(ymult * v);
  if (std::isnan(y)) y = bottom + kFarOutside;
  if (y < -kFarOutside) y = -kFarOutside;
  if (y > bottom + kFarOutside) y = bottom + kFarOutside;
  return static_cast<int>(y);
}

void Polyline(HDC dc, const double* values, double ymult, LONG bottom) {
  ::MoveToEx(dc, 0, Row(values[0], ymult, bottom), nullptr);
  for (int i = 1; i < kPlottedCells; ++i) ::LineTo(dc, i, Row(values[i], ymult, bottom));
}

}  // namespace

void PaintSnapshot(HDC dc, const RECT& r, const ConcData& snapshot, const PlotPens& pens) {
  const LONG bottom = r.bottom;

  ::SelectObject(dc, pens.outer);
  Polyline(dc, snapshot.a, snapshot.ymult, bottom);
  ::SelectObject(dc, pens.inner);
  Polyline(dc, snapshot.b, snapshot.ymult, bottom);
  ::SelectObject(dc, pens.intermediate);
  Polyline(dc, snapshot.c, snapshot.ymult, bottom);

  ::SelectObject(dc, pens.precipitate);
  for (int i = 1; i < kPlottedCells; ++i) {
    ::MoveToEx(dc, i, bottom, nullptr);
    ::LineTo(dc, i, Row(snapshot.p[i], snapshot.ymult, bottom));
  }

  ::SelectObject(dc, pens.threshold);
  Polyline(dc, snapshot.cc, snapshot.ymult, bottom);

  ::SelectObject(dc, pens.gel);
  const int gel = static_cast<int>(snapshot.gelpos);
  ::MoveToEx(dc, gel, r.top, nullptr);
  ::LineTo(dc, gel, r.bottom);
}

}  // namespace quorvel
