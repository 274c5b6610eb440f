#include "model/threshold.h"

#include "model/precise_exp.h"

namespace quorvel {

double TimeThreshold::At(double time) const {
  const double x = constants.start - constants.drop * PreciseExp(time / constants.tauS);
  if (x < constants.floor) return constants.aboveFloor;
  return x;  // a NaN clock gives a NaN threshold
}

}  // namespace quorvel
