/*
 * Follows the total precipitate of a run against its centre of gravity and fits a straight line
 * through the two. MomentOf reduces one snapshot to a total and a centre, FitPrecipitateLaw fits
 * the collected moments, and WithPrecipitateLaw stores the result in the laws' JSON, from which
 * ReadTotalPrecipitate takes it back. The writer and the reader share the key names, so a key
 * changed in one must change in the other.
 */
#include "tools/analysis/precipitate_law.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>

namespace quorvel::analysis {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A cell's volume in m^(m+1) times the whole angle: h in the column, 2π h²
// RadialVolume in a disc, 4π h³ RadialVolume in a sphere.
double CellVolume(Geometry geometry, const ColumnGrid& grid, int i) {
  const double h = grid.cellWidth;
  switch (geometry) {
    case Geometry::Disc:
      return 2.0 * kPi * h * h * RadialVolume(geometry, i);
    case Geometry::Sphere:
      return 4.0 * kPi * h * h * h * RadialVolume(geometry, i);
    case Geometry::Column:
      break;
  }
  return h;
}

}  // namespace

PrecipitateMoment MomentOf(const ColumnState& state, Geometry geometry) {
  PrecipitateMoment moment;
  moment.time = state.time;
  double weighted = 0.0;
  // The first and the last cell of the column are never counted, wherever the gel starts; a state
  // of fewer than three cells gives a total of 0.
  const int last = state.Cells() - 2;
  for (int i = std::max(state.grid.gelStart, 1); i <= last; ++i) {
    const double amount = CellVolume(geometry, state.grid, i) * state.p[static_cast<std::size_t>(i)];
    moment.total += amount;
    weighted += amount * state.grid.PositionOf(i);
  }
  // The mean position weighted by amount: 1 at 0.002 m and 3 at 0.004 m give 0.014 / 4 = 0.0035 m.
  // Without precipitate the centre keeps its 0 instead of dividing by zero.
  if (moment.total > 0.0) moment.centre = weighted / moment.total;
  return moment;
}

PrecipitateLaw FitPrecipitateLaw(Geometry geometry, std::vector<PrecipitateMoment> moments) {
  PrecipitateLaw law;
  law.geometry = geometry;
  law.moments = std::move(moments);
  std::vector<double> x;
  std::vector<double> y;
  for (const PrecipitateMoment& m : law.moments) {
    // Written as a negation so that a NaN total is left out as well. Such moments have no centre
    // to fit against, but they stay in law.moments.
    if (!(m.total > 0.0)) continue;
    x.push_back(m.centre);
    y.push_back(m.total);
  }
  // With fewer points `fitted` stays false, and `fit` must not be read.
  if (static_cast<int>(x.size()) >= PrecipitateLaw::kMinMoments) {
    law.fitted = true;
    law.fit = FitLine(x, y);
  }
  return law;
}

std::string WithPrecipitateLaw(const std::string& lawsJson, const PrecipitateLaw& law, bool withMoments) {
  // Throws on text that is not valid JSON, unlike ReadTotalPrecipitate. The ordered type keeps the
  // keys in the order in which they were written.
  nlohmann::ordered_json j = nlohmann::ordered_json::parse(lawsJson);
  nlohmann::ordered_json entry;
  entry["geometry"] = GeometryName(law.geometry);
  nlohmann::ordered_json moments = nlohmann::ordered_json::array();
  for (const PrecipitateMoment& m : law.moments)
    moments.push_back({{"t_s", m.time}, {"p_tot", m.total}, {"x_c_m", m.centre}});
  if (withMoments) entry["moments"] = moments;
  if (law.fitted) {
    entry["slope"] = law.fit.slope;
    // The errors stored are the ones that allow for correlated residuals, here and for the
    // intercept.
    entry["slope_se"] = law.fit.slopeCorrelatedSe;
    entry["intercept"] = law.fit.intercept;
    entry["intercept_se"] = law.fit.interceptCorrelatedSe;
    entry["r2"] = law.fit.r2;
  } else {
    // The keys are present even without a fit; ReadTotalPrecipitate takes their null for no fit,
    // since null is not a number.
    for (const char* key : {"slope", "slope_se", "intercept", "intercept_se", "r2"}) entry[key] = nullptr;
  }
  // Replaces an entry already there, so adding the law twice leaves one.
  j["total_precipitate"] = entry;
  return j.dump(2) + "\n";
}

std::optional<TotalPrecipitateFit> ReadTotalPrecipitate(const std::string& lawsJson) {
  // With exceptions turned off, invalid text gives a discarded value, which is not an object and
  // so ends in nullopt below.
  const nlohmann::json j = nlohmann::json::parse(lawsJson, nullptr, false);
  if (!j.is_object() || !j.contains("total_precipitate")) return std::nullopt;
  const nlohmann::json& entry = j["total_precipitate"];
  if (!entry.is_object()) return std::nullopt;
  for (const char* key : {"slope", "slope_se", "intercept", "intercept_se", "r2"}) {
    if (!entry.contains(key) || !entry[key].is_number()) return std::nullopt;
  }
  return TotalPrecipitateFit{entry["slope"].get<double>(), entry["slope_se"].get<double>(),
                             entry["intercept"].get<double>(), entry["intercept_se"].get<double>(),
                             entry["r2"].get<double>()};
}

std::string PrecipitateLawSummary(const PrecipitateLaw& law) {
  int used = 0;
  // The same condition as in FitPrecipitateLaw, so the number told is the number of points the fit
  // had.
  for (const PrecipitateMoment& m : law.moments) used += m.total > 0.0 ? 1 : 0;
  char text[300];
  if (!law.fitted) {
    std::snprintf(text, sizeof text,
                  "total precipitate: not fitted, %d snapshots with precipitate (at least %d are needed)\n", used,
                  PrecipitateLaw::kMinMoments);
  } else {
    std::snprintf(text, sizeof text,
                  "total precipitate: p_tot = a + b X_c, b = %.4g ± %.2g per m, a = %.4g ± %.2g (R² %.4f) over %d "
                  "snapshots with precipitate\n",
                  law.fit.slope, law.fit.slopeCorrelatedSe, law.fit.intercept, law.fit.interceptCorrelatedSe,
                  law.fit.r2, used);
  }
  return text;
}

}  // namespace quorvel::analysis
