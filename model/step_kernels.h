#pragma once

// The step implementations that the processor check chooses from.

#include "model/step.h"

namespace quorvel {

void StepPlain(ConstProfiles old, Profiles neww, int count, const StepCoefficients& q, StepEvents& events);
void StepSse2(ConstProfiles old, Profiles neww, int count, const StepCoefficients& q, StepEvents& events);
void StepAvx2(ConstProfiles old, Profiles neww, int count, const StepCoefficients& q, StepEvents& events);
void StepAvx512(ConstProfiles old, Profiles neww, int count, const StepCoefficients& q, StepEvents& events);

}  // namespace quorvel
