#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/result.h"
#include "model/run.h"
#include "tools/analysis/laws.h"
#include "tools/analysis/snapshot_sink.h"

namespace quorvel::analysis {

// The precipitate of the gel at one time: its total amount and its centre
// of gravity. The amount is Σ volume · p over the gel's cells: per unit of
// cross-section in the column (concentration × m), per unit of thickness in
// a disc (× m², 2π r h a cell) and in the whole sphere (× m³, 4π r² h a cell).
// The centre is in m from the gel surface, the well's edge, as the bands'
// positions are.
struct PrecipitateMoment {
  double time = 0.0;    // s
  double total = 0.0;   // p_tot
  double centre = 0.0;  // X_c, m; 0 while there is no precipitate
};

PrecipitateMoment MomentOf(const ColumnState& state, Geometry geometry);

// p_tot against X_c over the run's snapshots: a straight line in systems
// with and without distinct bands, so it holds where the band laws cannot
// be measured. Fitted over the moments with precipitate, when there are at
// least kMinMoments of them.
struct PrecipitateLaw {
  static constexpr int kMinMoments = 3;
  Geometry geometry = Geometry::Column;
  std::vector<PrecipitateMoment> moments;
  bool fitted = false;
  LineFit fit;  // p_tot = intercept + slope X_c
};

PrecipitateLaw FitPrecipitateLaw(Geometry geometry, std::vector<PrecipitateMoment> moments);

// Takes each snapshot's moment as the run goes.
class PrecipitateMoments final : public SnapshotSink {
 public:
  explicit PrecipitateMoments(Geometry geometry) : _geometry(geometry) {}
  Result<> Take(const ColumnState& state) override {
    _moments.push_back(MomentOf(state, _geometry));
    return {};
  }
  PrecipitateLaw Law() const { return FitPrecipitateLaw(_geometry, _moments); }

 private:
  Geometry _geometry;
  std::vector<PrecipitateMoment> _moments;
};

// The laws' JSON with the law added under "total_precipitate": the moments
// (t_s, p_tot, x_c_m; a sweep's run record, kept short, leaves them out)
// and the fit's slope, intercept and their errors, null where it was not
// fitted.
std::string WithPrecipitateLaw(const std::string& lawsJson, const PrecipitateLaw& law, bool moments = true);

// The fit a laws JSON holds under "total_precipitate"; none where it holds
// no such fit.
struct TotalPrecipitateFit {
  double slope = 0.0;
  double slopeSe = 0.0;
  double intercept = 0.0;
  double interceptSe = 0.0;
  double r2 = 0.0;
};
std::optional<TotalPrecipitateFit> ReadTotalPrecipitate(const std::string& lawsJson);

// "total precipitate: p_tot = a + b X_c, b = ... ± ... (R² ...) over N snapshots\n",
// or why it was not fitted.
std::string PrecipitateLawSummary(const PrecipitateLaw& law);

}  // namespace quorvel::analysis
