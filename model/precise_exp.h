#pragma once

namespace quorvel {

// exp(x) rounded correctly to the nearest double, computed with plain IEEE
// additions and multiplications only. The nucleation threshold depends on it,
// and the platforms' own exp differ from one another in the last bit for some
// of the step times, which would move band onsets between builds.
// Results below the smallest normal double may be one unit off (double rounding).
double PreciseExp(double x);

}  // namespace quorvel
