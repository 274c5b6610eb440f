#pragma once

namespace quorvel {

// How a snapshot is shown. The dialog paints the first kPlottedCells cells,
// one pixel column each, in a picture of kPlotRows pixel rows at
// ConcData::ymult pixels per concentration unit; the figures of the analysis
// show the same curves in the same colours.
inline constexpr int kPlottedCells = 900;
inline constexpr int kPlotRows = 600;

struct Rgb {
  unsigned char r, g, b;
};

struct PlotColours {
  Rgb outer;         // a, the outer electrolyte
  Rgb inner;         // b, the inner electrolyte
  Rgb intermediate;  // c
  Rgb precipitate;   // p, drawn as bars
  Rgb threshold;     // cc, the nucleation threshold
  Rgb gel;           // the line at the gel surface
  Rgb background;
};

inline constexpr PlotColours kPlotColours{{0, 0, 255},   {255, 0, 0}, {0, 150, 0},    {120, 120, 120},
                                          {150, 0, 150}, {0, 0, 0},   {255, 255, 255}};

}  // namespace quorvel
