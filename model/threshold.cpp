#include "model/threshold.h"

#include "model/precise_exp.h"

namespace quorvel {

double TimeThreshold::At(double time) {
  const double x = 0.06931 - 0.01215 * PreciseExp(time / 397949.0);
  if (x < 0.02) return 1000.0;
  return x;  // a NaN clock gives a NaN threshold
}

}  // namespace quorvel
