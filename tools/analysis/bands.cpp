#include "tools/analysis/bands.h"

#include <algorithm>
#include <cstdio>

#include "model/log_format.h"
#include "tools/text/number_text.h"

namespace quorvel::analysis {

double Band::FirstPosition() const {
  return measuredCentre ? *measuredCentre - 0.5 * measuredWidth.value_or(0.0) : grid.PositionOf(first);
}
double Band::LastPosition() const {
  return measuredCentre ? *measuredCentre + 0.5 * measuredWidth.value_or(0.0) : grid.PositionOf(last);
}
double Band::Centre() const { return measuredCentre ? *measuredCentre : grid.PositionOf(0.5 * (first + last)); }
double Band::Width() const { return measuredCentre ? measuredWidth.value_or(0.0) : grid.cellWidth * Extent(); }

namespace {

// Whether an empty stretch of `empty` cells of the grid is narrower than the
// gap that parts two bands; a stretch as wide as the gap, up to the rounding
// of a cell width that is no binary fraction of it, is not.
bool WithinBandGap(int empty, const ColumnGrid& grid) {
  constexpr double kRounding = 1e-9;  // relative
  return empty * grid.cellWidth < kBandGap * (1.0 - kRounding);
}

}  // namespace

BandPattern GroupBands(const std::vector<Onset>& onsets, const ColumnGrid& grid) {
  std::vector<Onset> byCell = onsets;
  std::sort(byCell.begin(), byCell.end(), [](const Onset& x, const Onset& y) { return x.cell < y.cell; });

  std::vector<Band> runs;
  for (const Onset& onset : byCell) {
    if (!runs.empty() && onset.cell > runs.back().last && WithinBandGap(onset.cell - runs.back().last - 1, grid)) {
      Band& run = runs.back();
      run.last = onset.cell;
      ++run.cells;
      run.onset = std::min(run.onset, onset.time);
    } else {
      runs.push_back({onset.cell, onset.cell, 1, onset.time, grid});
    }
  }

  BandPattern pattern;
  pattern.grid = grid;
  for (const Band& run : runs) {
    if (run.first > grid.gelStart) {
      pattern.bands.push_back(run);
    } else if (!pattern.zone) {
      pattern.zone = run;
    } else {
      Band& zone = *pattern.zone;
      zone.last = run.last;
      zone.cells += run.cells;
      zone.onset = std::min(zone.onset, run.onset);
    }
  }
  return pattern;
}

FitBands ChooseFitBands(const BandPattern& pattern, std::optional<double> from) {
  const std::vector<Band>& bands = pattern.bands;
  FitBands fit;
  fit.from = from;
  // One empty cell between two single cells: the grid's shortest period.
  const auto alternate = [](const Band& inner, const Band& outer) {
    return outer.Extent() == 1 && outer.first == inner.last + 2;
  };
  std::size_t n = 0;
  if (pattern.zone) {
    while (n < bands.size() && alternate(n == 0 ? *pattern.zone : bands[n - 1], bands[n])) ++n;
  } else if (bands.size() >= 2 && bands[0].Extent() == 1 && alternate(bands[0], bands[1])) {
    n = 2;
    while (n < bands.size() && alternate(bands[n - 1], bands[n])) ++n;
  }
  fit.alternating = n;
  // Band 1 is locked when it alternates with the zone or band 2 is locked to it.
  const auto centre = [](const Band& band) { return 0.5 * (band.first + band.last); };
  const auto locked = [&centre](const Band& inner, const Band& outer) {
    return outer.Extent() <= FitBands::kLockedWidth && centre(outer) - centre(inner) <= FitBands::kLockedGap;
  };
  std::size_t k = n;
  if (k == 0 && bands.size() >= 2 && bands[0].Extent() <= FitBands::kLockedWidth && locked(bands[0], bands[1])) k = 2;
  while (k > 0 && k < bands.size() && locked(bands[k - 1], bands[k])) ++k;
  fit.gridLocked = k;
  if (!from) {
    fit.first = fit.gridLocked;
    return fit;
  }
  while (fit.first < bands.size() && bands[fit.first].Centre() < *from) ++fit.first;
  return fit;
}

namespace {

void AppendRow(std::string& csv, int index, const char* kind, const Band& band, bool fitted) {
  // An onset of any double prints in at most 319 characters with %.9f; a position is within the column.
  char row[512];
  const char* flag = fitted ? "true" : "false";
  // Positions as the log has them; an onset on the built-in step to its tenth of a second.
  const int decimals = LogDecimals(band.grid);
  const int onsetDecimals = HasBuiltInSpacing(band.grid) ? 1 : decimals;
  std::snprintf(row, sizeof row, "%d,%s,%.*f,%.*f,%.*f,%.*f,%d,%.*f,%s,", index, kind, decimals, band.FirstPosition(),
                decimals, band.LastPosition(), decimals, band.Centre(), decimals, band.Width(), band.cells,
                onsetDecimals, band.onset, flag);
  csv += row;
  csv += (band.precipitate ? ShortestGeneralText(*band.precipitate) : std::string()) + "\n";
}

// The shortest text that reads back as the same double: a measurement as it was read.
std::string Shortest(double value) { return ShortestGeneralText(value); }

std::string MeasuredBandsCsv(const BandPattern& pattern, const FitBands& fit) {
  std::string csv = "band,centre_m,width_m,onset_s,fitted\n";
  for (std::size_t n = 0; n < pattern.bands.size(); ++n) {
    const Band& band = pattern.bands[n];
    csv += std::to_string(n + 1) + "," + Shortest(band.Centre()) + "," +
           (band.measuredWidth ? Shortest(*band.measuredWidth) : "") + "," + Shortest(band.onset) + "," +
           (fit.Fitted(n) ? "true" : "false") + "\n";
  }
  return csv;
}

}  // namespace

std::string BandsCsv(const BandPattern& pattern, const FitBands& fit) {
  if (pattern.measured) return MeasuredBandsCsv(pattern, fit);
  std::string csv = "band,kind,first_m,last_m,centre_m,width_m,cells,onset_s,fitted,precipitate\n";
  if (pattern.zone) AppendRow(csv, 0, "initial zone", *pattern.zone, false);
  for (std::size_t n = 0; n < pattern.bands.size(); ++n) {
    AppendRow(csv, static_cast<int>(n + 1), "band", pattern.bands[n], fit.Fitted(n));
  }
  return csv;
}

void AddPrecipitate(BandPattern& pattern, const std::vector<double>& finalP) {
  if (static_cast<int>(finalP.size()) != pattern.grid.cells) return;
  const auto add = [&finalP](Band& band) {
    double sum = 0.0;
    double moment = 0.0;  // in cells from the first, so that a band of one cell lies at its centre to the bit
    for (int cell = band.first; cell <= band.last; ++cell) {
      const double p = finalP[static_cast<std::size_t>(cell)];
      sum += p;
      moment += (cell - band.first) * p;
    }
    band.precipitate = sum * band.grid.cellWidth;
    if (sum > 0.0) band.centroid = band.grid.PositionOf(band.first + moment / sum);
  };
  if (pattern.zone) add(*pattern.zone);
  for (Band& band : pattern.bands) add(band);
}

}  // namespace quorvel::analysis
