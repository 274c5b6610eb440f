#pragma once

#include <string>
#include <vector>

#include "model/run.h"
#include "tools/analysis/snapshot_sink.h"
#include "tools/figures/figure.h"
#include "tools/figures/kymograph.h"

namespace quorvel::analysis {

// A disc's or a sphere's state seen from above, as a Petri dish shows its
// rings: p (or c) of each cell shaded white at 0 to black at its largest, in
// concentric rings about the centre, the well's edge marked in blue, the
// dish's edge where it is in view, a scale bar in mm and the shades' scale.
// The view reaches a little beyond the farthest shaded cell (the well at
// least, the whole dish at most); each pixel takes the largest value of the
// cells it covers, so that a ring narrower than a pixel still shows. A
// sphere is drawn as its cross-section through the centre.
// The values of a square of side × side pixels over the radii -shown to
// shown (m) each way from the centre, row after row from the top: each the
// largest of the cells its square reaches (NaN where one of them is not
// finite), -HUGE_VAL outside the dish.
std::vector<double> DishPixels(const ColumnState& state, KymographSpecies species, int side, double shown);

std::string Dish(FigureFormat format, const std::string& title, const ColumnState& state, Geometry geometry,
                 KymographSpecies species, const FigureSize& size = {});

}  // namespace quorvel::analysis
