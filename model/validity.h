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
// checked at every step (FindNegativeAmount).
inline constexpr double kWatchedStart = 600.0;  // s
inline constexpr int kValidityCheckSteps = 48;

// A stored value outside the model's valid range, the first one found.
struct Violation {
  double time = 0.0;   // s, simulated
  int cell = 0;
  char quantity = 'a';  // a, b, c or p; B for the step's precipitation amount
  double value = 0.0;
};

// The state's first value (a, b, c, p in turn, each from cell 0) that is not
// finite or lies below -kNegativeTolerance (p: below zero); none for a valid
// state.
std::optional<Violation> FindViolation(ConstProfiles state, double time);

// The first negative precipitation amount of the step from `old` (with the
// coefficients q) to `neww`, whose first precipitates are `fresh`; time is the
// clock after the step. A fresh cell's new p is its amount. Any other cell's
// amount can only be negative where the old b is (below any tolerance): with
// c and p not negative, as they are until the first negative amount, and a
// diffusion number of c below 1/2, c* = c + dt (a² b + Dc/h² (c+ - 2c + c-))
// can fall below zero only through a² b < 0. Those cells' amounts are
// computed again, with the step's very operations. One pass over b then costs
// each step; none is found in a sound run.
std::optional<Violation> FindNegativeAmount(ConstProfiles old, ConstProfiles neww, const StepCoefficients& q,
                                            const StepEvents& fresh, double time);

// "a (the outer electrolyte)", and so on; "B (the step's precipitation amount)".
const char* QuantityName(char quantity);

// "at 27.5 s of simulated time, b (the inner electrolyte) is -1.23e-12 in
// cell 178 (-0.000200 m)", the position as the log writes it.
std::string ViolationText(const Violation& violation);

}  // namespace quorvel
