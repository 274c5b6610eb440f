#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/analysis/onsets.h"
#include "tools/analysis/snapshot_sink.h"
#include "tools/figures/figure.h"

namespace quorvel::analysis {

// As many times as the kymograph has pixel columns: kept rows are drawn one
// pixel wide each.
inline constexpr std::size_t kKymographRows = 720;
// The rows' values take at most this much memory, whatever the column's length.
inline constexpr std::size_t kKymographBytes = std::size_t{64} << 20;

// The column's state over a run, a row of a value per cell per time, kept
// within a fixed number of rows however long the run, so that a run of any
// length can feed it as it goes.
//
// The rows kept are the offered rows 0, s, 2s, 3s, ... (counted from 0 in the
// order offered) for a stride s that starts at 1 and doubles whenever they
// would fill the capacity (which drops every other one of them), and the
// last row offered when it falls between them. So the first and the last row
// are always kept, the others are evenly spaced in the order offered (in
// time too when the rows come at a steady rate), there are never more than
// `capacity` of them, and every kept row holds exactly the values it was
// given. At the default capacity p alone takes 10 MB, with c 21 MB, on the
// built-in 1800 cells; on a column so long that `capacity` rows would take
// more than kKymographBytes, the capacity is as many rows as fit in them (at
// least 2), fixed by the first row: 64 rows of p, 32 of p and c, at 131072
// cells.
class SpaceTime {
 public:
  struct Row {
    double time;            // s
    std::vector<double> p;  // precipitate, a value per cell
    std::vector<double> c;  // intermediate, a value per cell; empty where it was not given
  };

  // `capacity` of at least 2; the rows are of the grid's cells.
  explicit SpaceTime(std::size_t capacity = kKymographRows, const ColumnGrid& grid = kBuiltInGrid);

  // The state at `time` (s): p and, if not null, c, a value per cell each.
  // A row whose time is not finite, or not after the last row's, is ignored:
  // the rows' times ascend.
  void Add(double time, const double* p, const double* c = nullptr);

  // The rows kept, in the order of their times.
  const std::vector<Row>& Rows() const { return _rows; }
  std::size_t Capacity() const { return _capacity; }
  const ColumnGrid& Grid() const { return _grid; }
  // How many rows were offered (and not ignored) in all.
  std::size_t Offered() const { return _offered; }

 private:
  std::size_t _capacity;
  ColumnGrid _grid;
  std::size_t _stride = 1;
  std::size_t _offered = 0;
  bool _lastOffStride = false;  // the last of _rows is the latest row, between the strided ones
  std::vector<Row> _rows;
};

enum class KymographSpecies { Precipitate, Intermediate };

// Which part of the column a kymograph shows, and how its time runs.
struct KymographView {
  enum class Crop {
    Column,  // as the dialog shows it, or whole (see Kymograph)
    Banded,  // the cells that show any shade or onset, and a margin
    Range,   // from `fromMm` to `toMm` from the gel surface
  };
  Crop crop = Crop::Banded;
  double fromMm = 0.0;
  double toMm = 0.0;
  bool rootTime = false;  // the time axis in √t (√s), where bands of the time law stand evenly
  bool onsets = true;     // the log's band onsets as dots; without them each band's start shows
};

// "auto" for the banded zone, "column" for the column as the dialog shows it
// (or whole), or "FROM:TO" in mm from the gel surface, FROM below TO, both
// finite (either may be negative: the reservoir's side).
Result<KymographView> ReadKymographCrop(const std::string& text);
// "t" for the time in hours, "sqrt" for its square root in √s.
Result<bool> ReadKymographTime(const std::string& text);

// Takes a run's rows into a SpaceTime as the run goes: p, and c only for a
// picture of c, which doubles the rows' memory.
class SpaceTimeSink final : public SnapshotSink {
 public:
  SpaceTimeSink(SpaceTime& data, KymographSpecies species) : _data(data), _species(species) {}
  Result<> Take(const ColumnState& state) override {
    _data.Add(state.time, state.p.data(), _species == KymographSpecies::Intermediate ? state.c.data() : nullptr);
    return {};
  }

 private:
  SpaceTime& _data;
  KymographSpecies _species;
};

// The space-time picture of a run: the position along the column down the
// plot, from the reservoir's end (negative, mm from the gel surface: the
// initial zone begins in the reservoir's last cells) past the gel surface
// (a dashed blue line), against the time in hours to the right; each cell
// at each kept time shaded by the value of `species` from white (0) to
// black (the highest shown), with the shades' scale on a bar beside it; a
// value that is not finite or was not recorded is magenta.
//
// The column is shown as the dialog shows it, the length of its first
// kPlottedCells cells of the built-in grid (on a finer grid as many more
// cells), or whole once anything beyond them would show, a shade other than
// white or an onset; several cells then share a pixel row, which shows the
// largest value, so that a band of a single cell stays visible. The time runs from 0 (or
// the first row's time, if earlier) to the last row's; each pixel column
// shows the kept row nearest to its time. The band onsets of the log within
// the times shown are red dots at the centre of their cell and the time of
// their step, unless the view leaves them out.
//
// A self-contained SVG file (the field as an embedded PNG image) or a PNG
// file; a `warning` stands on a light red band below the title, as in
// Figure. With no rows the plot says so; a single row is drawn across the
// whole plot.
//
// By default the view crops to the banded zone; a view of the column shows
// it as described above. A `view` that crops shows only its cells, within the column (at most one
// cell's margin beyond a range's ends), each cell on as many pixel rows as
// the plot's height gives it; the banded zone reaches from the first to the
// last cell that shows a shade or an onset, with a tenth of its length, and
// at least 1 mm, on either side; a column with none of them shows as
// without a crop. A `view` of root time puts √t on the time axis, from 0.
std::string Kymograph(FigureFormat format, const std::string& title, const SpaceTime& data,
                      const std::vector<Onset>& onsets, KymographSpecies species = KymographSpecies::Precipitate,
                      const std::string& warning = "", const KymographView& view = {}, const FigureSize& size = {});

}  // namespace quorvel::analysis
