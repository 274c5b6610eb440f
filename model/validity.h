#pragma once

#include <optional>
#include <string>

#include "model/step.h"

namespace quorvel {

// The model describes amounts of matter: every stored value is finite and
// not negative. The explicit step leaves that range when the reaction is too
// fast for its time step (OutConc beyond about 0.45 with the built-in InConc
// and Dc); the values then oscillate with growing size, go far negative and
// overflow, and the bands the run still logs are no result of the model.
//
// The built-in 7-day runs of both variants never hold a negative value.
// Sound runs closer to the limit hold tiny ones: at most -1.4e-16 (the
// classic threshold at OutConc 0.47; -7e-41 below 0.455), the round-off of a
// concentration of order one. A run that has become unstable passes -1e-14
// within minutes of simulated time and keeps growing, so a hundred times
// that round-off is the tolerance.
inline constexpr double kNegativeTolerance = 1e-14;

// Checked after every step of the first ten minutes of simulated time, where
// the steep fronts of the start make excursions shorter than a minute (at
// OutConc 0.48, b reaches -1.5e-12 after 40 s), then every two minutes, and
// at the end. A scan of the column costs about 0.4 of a step (2.4 us against
// 6.4 us, step_bench), so the checks cost under 1 % of a run.
inline constexpr double kWatchedStart = 600.0;  // s
inline constexpr int kValidityCheckSteps = 48;

// A stored value outside the model's valid range, the first one found.
struct Violation {
  double time = 0.0;   // s, simulated
  int cell = 0;
  char quantity = 'a';  // a, b, c or p
  double value = 0.0;
};

// The state's first value (a, b, c, p in turn, each from cell 0) that is not
// finite or lies below -kNegativeTolerance; none for a valid state.
std::optional<Violation> FindViolation(ConstProfiles state, double time);

// "a, the outer electrolyte", and so on.
const char* QuantityName(char quantity);

// "at 27.5 s of simulated time, b (the inner electrolyte) is -1.23e-12 in
// cell 178 (-0.000200 m)", the position as the log writes it.
std::string ViolationText(const Violation& violation);

}  // namespace quorvel
