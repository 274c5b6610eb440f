#pragma once

namespace quorvel {

// One generation of the four species, cell by cell.
struct Profiles {
  double* a;
  double* b;
  double* c;
  double* p;
};

struct ConstProfiles {
  const double* a;
  const double* b;
  const double* c;
  const double* p;
};

struct StepCoefficients {
  double dt;     // time step (s)
  double Dah;    // diffusion numbers D / h² (1/s)
  double Dbh;
  double Dch;
  double k;      // reaction coefficient, rate k a² b
  double k1;     // nucleation coefficient, where c exceeds theta
  double k2;     // growth coefficient on existing precipitate, rate k2 c p
  double theta;  // nucleation threshold of this step
};

// One explicit Euler step of reaction, diffusion and precipitation for the
// cells 1 .. count - 2, reading only `old` and writing only `neww`. The mirror
// cells 0 and count - 1 are the caller's.
void StepInterior(ConstProfiles old, Profiles neww, int count, const StepCoefficients& q);

}  // namespace quorvel
