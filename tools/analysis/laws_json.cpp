/*
 * Turns a finished set of laws into one JSON text and fits nothing itself. LawsJson fills the root
 * object section by section, each helper reading the same Laws and returning its own part, so the
 * order of the calls is the order of the sections. Inside a section a law that was not tested
 * keeps its keys with null values, so a reader finds the same names in every report; only the
 * precipitate section becomes null as a whole. Spacing, time, width and precipitate share the
 * window helpers, which take the names of the figures from their caller.
 */
#include "tools/analysis/laws_json.h"

#include <nlohmann/json.hpp>

#include <vector>

#include "tools/analysis/report.h"

namespace quorvel::analysis {
namespace {

// Keys in the order they are set, so that the file reads as the summary does.
using json = nlohmann::ordered_json;

// The key tells the unit: a spacing in metres or a ratio without one. Any law but Equal is written
// as geometric, so only fits of those two laws belong here. The error written is the plain one.
json Fit(const SpacingFit& fit) {
  json j = json::object();
  j["law"] = fit.law == Spacing::Equal ? "equal" : "geometric";
  j["first_band"] = fit.first;
  j["last_band"] = fit.last;
  if (fit.law == Spacing::Equal) {
    j["spacing_m"] = fit.value;
    j["spacing_se_m"] = fit.se;
  } else {
    j["one_plus_p"] = fit.value;
    j["one_plus_p_se"] = fit.se;
  }
  j["r2"] = fit.r2;
  j["misfit_m"] = fit.misfit;
  return j;
}

// A law's fit over one window of bands: where the window starts, its bands,
// and the law's figure with its standard error under the law's own names.
json WindowJson(const WindowFit& w, const char* value, const char* se) {
  json j = json::object();
  j["from_m"] = w.from;
  j["first_band"] = w.first;
  j["bands"] = w.bands;
  j[value] = w.value;
  // WindowFit holds the correlated standard error, so this figure compares with the whole fit's
  // correlated error, not with its plain one, even where the key reads the same, as A_se does.
  j[se] = w.se;
  return j;
}

// A law without windows gives an empty list; the callers write null when there is no law at all.
json WindowsJson(const std::vector<WindowFit>& windows, const char* value, const char* se) {
  json list = json::array();
  for (const WindowFit& w : windows) list.push_back(WindowJson(w, value, se));
  return list;
}

json SpacingWindows(const SpacingFit& fit) {
  return WindowsJson(fit.windows, fit.law == Spacing::Equal ? "spacing_m" : "one_plus_p", "se");
}

// The time law's windows carry the offset and the power fit's exponent too.
json TimeWindows(const TimeLaw& law) {
  json list = json::array();
  for (const WindowFit& w : law.windows) {
    json j = WindowJson(w, "A", "A_se");
    j["x0_m"] = w.offset;
    j["x0_se_m"] = w.offsetSe;
    j["exponent"] = w.exponent;
    j["exponent_se"] = w.exponentSe;
    list.push_back(j);
  }
  return list;
}

json BandsUsedJson(const BandPattern& pattern, const Laws& laws) {
  json j = json::object();
  j["count"] = laws.used;
  // fit.first counts from 0 and the report from 1: a fit.first of 6 is written as band 7, while
  // bands[6] gives its centre below. With no band used the index may point at nothing, hence the
  // test before each use.
  j["first_band"] = laws.used > 0 ? json(laws.fit.first + 1) : json(nullptr);
  // The bands used run on to the last one, so the count of all bands is also the last number.
  j["last_band"] = laws.used > 0 ? json(laws.bands) : json(nullptr);
  j["from_m"] = laws.used > 0 ? json(pattern.bands[laws.fit.first].Centre()) : json(nullptr);
  // A given start takes precedence: measured bands cut by it are reported under the option, not as
  // measured.
  j["chosen_by"] = laws.fit.from ? "--fit-from" : laws.measured ? "measured" : "rule";
  j["fit_from_m"] = laws.fit.from ? json(*laws.fit.from) : json(nullptr);
  j["alternating_bands"] = laws.fit.alternating;
  j["grid_locked_bands"] = laws.fit.gridLocked;
  j["text"] = BandsUsed(pattern, laws);
  return j;
}

json SpacingJson(const Laws& laws) {
  json j = json::object();
  j["pattern"] = SpacingVerdict(laws);
  // Set before the test so that the key keeps its place; a later assignment replaces only the
  // value.
  j["grid_scale"] = nullptr;
  if (laws.gridScale) {
    const GridScale& scale = *laws.gridScale;
    j["grid_scale"] = {{"first_band", scale.first},
                       {"last_band", scale.last},
                       {"from_m", scale.from},
                       {"to_m", scale.to},
                       {"text", GridScaleText(scale)}};
  }
  const SpacingLaw* law = laws.spacing ? &*laws.spacing : nullptr;
  // Null for a pattern that is neither equal nor geometric, so at most one of the two groups of
  // figures below is filled and the other stays null.
  const SpacingFit* applying = law != nullptr ? law->Applying() : nullptr;
  const bool geometric = applying != nullptr && applying->law == Spacing::Geometric;
  const bool equal = applying != nullptr && applying->law == Spacing::Equal;
  j["bands"] = laws.used;
  j["one_plus_p"] = geometric ? json(applying->value) : json(nullptr);
  j["one_plus_p_se"] = geometric ? json(applying->se) : json(nullptr);
  j["one_plus_p_correlated_se"] = geometric ? json(applying->correlatedSe) : json(nullptr);
  j["one_plus_p_uncertainty"] = geometric ? json(applying->uncertainty) : json(nullptr);
  j["spacing_m"] = equal ? json(applying->value) : json(nullptr);
  j["spacing_se_m"] = equal ? json(applying->se) : json(nullptr);
  j["spacing_correlated_se_m"] = equal ? json(applying->correlatedSe) : json(nullptr);
  j["spacing_uncertainty_m"] = equal ? json(applying->uncertainty) : json(nullptr);
  j["r2"] = applying != nullptr ? json(applying->r2) : json(nullptr);
  // A share of the mean spacing, unlike misfit_m in the fits: 0.2 mm off at a mean spacing of 1 mm
  // gives 0.2.
  j["misfit"] = applying != nullptr ? json(law->RelativeMisfit(*applying)) : json(nullptr);
  j["windows"] = applying != nullptr ? SpacingWindows(*applying) : json(nullptr);
  // These names repeat, in order, the keys set after this block; a key added there has to be added
  // here too, or it vanishes from reports with too few bands.
  if (law == nullptr) {
    for (const char* key : {"mean_spacing_m", "last_ratios", "trend_m_per_band", "trend_se_m_per_band", "equal_fit",
                            "geometric_fit", "transition"}) {
      j[key] = nullptr;
    }
    return j;
  }
  j["mean_spacing_m"] = law->meanSpacing;
  j["last_ratios"] = {{"count", law->lastRatios}, {"mean", law->lastRatioMean}, {"sd", law->lastRatioSd}};
  j["trend_m_per_band"] = law->trend;
  j["trend_se_m_per_band"] = law->trendSe;
  // Both fits are written whichever pattern was found, so that the rejected law can be compared.
  j["equal_fit"] = Fit(law->equal);
  j["geometric_fit"] = Fit(law->geometric);
  // Only the second part is tested, so both parts of a transition must be set together.
  if (law->after) {
    j["transition"] = {{"band", law->after->first},
                       {"position_m", law->transitionPosition},
                       {"before", Fit(*law->before)},
                       {"after", Fit(*law->after)}};
  } else {
    j["transition"] = nullptr;
  }
  return j;
}

json TimeJson(const Laws& laws) {
  json j = json::object();
  j["verdict"] = TimeLawVerdict(laws);
  // False for a law that failed and for one not tested; the verdict tells them apart.
  j["holds"] = laws.time && laws.time->holds;
  if (laws.time) {
    j["not_tested"] = nullptr;
  } else {
    // Tested() looks at the spacing law, which needs the same least number of bands; once that is
    // met, the reason is the time law's own.
    j["not_tested"] = laws.Tested() ? laws.timeNotTested : "too few bands in the fits";
  }
  const TimeLaw* law = laws.time ? &*laws.time : nullptr;
  // Takes a pointer to a member, so the test for an absent law stands in one place and each key
  // names just its field.
  const auto figure = [law](double TimeLaw::*field) { return law != nullptr ? json(law->*field) : json(nullptr); };
  j["A"] = figure(&TimeLaw::constant);
  j["A_se"] = figure(&TimeLaw::constantSe);
  j["A_correlated_se"] = figure(&TimeLaw::constantCorrelatedSe);
  j["A_uncertainty"] = figure(&TimeLaw::constantUncertainty);
  j["x0_m"] = figure(&TimeLaw::offset);
  j["x0_se_m"] = figure(&TimeLaw::offsetSe);
  j["x0_correlated_se_m"] = figure(&TimeLaw::offsetCorrelatedSe);
  j["x0_uncertainty_m"] = figure(&TimeLaw::offsetUncertainty);
  j["exponent"] = figure(&TimeLaw::exponent);
  j["exponent_se"] = figure(&TimeLaw::exponentSe);
  j["exponent_correlated_se"] = figure(&TimeLaw::exponentCorrelatedSe);
  j["exponent_uncertainty"] = figure(&TimeLaw::exponentUncertainty);
  j["r2"] = figure(&TimeLaw::r2);
  j["bend"] = figure(&TimeLaw::bend);
  j["windows"] = law != nullptr ? TimeWindows(*law) : json(nullptr);
  return j;
}

json WidthJson(const Laws& laws) {
  json j = json::object();
  j["verdict"] = WidthLawVerdict(laws);
  j["not_fitted"] = laws.width ? json(nullptr) : json(WidthLawNotFitted(laws));
  j["widths"] = laws.measured ? "measured" : "extent of the onsets";
  // Written without a fit too, to show how many bands qualified.
  j["wide_bands"] = laws.wideBands;
  const WidthLaw* law = laws.width ? &*laws.width : nullptr;
  const auto figure = [law](double WidthLaw::*field) { return law != nullptr ? json(law->*field) : json(nullptr); };
  j["exponent"] = figure(&WidthLaw::exponent);
  j["exponent_se"] = figure(&WidthLaw::exponentSe);
  j["exponent_correlated_se"] = figure(&WidthLaw::exponentCorrelatedSe);
  j["exponent_resolution"] = figure(&WidthLaw::resolution);
  j["exponent_uncertainty"] = figure(&WidthLaw::exponentUncertainty);
  j["r2"] = figure(&WidthLaw::r2);
  j["windows"] = law != nullptr ? WindowsJson(law->windows, "exponent", "exponent_se") : json(nullptr);
  return j;
}

// Null where no band used holds a final precipitate (the laws of a log alone).
json PrecipitateJson(const Laws& laws) {
  if (laws.precipitateBands == 0) return nullptr;
  json j = json::object();
  // With kMinBands at 4, three bands with a precipitate give this verdict, their count and null
  // figures.
  j["verdict"] = laws.precipitate ? "fitted" : "too few bands";
  j["bands"] = laws.precipitateBands;
  const WidthLaw* law = laws.precipitate ? &*laws.precipitate : nullptr;
  const auto figure = [law](double WidthLaw::*field) { return law != nullptr ? json(law->*field) : json(nullptr); };
  j["exponent"] = figure(&WidthLaw::exponent);
  j["exponent_se"] = figure(&WidthLaw::exponentSe);
  j["exponent_correlated_se"] = figure(&WidthLaw::exponentCorrelatedSe);
  j["exponent_uncertainty"] = figure(&WidthLaw::exponentUncertainty);
  j["r2"] = figure(&WidthLaw::r2);
  j["windows"] = law != nullptr ? WindowsJson(law->windows, "exponent", "exponent_se") : json(nullptr);
  return j;
}

}  // namespace

// The pattern must be the one the laws were found from, as fit.first indexes its bands.
std::string LawsJson(const BandPattern& pattern, const Laws& laws) {
  json j = json::object();
  j["bands"] = laws.bands;
  j["bands_used"] = BandsUsedJson(pattern, laws);
  j["spacing"] = SpacingJson(laws);
  j["time_law"] = TimeJson(laws);
  j["width_law"] = WidthJson(laws);
  j["precipitate_law"] = PrecipitateJson(laws);
  // The library writes a NaN or an infinity as null, so a null figure need not mean an absent law.
  return j.dump(2) + "\n";
}

}  // namespace quorvel::analysis
