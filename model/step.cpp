#include "model/step.h"

namespace quorvel {
namespace {

// Heaviside step: 1 for x > 0, else 0, also for a NaN.
double teta(double x) { return x > 0.0 ? 1.0 : 0.0; }

}  // namespace

// The expressions keep the order of evaluation of the model's formulas, so
// that every build rounds the same way.
void StepInterior(ConstProfiles old, Profiles neww, int count, const StepCoefficients& q) {
  for (int i = 1; i < count - 1; ++i) {
    const double a = old.a[i];
    const double b = old.b[i];
    const double c = old.c[i];
    const double p = old.p[i];

    neww.a[i] = a + q.dt * (q.Dah * ((old.a[i + 1] - (a + a)) + old.a[i - 1]) - q.k * ((a * a + a * a) * b));
    neww.b[i] = b + q.dt * (q.Dbh * ((old.b[i + 1] - (b + b)) + old.b[i - 1]) - q.k * ((a * a) * b));

    // The intermediate after reaction and diffusion, before precipitation.
    const double cStar = c + q.dt * (q.k * ((a * a) * b) + q.Dch * ((old.c[i + 1] - (c + c)) + old.c[i - 1]));

    // Growth on the old precipitate plus nucleation above the threshold,
    // never more than the intermediate there is (a NaN amount stands).
    double B = q.dt * ((q.k2 * c) * p + (q.k1 * c) * teta(c - q.theta));
    if (B > cStar) B = cStar;

    neww.c[i] = cStar - B;
    neww.p[i] = p + B;
  }
}

}  // namespace quorvel
