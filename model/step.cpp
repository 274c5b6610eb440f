#include "model/step_kernel.h"
#include "model/step_kernels.h"

namespace quorvel {

// The plain reference: one cell at a time.
void StepPlain(ConstProfiles old, Profiles neww, int count, const StepCoefficients& q, StepEvents& events) {
  bool mayBeFresh = false;
  if (q.UnitRates()) {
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
