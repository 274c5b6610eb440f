/*
 * Holds the rules for the values of the command-line options and checks values against them. A
 * rule gives the accepted values in words, a largest value and, for times, a step; ReadNumber
 * applies it to text and CheckValue to a number already read. Both test the range before the step,
 * because the hint about the nearest steps is meant for a value in range. OnTimeStep and DcOnGrid
 * adapt a rule to a run whose grid or time step differs, and leave the shared rules as they are.
 */
#include "tools/run/rules.h"

#include <cmath>
#include <optional>
#include <vector>

#include "model/clock.h"
#include "tools/text/decimal_text.h"
#include "tools/text/number_text.h"

namespace quorvel {

namespace {

std::string DcAccepted(double max) {
  return "a diffusion coefficient in m²/s, greater than 0 and at most " + PlainText(max) +
         " (the step's diffusion number Dc·dt/h² at most " + PlainText(kMaxDiffusionNumber) +
         ", below the 1/2 where the step stops damping the two-cell mode)";
}

}  // namespace

namespace rules {
// The maximum of 0 marks a rule whose value is a word or a path: InRange then accepts no number at
// all. The texts in these rules are built before main starts, so a static initializer in another
// source file must not rely on them.
const ValueRule kThreshold{"--threshold", "'time' or 'classic'", 0.0};
// HUGE_VAL sets no upper bound, yet infinity itself is still refused, because InRange asks for a
// finite value.
const ValueRule kInConc{"--inconc", "a concentration greater than 0", HUGE_VAL};
const ValueRule kOutConc{"--outconc", "a concentration greater than 0", HUGE_VAL};
const ValueRule kDc{"--dc", DcAccepted(kMaxDc), kMaxDc};
// A run makes whole steps, as many as its limit is, to within rounding: a
// limit between two steps would run on to the next.
const ValueRule kTimelimit{"--timelimit",
                           "a simulated time in seconds, greater than 0 and at most " + PlainText(kMaxTimelimit),
                           kMaxTimelimit, kTimeStep};
// A row is the state at the end of a step: between two steps there is none.
const ValueRule kSnapshotEvery{"--snapshot-every",
                               "a simulated time in seconds, greater than 0 and at most " + PlainText(kMaxTimelimit),
                               kMaxTimelimit, kTimeStep};
const ValueRule kLog{"--log", "a file path", 0.0};
}  // namespace rules

// Only the step changes; the accepted text names none, and Multiple words the step from the rule
// it is given.
ValueRule OnTimeStep(const ValueRule& rule, double timeStep) {
  ValueRule onStep = rule;
  onStep.step = timeStep;
  return onStep;
}

ValueRule DcOnGrid(const ColumnGrid& grid) {
  if (HasBuiltInSpacing(grid)) return rules::kDc;
  // The limit D·dt/h² <= kMaxDiffusionNumber solved for D. Halving the cell width at the same time
  // step quarters the largest coefficient.
  const double max = kMaxDiffusionNumber * (grid.cellWidth * grid.cellWidth) / grid.timeStep;
  return {"--dc", DcAccepted(max), max};
}

// The flag is matched whole, dashes included, so "--dc" is found and "dc" is not. The result
// points to a rule that lives as long as the program; a new rule has to be added to this list to
// be found.
const ValueRule* FindRule(std::string_view flag) {
  for (const ValueRule* rule : {&rules::kThreshold, &rules::kInConc, &rules::kOutConc, &rules::kDc, &rules::kTimelimit,
                                &rules::kSnapshotEvery, &rules::kLog}) {
    if (flag == rule->flag) return rule;
  }
  return nullptr;
}

std::string Expected(const ValueRule& rule, const std::string& text) {
  return "expected " + rule.accepted + ", got '" + text + "'";
}

std::string StepsText(double steps, double step) {
  const double time = steps * step;
  // Tries the fewest decimals first and stops at the first text that reads back close enough. This
  // hides rounding in the product: 3 steps of 0.1 multiply to 0.30000000000000004 and can still
  // print as 0.3.
  for (int decimals = 0; decimals <= 17; ++decimals) {
    const std::string text = FixedText(time, decimals);
    double read = 0.0;
    ReadDouble(text.data(), text.data() + text.size(), read);
    if (std::fabs(read - time) <= kWholeStepsTolerance * time) return text;
  }
  return ShortestText(time);
}

namespace {

bool InRange(const ValueRule& rule, double value) { return std::isfinite(value) && value > 0.0 && value <= rule.max; }

// "the nearest are 10 and 12.5" for 10.1, a value in range between two steps.
std::string NearestSteps(const ValueRule& rule, double value) {
  // For 10.1 and a step of 2.5 this is floor(4.04) = 4, so the neighbours are steps 4 and 5, at 10
  // and 12.5. Step 0 is left out since a value must be above 0: for 1 the only neighbour named is
  // 2.5.
  const double below = std::floor(value / rule.step);
  const double above = below + 1.0;
  std::vector<std::string> nearest;
  if (below > 0.0) nearest.push_back(StepsText(below, rule.step));
  if (above * rule.step <= rule.max) nearest.push_back(StepsText(above, rule.step));
  if (nearest.size() == 1) return "the nearest is " + nearest[0];
  return "the nearest are " + nearest[0] + " and " + nearest[1];
}

std::string Multiple(const ValueRule& rule) { return "a multiple of " + PlainText(rule.step); }

// A whole number of steps to within rounding: a decimal step is no double.
bool OnAStep(const ValueRule& rule, double value) { return rule.step == 0.0 || IsWholeSteps(value, rule.step); }

}  // namespace

Result<double> ReadNumber(const ValueRule& rule, const std::string& text) {
  const std::optional<double> decimal = ReadDecimal(text);
  // Text that is no decimal number and a number out of range get the same message, which quotes
  // the text as given.
  if (!decimal || !InRange(rule, *decimal)) return Fail(Expected(rule, text));
  const double read = *decimal;
  if (!OnAStep(rule, read)) {
    return Fail("expected " + Multiple(rule) + ", got '" + text + "'; " + NearestSteps(rule, read));
  }
  return read;
}

// The same checks for a number that has no text to quote, so the messages leave out the "got"
// part.
Result<> CheckValue(const ValueRule& rule, double value) {
  if (!InRange(rule, value)) return Fail("expected " + rule.accepted);
  if (!OnAStep(rule, value)) return Fail("expected " + Multiple(rule) + "; " + NearestSteps(rule, value));
  return {};
}

}  // namespace quorvel
