#pragma once

#include <optional>
#include <string>

#include "model/step.h"

namespace quorvel {

// The model describes amounts of matter: every stored value is finite and
// not negative. The explicit step leaves that range when the reaction is too
// fast for its time step; the values then oscillate with growing size, go far
// negative and overflow, and the bands the run still logs are no result of
// the model.
//
// a, b and c may hold round-off below zero down to -kNegativeTolerance. A run
// that has become unstable passes -1e-14 within minutes of simulated time and
// keeps growing, so a hundred times the round-off of a concentration of order
// one is the tolerance.
inline constexpr double kNegativeTolerance = 1e-14;

// The precipitate has none: it grows by the step's precipitation amount B,
// which is never negative while the step is sound. A negative B is the cap
// B = c* of a negative c*, made by a negative b (the reaction term a² b of
// c*): the cell would "precipitate" a negative amount, and one that had no
// precipitate is logged as a band onset. So any B < 0, and any p < 0, leaves
// the range, at the step where it happens.
inline constexpr double kPrecipitateTolerance = 0.0;

// The whole column is checked after every step of the first ten minutes of
// simulated time, where the steep fronts of the start make excursions
// shorter than a minute (at OutConc 0.48, b reaches -1.5e-12 after 40 s),
// then every two minutes, and at the end. The precipitation amounts are
// checked at every step.
inline constexpr double kWatchedStart = 600.0;  // s
inline constexpr int kValidityCheckSteps = 48;

// A stored value outside the model's valid range, the first one found.
struct Violation {
  double time = 0.0;  // s, simulated
  int cell = 0;
  char quantity = 'a';  // a, b, c or p; B for the step's precipitation amount
  double value = 0.0;
  double position = 0.0;  // m from the gel surface, as the log writes the cell's ...
  int decimals = 6;       // ... with so many decimals
};

// The state's first value (a, b, c, p in turn, each from cell 0 of `count`)
// that is not finite or lies below -kNegativeTolerance (p: below zero); none
// for a valid state.
std::optional<Violation> FindViolation(ConstProfiles state, int count, double time);

// The first of the step's first precipitates (`fresh`, in the new state
// `neww`) whose amount, its new p, is negative or no number; time is the
// clock after the step.
std::optional<Violation> FindNegativeFirstPrecipitate(ConstProfiles neww, const StepEvents& fresh, double time);

// The first negative precipitation amount of the step from `old` with the
// coefficients q, in any cell. With c and p not negative, as they are until
// the first negative amount, and a diffusion number of c below 1/2,
// c* = c + dt (k a² b + Dc/h² (c+ - 2c + c-)) can fall below zero only
// through a² b < 0: only where the old b is below zero (by any amount) can the
// cap B = c* make a negative amount. Those cells' amounts are computed again
// with the step's very operations; the rest costs one pass over b.
std::optional<Violation> FindNegativeAmount(ConstProfiles old, int count, const StepCoefficients& q, double time);

// Whether the step keeps a within [0, OutConc] and b within [0, InConc] for
// ever, so that no precipitation amount can be negative: each new a and b is
// then a sum of old values with weights that are not negative,
//   a' = a (1 - 2 Da dt/h² - 2 dt k a b) + Da dt/h² (a+ + a-),
//   b' = b (1 - 2 Db dt/h² - dt k a²) + Db dt/h² (b+ + b-),
// and with a and b at most OutConc and InConc those first weights are not
// negative when this holds (a margin of 1e-6 covers a and b rising above
// their start by round-off, three units of the last place a step at most,
// over the 4e8 steps of the longest run). The built-in runs hold it (at OutConc 0.34 the weight of b
// is 0.21); beyond OutConc 0.447 b's weight is negative in the reservoir.
// In a disc or a sphere the 2 of the diffusion is a cell's outward + inward,
// at most faceSum (LargestFaceSum).
bool KeepsAmountsPositive(const StepCoefficients& q, double inConc, double outConc, double faceSum = 2.0);

// "a (the outer electrolyte)", and so on; "B (the step's precipitation amount)".
const char* QuantityName(char quantity);

// "at 27.5 s of simulated time, b (the inner electrolyte) is -1.23e-12 in
// cell 178 (-0.000200 m)", the position as the run's log writes it.
std::string ViolationText(const Violation& violation);

// After the text of a small negative value (above -kSmallExcursion), the
// advice to try a finer step: the explicit step overshoots a steep front
// briefly and comes back, and a step a quarter as long often stays within
// the range there (a b of -9e-9 at 17.5 s at one step, the same bands and no
// excursion at a quarter of it). "a value this small is often a brief
// overshoot of the explicit step, ...: try <finer>"; empty for a value that
// is no number, infinite or far below zero, where the run has plainly diverged.
inline constexpr double kSmallExcursion = 1e-6;
std::string FinerStepAdvice(const Violation& violation, const std::string& finer);

// What a run that left the valid range tells its user: "the run left the
// model's valid range at ...; its results are not physical. It was stopped;
// the 3 lines written until then are in <where>".
// `advice`, where there is any, follows "not physical" in parentheses.
std::string LeftValidRangeText(const Violation& violation, long lines, const std::string& where,
                               const std::string& advice = "");

}  // namespace quorvel
