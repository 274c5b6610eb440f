#include "tools/analysis/bands.h"

#include <algorithm>
#include <cstdio>

#include "tools/analysis/column.h"

namespace quorvel::analysis {

double Band::FirstPosition() const { return PositionOf(first); }
double Band::LastPosition() const { return PositionOf(last); }
double Band::Centre() const { return PositionOf(0.5 * (first + last)); }
double Band::Width() const { return kCellWidth * (last - first + 1); }

BandPattern GroupBands(const std::vector<Onset>& onsets) {
  std::vector<Onset> byCell = onsets;
  std::sort(byCell.begin(), byCell.end(), [](const Onset& x, const Onset& y) { return x.cell < y.cell; });

  std::vector<Band> runs;
  for (const Onset& onset : byCell) {
    if (!runs.empty() && onset.cell == runs.back().last + 1) {
      Band& run = runs.back();
      run.last = onset.cell;
      ++run.cells;
      run.onset = std::min(run.onset, onset.time);
    } else {
      runs.push_back({onset.cell, onset.cell, 1, onset.time});
    }
  }

  BandPattern pattern;
  for (const Band& run : runs) {
    if (run.first > kGelStart) {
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

namespace {

void AppendRow(std::string& csv, int index, const char* kind, const Band& band) {
  char row[512];  // an onset of any double prints in at most 311 characters with %.1f
  std::snprintf(row, sizeof row, "%d,%s,%.6f,%.6f,%.6f,%.6f,%d,%.1f\n", index, kind, band.FirstPosition(),
                band.LastPosition(), band.Centre(), band.Width(), band.cells, band.onset);
  csv += row;
}

}  // namespace

std::string BandsCsv(const BandPattern& pattern) {
  std::string csv = "band,kind,first_m,last_m,centre_m,width_m,cells,onset_s\n";
  if (pattern.zone) AppendRow(csv, 0, "initial zone", *pattern.zone);
  for (std::size_t n = 0; n < pattern.bands.size(); ++n) {
    AppendRow(csv, static_cast<int>(n + 1), "band", pattern.bands[n]);
  }
  return csv;
}

}  // namespace quorvel::analysis
