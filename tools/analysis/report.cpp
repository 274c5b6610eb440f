/*
 * Turns a band pattern and its laws into the lines of text shown on the terminal. Summary sets
 * their order and the helpers build them, each returning finished text. A time or width law that
 * was not fitted gives its reason in place of its figures. Lengths arrive in metres and are mostly
 * shown in mm, and band indices from 0 are shown as numbers from 1.
 */
#include "tools/analysis/report.h"

#include <cstdarg>
#include <cstdio>

namespace quorvel::analysis {
namespace {

// printf into a string. The attribute lets the compiler check the arguments against the format.
// Text beyond 599 bytes is cut, and a ± or ² counts as two bytes in UTF-8, so a longer sentence
// may need a larger buffer.
__attribute__((format(printf, 1, 2))) std::string Format(const char* format, ...) {
  char text[600];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

std::string BandsLine(const BandPattern& pattern) {
  const int n = static_cast<int>(pattern.bands.size());
  std::string line = Format("bands: %d", n);
  // Measured bands return before the zone is looked at, since neither a zone nor a grid rule
  // applies to them.
  if (pattern.measured) return line + " measured, on no grid: no initial zone, no grid rule\n";
  if (pattern.zone) {
    const Band& zone = *pattern.zone;
    line += Format(" beyond an initial zone of %d cell%s (%f to %f m, from %.1f s)", zone.cells,
                   zone.cells == 1 ? "" : "s", zone.FirstPosition(), zone.LastPosition(), zone.onset);
  } else {
    line += ", no initial zone";
  }
  return line + "\n";
}

// Both ends are band numbers from 1 and belong to the range.
std::string Range(int first, int last) {
  return first == last ? Format("band %d", first) : Format("bands %d to %d", first, last);
}

const char* LawName(Spacing law) { return law == Spacing::Equal ? "equal" : "geometric"; }

// One run measures no grid: a study over refinements does. Measured bands
// lie on none.
const char* GridNote(const Laws& laws) { return laws.measured ? "" : ", grid not measured"; }

// The uncertainty all told first, as the figure's ±; the standard errors
// after it, named.
std::string FitText(const SpacingFit& fit, const char* grid) {
  if (fit.law == Spacing::Equal) {
    // An equal spacing is a length and is shown in mm; the geometric law's 1+p below is a plain
    // ratio and is not scaled.
    return Format("d = %.3f ± %.3f mm all told%s (SE %.3f mm, correlated SE %.3f mm; R² %.4f)", fit.value * 1e3,
                  fit.uncertainty * 1e3, grid, fit.se * 1e3, fit.correlatedSe * 1e3, fit.r2);
  }
  return Format("1+p = %.4f ± %.4f all told%s (SE %.4f, correlated SE %.4f; R² %.4f)", fit.value, fit.uncertainty, grid,
                fit.se, fit.correlatedSe, fit.r2);
}

std::string SpacingLine(const SpacingLaw& law, const char* grid) {
  // Ends every verdict below, whichever law was found.
  const std::string ratios =
      Format("last %d ratios x_(n+1)/x_n %.4f ± %.4f", law.lastRatios, law.lastRatioMean, law.lastRatioSd);
  switch (law.pattern) {
    case Spacing::Equal:
      // The strings behind the c_str() calls are temporaries that live until the whole return
      // expression is done, so Format can still read them.
      return Format("spacing: equal, %s from x_n against n, misfit %.0f%% of the mean spacing; %s\n",
                    FitText(law.equal, grid).c_str(), 100.0 * law.RelativeMisfit(law.equal), ratios.c_str());
    case Spacing::Geometric:
      return Format(
          "spacing: geometric (Jablczynski law), %s from ln x_n against n, misfit %.0f%% of the mean "
          "spacing; %s\n",
          FitText(law.geometric, grid).c_str(), 100.0 * law.RelativeMisfit(law.geometric), ratios.c_str());
    case Spacing::Revert:
      // The trend is negative where the spacings shrink, and the sign is turned for the wording:
      // -2e-5 m per band reads "shrinks by 0.0200 mm".
      return Format("spacing: revert, x_(n+1) - x_n shrinks by %.4f ± %.4f mm per band; %s\n", -law.trend * 1e3,
                    law.trendSe * 1e3, ratios.c_str());
    case Spacing::Transition:
      // This pattern needs both `before` and `after` to be set; they are read here without a test.
      return Format("spacing: transition at band %d (%.3f mm), from %s %s over %s to %s %s over %s; %s\n",
                    law.after->first, law.transitionPosition * 1e3, LawName(law.before->law),
                    FitText(*law.before, grid).c_str(), Range(law.before->first, law.before->last).c_str(),
                    LawName(law.after->law), FitText(*law.after, grid).c_str(),
                    Range(law.after->first, law.after->last).c_str(), ratios.c_str());
    case Spacing::Irregular:
      break;
  }
  // Reached for an irregular pattern alone; both misfits are given to show how far each law is
  // from holding.
  return Format(
      "spacing: irregular, neither equal (misfit %.0f%% of the mean spacing) nor geometric (misfit "
      "%.0f%%) nor a transition between them; %s\n",
      100.0 * law.RelativeMisfit(law.equal), 100.0 * law.RelativeMisfit(law.geometric), ratios.c_str());
}

std::string TimeLine(const Laws& laws) {
  // The reason is set with the laws, or by a caller that drops the time law, as the analysis of a
  // measured file without times does.
  if (!laws.time) return Format("time law: %s, %s\n", TimeLawVerdict(laws), laws.timeNotTested);
  const TimeLaw& law = *laws.time;
  return Format(
      "time law: %s, x_n = A sqrt(t_n) + x0 with A = %.4g ± %.2g m/s^0.5 all told (SE %.2g, correlated SE %.2g), "
      "x0 = %.3f ± %.3f mm all told (SE %.3f, correlated SE %.3f; R² %.4f); power fit x_n ~ t_n^k, k = %.3f ± %.3f "
      "all told (SE %.3f, correlated SE %.3f)%s\n",
      TimeLawVerdict(laws), law.constant, law.constantUncertainty, law.constantSe, law.constantCorrelatedSe,
      law.offset * 1e3, law.offsetUncertainty * 1e3, law.offsetSe * 1e3, law.offsetCorrelatedSe * 1e3, law.r2,
      law.exponent, law.exponentUncertainty, law.exponentSe, law.exponentCorrelatedSe, GridNote(laws));
}

std::string WidthLine(const Laws& laws) {
  if (!laws.width) return "width law: " + std::string(WidthLawVerdict(laws)) + ", " + WidthLawNotFitted(laws) + "\n";
  const WidthLaw& law = *laws.width;
  // A width read from an experiment has no cells to count, so the resolution limit is named only
  // for bands from a grid.
  const std::string over = laws.measured ? std::string("with a measured width")
                                         : Format("of %d precipitated cells or more (of %.6g mm)", Laws::kResolvedCells,
                                                  laws.cellWidth * 1e3);
  return Format(
      "width law: w_n ~ x_n^a, a = %.3f ± %.3f all told%s (SE %.3f, correlated SE %.3f; R² %.4f) "
      "over the %d bands %s\n",
      law.exponent, law.exponentUncertainty, GridNote(laws), law.exponentSe, law.exponentCorrelatedSe, law.r2,
      laws.wideBands, over.c_str());
}

// Only where the final state gave the bands their precipitate: a log alone has none.
std::string PrecipitateLine(const Laws& laws) {
  // No band with precipitate means no line at all, while a few of them, too few to fit, give the
  // line below with their count.
  if (laws.precipitateBands == 0) return "";
  if (!laws.precipitate) {
    return Format("precipitate law: too few bands, %d in the fits hold precipitate (at least %d are needed)\n",
                  laws.precipitateBands, Laws::kMinBands);
  }
  const WidthLaw& law = *laws.precipitate;
  return Format(
      "precipitate law: m_n ~ x_n^b, b = %.3f ± %.3f all told%s (SE %.3f, correlated SE %.3f; R² %.4f) over the %d "
      "bands' final precipitate\n",
      law.exponent, law.exponentUncertainty, GridNote(laws), law.exponentSe, law.exponentCorrelatedSe, law.r2,
      laws.precipitateBands);
}

}  // namespace

std::string BandsUsed(const BandPattern& pattern, const Laws& laws) {
  // fit.first is an index from 0. With first = 7 and 37 bands, of which 30 are used, the text
  // begins "bands 8 to 37 (30, from".
  const int first = static_cast<int>(laws.fit.first) + 1;
  std::string text;
  if (laws.used == 0) {
    text = "none";
  } else if (first == 1) {
    text = laws.used == 1 ? "band 1" : Format("all %d bands", laws.used);
  } else {
    text = Format("%s (%d, from %.3f mm)", Range(first, laws.bands).c_str(), laws.used,
                  pattern.bands[laws.fit.first].Centre() * 1e3);
  }
  // A start given by the user explains the choice by itself, so the grid reasons below are not
  // added.
  if (laws.fit.from) return text + Format(", those from %.3f mm on (--fit-from)", *laws.fit.from * 1e3);
  const int locked = static_cast<int>(laws.fit.gridLocked);
  const int alternating = static_cast<int>(laws.fit.alternating);
  if (locked == 0) return text;
  // Both counts run from band 1, the alternating bands being the first of the locked ones. Equal
  // counts need one reason only; 7 locked and 3 alternating name bands 1 to 7, then bands 1 to 3
  // in brackets.
  if (locked == alternating) {
    return text + Format("; %s left out, single cells two cells apart: alternation at the scale of the grid",
                         Range(1, alternating).c_str());
  }
  text += Format("; %s left out, each at most %.0f cells (%.6g mm) from the one before: %s", Range(1, locked).c_str(),
                 FitBands::kLockedGap, FitBands::kLockedGap * pattern.grid.cellWidth * 1e3,
                 "spacing at the scale of the grid");
  if (alternating == 0) return text;
  return text + Format(" (%s single cells two cells apart)", Range(1, alternating).c_str());
}

std::string Summary(const BandPattern& pattern, const Laws& laws) {
  std::string text = BandsLine(pattern) + "fits: " + BandsUsed(pattern, laws) + "\n";
  const std::string gridScale = laws.gridScale ? "spacing: grid-scale, " + GridScaleText(*laws.gridScale) + "\n" : "";
  // Must come before the laws are printed, because laws.spacing is read below without a test. The
  // grid-scale line is still shown, as it does not depend on the fits being tested.
  if (!laws.Tested()) {
    text += gridScale;
    return text + Format("laws: not tested, %d band%s in the fits (at least %d are needed)\n", laws.used,
                         laws.used == 1 ? "" : "s", Laws::kMinBands);
  }
  // A spacing at the scale of the grid takes the place of the spacing law, so laws.spacing is read
  // only when gridScale is empty.
  return text + (laws.gridScale ? gridScale : SpacingLine(*laws.spacing, GridNote(laws))) + TimeLine(laws) +
         WidthLine(laws) + PrecipitateLine(laws);
}

}  // namespace quorvel::analysis
