#include "tools/figures/kymograph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include "model/grid.h"
#include "model/plot_style.h"
#include "tools/figures/canvas.h"
#include "tools/figures/plot.h"
#include "tools/text/decimal_text.h"

namespace quorvel::analysis {

SpaceTime::SpaceTime(std::size_t capacity, const ColumnGrid& grid)
    : _capacity(std::max<std::size_t>(2, capacity)), _grid(grid) {
  _rows.reserve(_capacity);
}

void SpaceTime::Add(double time, const double* p, const double* c) {
  if (!std::isfinite(time) || (!_rows.empty() && !(time > _rows.back().time))) return;
  if (_offered == 0) {
    const std::size_t rowBytes = sizeof(double) * static_cast<std::size_t>(_grid.cells) * (c != nullptr ? 2 : 1);
    _capacity = std::max<std::size_t>(2, std::min(_capacity, kKymographBytes / rowBytes));
  }
  const bool onStride = _offered % _stride == 0;
  ++_offered;
  if (_lastOffStride && !onStride) {
    // The latest row between the strided ones gives way to the next one.
    Row& row = _rows.back();
    row.time = time;
    row.p.assign(p, p + _grid.cells);
    if (c != nullptr) {
      row.c.assign(c, c + _grid.cells);
    } else {
      row.c.clear();
    }
    return;
  }
  if (_lastOffStride) _rows.pop_back();
  _rows.push_back({time, std::vector<double>(p, p + _grid.cells),
                   c != nullptr ? std::vector<double>(c, c + _grid.cells) : std::vector<double>()});
  _lastOffStride = !onStride;
  if (!onStride || _rows.size() < _capacity) return;
  // Full, with room for a latest row left: keep every other strided row, from the first.
  Row last = std::move(_rows.back());
  std::size_t kept = 1;  // the first stays where it is
  for (std::size_t i = 2; i < _rows.size(); i += 2) _rows[kept++] = std::move(_rows[i]);
  const bool lastKept = (_rows.size() - 1) % 2 == 0;
  _rows.resize(kept);
  _stride *= 2;
  if (lastKept) {
    _rows.back() = std::move(last);
  } else {
    _rows.push_back(std::move(last));
    _lastOffStride = true;
  }
}

namespace {

// One pixel column per kept row at most, one pixel row per cell the dialog shows.
constexpr int kColumns = static_cast<int>(kKymographRows);
constexpr int kPixelRows = kPlottedCells;
constexpr double kBarGap = 30.0;
constexpr double kBarWidth = 16.0;
constexpr int kAbove = 10;   // between the head and the plot, for the first tick's number
constexpr int kBelow = 140;  // the ticks' numbers, the time's label and the legend

constexpr Colour kWhite{255, 255, 255};
// Neither grey nor the marks' colours.
constexpr Colour kNoValue{255, 0, 255};
constexpr Colour kOnset{230, 0, 0};
constexpr Colour kGelSurface{0, 110, 255};

const std::vector<double>& Values(const SpaceTime::Row& row, KymographSpecies species) {
  return species == KymographSpecies::Precipitate ? row.p : row.c;
}

Colour Shade(double value, double highest) {
  if (!std::isfinite(value)) return kNoValue;
  return Grey(value / highest);
}

// The largest finite value, 1 where none is above 0.
double Highest(const SpaceTime& data, KymographSpecies species) {
  double highest = 0.0;
  for (const SpaceTime::Row& row : data.Rows()) {
    for (const double value : Values(row, species)) {
      if (std::isfinite(value)) highest = std::max(highest, value);
    }
  }
  return highest > 0.0 ? highest : 1.0;
}

// The dialog's cells, or the whole column once anything beyond them would
// show: an onset, or a value of a shade other than white (c, which reaches
// far in traces too small to show, would otherwise always take the whole).
int ShownCells(const SpaceTime& data, KymographSpecies species, double highest, const std::vector<Onset>& onsets) {
  const ColumnGrid& grid = data.Grid();
  // At least the two cells of a span on cells far wider than the dialog's,
  // no count beyond the column's on far narrower ones.
  const double fitting = std::min(static_cast<double>(grid.cells), kPlottedCells * kCellWidth / grid.cellWidth);
  const int dialogs = std::clamp(static_cast<int>(std::lround(fitting)), std::min(2, grid.cells), grid.cells);
  for (const Onset& onset : onsets) {
    if (onset.cell >= dialogs) return grid.cells;
  }
  for (const SpaceTime::Row& row : data.Rows()) {
    const std::vector<double>& values = Values(row, species);
    for (std::size_t i = static_cast<std::size_t>(dialogs); i < values.size(); ++i) {
      if (Shade(values[i], highest).r != kWhite.r) return grid.cells;
    }
  }
  return dialogs;
}

// The cells a kymograph shows, from `first` on, `count` of them.
struct Cells {
  int first;
  int count;
};

Cells CellsShown(const SpaceTime& data, KymographSpecies species, double highest, const std::vector<Onset>& onsets,
                 const KymographView& view) {
  const ColumnGrid& grid = data.Grid();
  const Cells column{0, ShownCells(data, species, highest, onsets)};
  double from = 0.0;
  double to = 0.0;
  if (view.crop == KymographView::Crop::Range) {
    from = view.fromMm * 1e-3;
    to = view.toMm * 1e-3;
  } else if (view.crop == KymographView::Crop::Banded) {
    int low = grid.cells;
    int high = -1;
    for (const Onset& onset : onsets) {
      if (onset.cell < 0 || onset.cell >= grid.cells) continue;
      low = std::min(low, onset.cell);
      high = std::max(high, onset.cell);
    }
    for (const SpaceTime::Row& row : data.Rows()) {
      const std::vector<double>& values = Values(row, species);
      for (int i = 0; i < static_cast<int>(values.size()); ++i) {
        if (Shade(values[static_cast<std::size_t>(i)], highest).r == kWhite.r) continue;
        low = std::min(low, i);
        high = std::max(high, i);
      }
    }
    if (high < low) return column;
    const double margin = std::max(1e-3, 0.1 * (grid.PositionOf(high + 1) - grid.PositionOf(low)));
    from = grid.PositionOf(low) - margin;
    to = grid.PositionOf(high + 1) + margin;
  } else {
    return column;
  }
  // The cells that reach into the range, within the column.
  const double start = grid.PositionOf(0);
  const int first = std::clamp(static_cast<int>(std::floor((from - start) / grid.cellWidth)), 0, grid.cells - 1);
  const int end = std::clamp(static_cast<int>(std::ceil((to - start) / grid.cellWidth)), first + 1, grid.cells);
  return {first, end - first};
}

// A row's values at the pixel rows: the largest of the cells of each (at
// least the one under its centre), NaN where any of them is not finite or
// the row has no such values.
std::vector<double> PixelColumn(const std::vector<double>& values, const Cells& shown) {
  std::vector<double> column(kPixelRows, std::nan(""));
  if (values.empty()) return column;
  for (int y = 0; y < kPixelRows; ++y) {
    double most = -HUGE_VAL;
    const int from = shown.first + static_cast<int>(static_cast<long>(y) * shown.count / kPixelRows);
    const int to =
        std::max(from + 1, shown.first + static_cast<int>(static_cast<long>(y + 1) * shown.count / kPixelRows));
    for (int cell = from; cell < to; ++cell) {
      const double value = values[static_cast<std::size_t>(cell)];
      if (!std::isfinite(value)) {
        most = std::nan("");
        break;
      }
      most = std::max(most, value);
    }
    column[static_cast<std::size_t>(y)] = most;
  }
  return column;
}

// The time the centre of pixel column x stands for; from the halves of the
// times where their span is beyond the doubles. On an axis of root time
// first and last are roots, and so is what it gives.
double PixelTime(double first, double last, int x) {
  const double time = first + (x + 0.5) * (last - first) / kColumns;
  if (std::isfinite(time)) return time;
  return 2.0 * (first / 2.0 + (x + 0.5) * (last / 2.0 - first / 2.0) / kColumns);
}

// The kept row nearest in time, the earlier one of two as near.
std::size_t Nearest(const std::vector<SpaceTime::Row>& rows, double time) {
  const auto after = std::lower_bound(rows.begin(), rows.end(), time,
                                      [](const SpaceTime::Row& row, double t) { return row.time < t; });
  if (after == rows.begin()) return 0;
  const auto index = static_cast<std::size_t>(after - rows.begin());
  if (after == rows.end()) return index - 1;
  return time - rows[index - 1].time <= after->time - time ? index - 1 : index;
}

// The shades from the highest at the top down to 0, with its ticks to the
// right, a gap between each tick and its number, lest the tick read as a
// minus sign.
void ColourBar(Canvas& canvas, const Panel& plot, double highest, const std::string& label) {
  ShadeScale(canvas, plot.left + plot.width + kBarGap, plot.top, kBarWidth, plot.height, highest, 10.0);
  canvas.Text(kWidth - 16.0, plot.top + plot.height / 2.0, label, Anchor::Middle, kTextSize, false);
}

// The picture's pixels, each column the kept row nearest its time in
// shades of the value; whether any value is not finite.
bool DrawShades(Canvas& canvas, const Panel& plot, const SpaceTime& data, KymographSpecies species, const Cells& shown,
                double highest, double first, double last, bool rootTime) {
  const std::vector<SpaceTime::Row>& rows = data.Rows();
  if (rows.empty()) return false;
  std::vector<std::vector<double>> columns;
  for (const SpaceTime::Row& row : rows) columns.push_back(PixelColumn(Values(row, species), shown));
  bool noValue = false;
  std::vector<Colour> pixels(static_cast<std::size_t>(kColumns) * kPixelRows, kWhite);
  for (int x = 0; x < kColumns; ++x) {
    const double time = rootTime ? std::pow(PixelTime(plot.x0, plot.x1, x), 2.0) : PixelTime(first, last, x);
    const std::vector<double>& column = columns[rows.size() < 2 ? 0 : Nearest(rows, time)];
    for (int y = 0; y < kPixelRows; ++y) {
      const double value = column[static_cast<std::size_t>(y)];
      noValue = noValue || !std::isfinite(value);
      pixels[static_cast<std::size_t>(y) * kColumns + x] = Shade(value, highest);
    }
  }
  canvas.Image(plot.left, plot.top, plot.width, plot.height, kColumns, kPixelRows, pixels);
  return noValue;
}

// A dot at each onset within the cells and times shown; how many.
template <typename Axis>
std::size_t DrawOnsets(Canvas& canvas, const Panel& plot, const ColumnGrid& grid, const std::vector<Onset>& onsets,
                       const Cells& shown, const Axis& axis) {
  std::size_t marked = 0;
  for (const Onset& onset : onsets) {
    const double at = axis(onset.time);
    if (onset.cell < shown.first || onset.cell >= shown.first + shown.count || !(at >= plot.x0 && at <= plot.x1)) {
      continue;
    }
    canvas.Dot(plot.X(at), plot.Y(grid.PositionOf(onset.cell + 0.5) * 1e3), kOnset);
    ++marked;
  }
  return marked;
}

void KymographLegend(Canvas& canvas, const Panel& plot, std::size_t marked, bool noValue,
                     const std::vector<SpaceTime::Row>& rows) {
  std::vector<Entry> legend;
  if (marked > 0) {
    legend.push_back({kOnset,
                      "band onset in the log, at its cell and the time of its step (" + std::to_string(marked) +
                          (marked == 1 ? " cell)" : " cells)"),
                      Swatch::Dot});
  }
  legend.push_back({kGelSurface, "gel surface", Swatch::Dashed});
  if (noValue) legend.push_back({kNoValue, "no value: not finite, or not recorded", Swatch::Bar});
  if (rows.size() == 1) {
    char text[120];
    std::snprintf(text, sizeof text, "a single time recorded, %g h: its state is drawn across the plot",
                  rows.front().time / 3600.0);
    legend.push_back({kBlack, text, Swatch::None});
  }
  Legend(canvas, plot.left, plot.Bottom() + 44.0, legend);
}

}  // namespace

std::string Kymograph(FigureFormat format, const std::string& title, const SpaceTime& data,
                      const std::vector<Onset>& onsets, KymographSpecies species, const std::string& warning,
                      const KymographView& view, const FigureSize& size) {
  const int head = HeadHeight(warning);
  const int height = head + kAbove + kPixelRows + kBelow;
  const std::unique_ptr<Canvas> canvas = CanvasFor(format, kWidth, height, size);
  Head(*canvas, kWidth, title, warning);

  // Time runs to the right, as one reads, and the position down the column,
  // as the column stands: each band is a streak from its onset onwards, and
  // the pattern reads as a column photographed over time.
  const std::vector<SpaceTime::Row>& rows = data.Rows();
  const double highest = Highest(data, species);
  const Cells shown = CellsShown(data, species, highest, onsets, view);
  // From 0, the start of a run, to the last time; an hour where there is no
  // span of time to show. Root time begins at 0, whatever the rows' times.
  const double first = rows.empty() || view.rootTime ? 0.0 : std::min(0.0, rows.front().time);
  const double last = rows.empty()       ? first + 3600.0
                      : rows.size() == 1 ? std::max(rows.front().time, first + 3600.0)
                                         : rows.back().time;
  // Where a time stands on the axis, in its unit.
  const auto axis = [&view](double time) { return view.rootTime ? std::sqrt(time) : time / 3600.0; };
  const Panel plot{static_cast<double>(head + kAbove),
                   axis(first),
                   axis(last),
                   data.Grid().PositionOf(shown.first + shown.count) * 1e3,
                   data.Grid().PositionOf(shown.first) * 1e3,
                   kLeft,
                   static_cast<double>(kColumns),
                   static_cast<double>(kPixelRows)};

  const bool noValue = DrawShades(*canvas, plot, data, species, shown, highest, first, last, view.rootTime);
  const std::string quantity = species == KymographSpecies::Precipitate ? "p, precipitate" : "c, intermediate";
  Axes(*canvas, plot, view.rootTime ? "√t, the square root of the time (√s)" : "time (h)", kPositionLabel);
  ColourBar(*canvas, plot, highest, quantity + ", " + kConcentrationUnit);

  plot.Clip(*canvas);
  canvas->Line(plot.left, plot.Y(0.0), plot.left + plot.width, plot.Y(0.0), kGelSurface, 1.0, true);
  const std::size_t marked = view.onsets ? DrawOnsets(*canvas, plot, data.Grid(), onsets, shown, axis) : 0;
  canvas->Unclip();
  if (rows.empty()) {
    canvas->Text(plot.left + plot.width / 2.0, plot.top + plot.height / 2.0, "no times recorded", Anchor::Middle);
  }
  KymographLegend(*canvas, plot, marked, noValue, rows);
  return canvas->Finish();
}

Result<KymographView> ReadKymographCrop(const std::string& text) {
  KymographView view;
  if (text == "auto" || text == "column") {
    view.crop = text == "auto" ? KymographView::Crop::Banded : KymographView::Crop::Column;
    return view;
  }
  const std::size_t colon = text.find(':');
  const auto read = [&text](std::size_t from, std::size_t to, double& value) {
    if (from >= to) return false;
    const std::optional<double> decimal = ReadDecimal(std::string_view(text).substr(from, to - from));
    if (decimal) value = *decimal;
    return decimal.has_value();
  };
  if (colon != std::string::npos && read(0, colon, view.fromMm) && read(colon + 1, text.size(), view.toMm) &&
      view.fromMm < view.toMm) {
    view.crop = KymographView::Crop::Range;
    return view;
  }
  return Fail(
      "expected auto, the banded zone, column, the column as the dialog shows it, or FROM:TO in mm from the gel "
      "surface with FROM below TO, got '" +
      text + "'");
}

Result<bool> ReadKymographTime(const std::string& text) {
  if (text == "t" || text == "sqrt") return text == "sqrt";
  return Fail("expected t, the time in hours, or sqrt, its square root in √s, got '" + text + "'");
}

}  // namespace quorvel::analysis
