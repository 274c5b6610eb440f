#pragma once

namespace quorvel {

// The nucleation threshold θ(t) below which the intermediate does not form
// new precipitate. Each program is built with exactly one of the two; the
// defaults are the built-in constants.

// The time threshold start - drop·exp(t / tau), raised to aboveFloor once it
// would fall below floor: with the built-in constants after about 6.45 days,
// out of reach, so that only growth goes on.
struct ThetaTime {
  double start = 0.06931;
  double drop = 0.01215;
  double tauS = 397949.0;  // s
  double floor = 0.02;
  double aboveFloor = 1000.0;
};

// Lowered with simulated time. From the first clock at which it is raised it
// stays raised (see threshold.cpp), so from there on At costs no exponential.
class TimeThreshold {
 public:
  TimeThreshold() : TimeThreshold(ThetaTime{}) {}
  TimeThreshold(const ThetaTime& constants);  // not explicit: TimeThreshold{run.thetaTime}

  double At(double time) const;
  const ThetaTime& Constants() const { return constants; }

 private:
  ThetaTime constants;
  double raisedFrom;  // the first clock from which At is aboveFloor for good; NaN where that is not shown
};

// The classic Liesegang model: a fixed supersaturation limit.
struct ClassicThreshold {
  double theta = 0.018;
  double At(double /*time*/) const { return theta; }
};

}  // namespace quorvel
