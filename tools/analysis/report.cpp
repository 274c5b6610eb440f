#include "tools/analysis/report.h"

#include <cstdarg>
#include <cstdio>

namespace quorvel::analysis {
namespace {

__attribute__((format(printf, 1, 2))) std::string Format(const char* format, ...) {
  char text[400];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

std::string BandsLine(const BandPattern& pattern) {
  const int n = static_cast<int>(pattern.bands.size());
  std::string line = Format("bands: %d", n);
  if (pattern.zone) {
    const Band& zone = *pattern.zone;
    line += Format(" beyond an initial zone of %d cell%s (%f to %f m, from %.1f s)", zone.cells,
                   zone.cells == 1 ? "" : "s", zone.FirstPosition(), zone.LastPosition(), zone.onset);
  } else {
    line += ", no initial zone";
  }
  return line + "\n";
}

std::string SpacingLine(const SpacingLaw& law) {
  switch (law.pattern) {
    case Spacing::Equal:
      return Format("spacing: equal, %.3f mm apart (spread %.1f%%)\n", law.meanSpacing * 1e3,
                    law.spacingSpread * 100.0);
    case Spacing::Geometric:
      return Format(
          "spacing: geometric (Jablczynski law), 1+p = %.4f from ln x_n against n; "
          "x_(n+1)/x_n from %.3f to %.3f\n",
          law.onePlusP, law.firstRatio, law.lastRatio);
    case Spacing::Irregular:
      break;
  }
  return Format("spacing: irregular, neither equal (misfit %.0f%%) nor geometric (misfit %.0f%%)\n",
                law.equalMisfit * 100.0, law.geometricMisfit * 100.0);
}

std::string TimeLine(const Laws& laws) {
  if (!laws.time) return Format("time law: %s, %s\n", TimeLawVerdict(laws), laws.timeNotTested);
  const TimeLaw& law = *laws.time;
  if (law.holds) {
    return Format("time law: %s, x_n/sqrt(t_n) = %.4g m/s^0.5 (spread %.1f%%), power fit x_n ~ t_n^%.3f\n",
                  TimeLawVerdict(laws), law.constant, law.spread * 100.0, law.exponent);
  }
  return Format("time law: %s, power fit x_n ~ t_n^%.3f; x_n/sqrt(t_n) spreads by %.0f%%\n", TimeLawVerdict(laws),
                law.exponent, law.spread * 100.0);
}

std::string WidthLine(const Laws& laws) {
  if (laws.width) {
    return Format("width law: w_n ~ x_n^%.3f over the %d bands wider than one cell\n", laws.width->exponent,
                  laws.wideBands);
  }
  if (laws.wideBands == 0) return "width law: not resolved, every band is one cell (0.1 mm) wide\n";
  return Format("width law: not resolved, only %d of %d bands are wider than one cell (0.1 mm)\n", laws.wideBands,
                laws.bands);
}

}  // namespace

std::string Summary(const BandPattern& pattern, const Laws& laws) {
  std::string text = BandsLine(pattern);
  if (!laws.Tested()) {
    return text + Format("laws: not tested, %d band%s beyond the initial zone (at least %d are needed)\n", laws.bands,
                         laws.bands == 1 ? "" : "s", Laws::kMinBands);
  }
  return text + SpacingLine(*laws.spacing) + TimeLine(laws) + WidthLine(laws);
}

const char* PatternName(const Laws& laws) {
  if (!laws.spacing) return "too few bands";
  switch (laws.spacing->pattern) {
    case Spacing::Equal:
      return "equal";
    case Spacing::Geometric:
      return "geometric";
    case Spacing::Irregular:
      break;
  }
  return "irregular";
}

}  // namespace quorvel::analysis
