#pragma once

namespace quorvel {

// The nucleation threshold θ(t) below which the intermediate does not form
// new precipitate. Each program is built with exactly one of the two.

// Lowered with simulated time; once it would fall below 0.02 (after about
// 6.45 days) it is raised out of reach, so that only growth goes on.
struct TimeThreshold {
  static double At(double time);
};

// The classic Liesegang model: a fixed supersaturation limit.
struct ClassicThreshold {
  static double At(double /*time*/) { return 0.018; }
};

}  // namespace quorvel
