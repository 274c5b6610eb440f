// How often the laws' nominal 95 % intervals cover the truth, and how often
// a true square-root law is called "does not hold", over seeded series with
// first-order autoregressive errors, at the band counts runs have: the table
// docs/laws.md gives. Usage: law_coverage [series per case, default 1000].
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tools/analysis/laws.h"
#include "tools/analysis/synthetic_series.h"

namespace {

using quorvel::analysis::BandPattern;
using quorvel::analysis::FindMeasuredLaws;
using quorvel::analysis::FitLine;
using quorvel::analysis::kSeriesIntercept;
using quorvel::analysis::kSeriesSlope;
using quorvel::analysis::Laws;
using quorvel::analysis::LineFit;
using quorvel::analysis::SeededLine;
using quorvel::analysis::SquareRootLawBands;

// The regressors of the laws' lines: n (d, 1+p), sqrt(t_n) (A, x0) and
// ln t_n (k) of bands whose times grow as n^2.2.
double Regressor(int which, int n) {
  const double t = 1000.0 * std::pow(n, 2.2);
  if (which == 0) return n;
  return which == 1 ? std::sqrt(t) : std::log(t);
}

}  // namespace

int main(int argc, char** argv) {
  const int series = argc > 1 ? std::atoi(argv[1]) : 1000;
  if (series < 1) {
    std::fprintf(stderr, "usage: law_coverage [series per case]\n");
    return 2;
  }
  std::printf("coverage of +- 1.96 correlated SE, %% of %d series; 'does not hold' of a true sqrt(t) law\n", series);
  std::printf("%4s %4s  %13s  %13s  %13s  %s\n", "n", "phi", "n: slope int", "sqrt t: sl int", "ln t: sl int",
              "rejected");
  for (const int points : {10, 15, 20, 40}) {
    for (const double phi : {0.0, 0.5, 0.9}) {
      std::printf("%4d %4.1f ", points, phi);
      for (int which = 0; which < 3; ++which) {
        int slopes = 0;
        int intercepts = 0;
        for (int s = 0; s < series; ++s) {
          std::vector<double> x;
          std::vector<double> y;
          SeededLine(
              points, phi, static_cast<std::uint32_t>(20270103 + s + 100000 * which),
              [which](int n) { return Regressor(which, n); }, x, y);
          const LineFit fit = FitLine(x, y);
          slopes += std::fabs(fit.slope - kSeriesSlope) <= 1.96 * fit.slopeCorrelatedSe;
          intercepts += std::fabs(fit.intercept - kSeriesIntercept) <= 1.96 * fit.interceptCorrelatedSe;
        }
        std::printf("  %5.1f %5.1f  ", 100.0 * slopes / series, 100.0 * intercepts / series);
      }
      // Bands on x = A sqrt(t), 1+p = 1.08 from 5 mm, off by 0.5 % AR(1) noise in ln x.
      int rejected = 0;
      for (int s = 0; s < series; ++s) {
        const BandPattern pattern = SquareRootLawBands(points, phi, static_cast<std::uint32_t>(20270104 + s));
        const Laws laws = FindMeasuredLaws(pattern);
        rejected += !laws.time || !laws.time->holds;
      }
      std::printf("%5.1f\n", 100.0 * rejected / series);
    }
  }
  return 0;
}
