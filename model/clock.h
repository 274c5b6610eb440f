#pragma once

#include <cmath>

namespace quorvel {

// How far a time may lie from a whole number of steps, relative to it, and
// still be that many steps: a decimal step such as 0.1 s is no double, so
// that 3600 s is 36000 of them only to within rounding.
inline constexpr double kWholeStepsTolerance = 1e-9;

// Whether `time` is a whole number of steps of `step`, one or more, to within
// the tolerance.
inline bool IsWholeSteps(double time, double step) {
  const double steps = std::round(time / step);
  return steps >= 1.0 && std::fabs(time - steps * step) <= kWholeStepsTolerance * std::fabs(time);
}

// The steps a run of `timelimit` seconds makes: that whole number where it
// is one, else up to the first step beyond the limit, and at least one. A
// NaN limit gives NaN, which no count of steps reaches: such a run never ends.
inline double StepsOf(double timelimit, double step) {
  if (IsWholeSteps(timelimit, step)) return std::round(timelimit / step);
  const double steps = std::ceil(timelimit / step);
  return steps < 1.0 ? 1.0 : steps;
}

// The clock at the end of step `steps`: the step's index times the step, so
// that no sum of rounded steps drifts from it.
inline double ClockAt(double steps, double step) { return steps * step; }

}  // namespace quorvel
