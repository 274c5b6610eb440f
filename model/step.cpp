#include "model/step_kernel.h"
#include "model/step_kernels.h"

namespace quorvel {

// The plain reference: one cell at a time, its first precipitates named
// after the step, as the vector steps name theirs.
void StepPlain(ConstProfiles old, Profiles neww, int count, const StepCoefficients& q, StepEvents& events) {
  bool mayBeFresh = false;
  if (q.Radial()) {
    if (q.UnitRates()) {
      StepCells<ScalarLanes, true, true>(old, neww, 1, count - 1, q, mayBeFresh);
    } else {
      StepCells<ScalarLanes, false, true>(old, neww, 1, count - 1, q, mayBeFresh);
    }
  } else if (q.UnitRates()) {
    StepCells<ScalarLanes, true>(old, neww, 1, count - 1, q, mayBeFresh);
  } else {
    StepCells<ScalarLanes, false>(old, neww, 1, count - 1, q, mayBeFresh);
  }
  events.count = 0;
  if (mayBeFresh) FindFresh<ScalarLanes>(old.p, neww.p, 1, count - 1, events);
}

bool AnyOutsidePlain(const double* values, int count, double tolerance) {
  return AnyOutsideWith<ScalarLanes>(values, count, tolerance);
}

}  // namespace quorvel
