#pragma once

#include <string>
#include <string_view>

#include "model/result.h"
#include "model/run.h"

namespace quorvel {

// What a start parameter's option accepts, in the words of its messages; a
// single run and every value of a sweep obey the same rules.
struct ValueRule {
  const char* flag;
  std::string accepted;
  double max;  // for numbers, inclusive; the minimum is always "greater than 0"
  // For numbers: where non-zero, a value is a whole multiple of it, to
  // within rounding (IsWholeSteps).
  double step = 0.0;
};

namespace rules {
extern const ValueRule kThreshold;
extern const ValueRule kInConc;
extern const ValueRule kOutConc;
extern const ValueRule kDc;  // at most kMaxDc, a diffusion number below 1/2 with a margin
extern const ValueRule kTimelimit;
extern const ValueRule kSnapshotEvery;  // a multiple of kTimeStep, so that every row falls on a step
extern const ValueRule kLog;
}  // namespace rules

// A rule of the built-in grid on a model's own: --timelimit and
// --snapshot-every a multiple of its time step, --dc at most the coefficient
// whose diffusion number Dc·dt/h² on the grid is kMaxDiffusionNumber.
ValueRule OnTimeStep(const ValueRule& rule, double timeStep);
ValueRule DcOnGrid(const ColumnGrid& grid);

// The rule of a flag, for messages that name it; null for any other flag.
const ValueRule* FindRule(std::string_view flag);

// "expected <what the rule accepts>, got '<text>'"
std::string Expected(const ValueRule& rule, const std::string& text);

// A whole number of steps as one would type it: the shortest text within
// the tolerance of it, "0.3" for three steps of 0.1 s, not 0.30000000000000004.
std::string StepsText(double steps, double step);

// A number within the rule, written as the whole text; fails with the
// Expected text, or for a number between two steps with the nearest ones.
Result<double> ReadNumber(const ValueRule& rule, const std::string& text);

// Whether a value obeys the rule; fails with "expected <what the rule
// accepts>", or for a value between two steps with the nearest ones.
Result<> CheckValue(const ValueRule& rule, double value);

}  // namespace quorvel
