#include "model/threshold.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "model/precise_exp.h"

namespace quorvel {
namespace {

double Raw(const ThetaTime& c, double time) { return c.start - c.drop * PreciseExp(time / c.tauS); }

double FromBits(std::uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// With finite constants, drop > 0 and tau > 0, the raw threshold never rises
// as the clock goes on from +0: t / tau, its exponential (PreciseExp is
// rounded correctly), the product with drop and the difference from start
// are each a monotone function rounded to the nearest double, and rounding
// keeps order. So once below the floor it stays below, up to an infinite
// clock (-inf). The first such clock among the doubles from +0 is found by
// bisection over their bit patterns, which are ordered as they are; NaN if
// there is none or the constants do not show the fall.
double FirstClockBelowFloor(const ThetaTime& c) {
  const double none = std::numeric_limits<double>::quiet_NaN();
  const bool falls = std::isfinite(c.start) && std::isfinite(c.drop) && std::isfinite(c.tauS) &&
                     std::isfinite(c.floor) && c.drop > 0.0 && c.tauS > 0.0;
  if (!falls) return none;
  const auto below = [&c](double time) { return Raw(c, time) < c.floor; };
  if (below(0.0)) return 0.0;
  if (!below(DBL_MAX)) return none;
  std::uint64_t above = 0;  // +0
  std::uint64_t first;
  const double most = DBL_MAX;
  std::memcpy(&first, &most, sizeof first);
  while (first - above > 1) {
    const std::uint64_t middle = above + (first - above) / 2;
    if (below(FromBits(middle))) {
      first = middle;
    } else {
      above = middle;
    }
  }
  return FromBits(first);
}

}  // namespace

TimeThreshold::TimeThreshold(const ThetaTime& _constants)
    : constants(_constants), raisedFrom(FirstClockBelowFloor(_constants)) {}

double TimeThreshold::At(double time) const {
  if (time >= raisedFrom) return constants.aboveFloor;  // false for a NaN clock or no such clock
  const double x = Raw(constants, time);
  if (x < constants.floor) return constants.aboveFloor;
  return x;  // a NaN clock gives a NaN threshold
}

}  // namespace quorvel
