/*
 * Offers a step and a scan for each instruction set, which AvailableStepKernels puts side by side
 * in one table entry.
 */
#pragma once

// The step implementations, and their scans of the valid range, that the
// processor check chooses from.

#include "model/step.h"

namespace quorvel {

void StepPlain(ConstProfiles old, Profiles neww, int count, const StepCoefficients& q, StepEvents& events);
// With count 9, cells 1 to 4 go as a pair of vectors, 5 and 6 as one vector, and 7 alone.
void StepSse2(ConstProfiles old, Profiles neww, int count, const StepCoefficients& q, StepEvents& events);
void StepAvx2(ConstProfiles old, Profiles neww, int count, const StepCoefficients& q, StepEvents& events);
void StepAvx512(ConstProfiles old, Profiles neww, int count, const StepCoefficients& q, StepEvents& events);
void StepSimd128(ConstProfiles old, Profiles neww, int count, const StepCoefficients& q, StepEvents& events);

// Lanes are summed separately, so kernels may disagree on finite values whose sum overflows;
// FindViolation therefore confirms a true value by value.
bool AnyOutsidePlain(const double* values, int count, double tolerance);
bool AnyOutsideSse2(const double* values, int count, double tolerance);
bool AnyOutsideAvx2(const double* values, int count, double tolerance);
bool AnyOutsideAvx512(const double* values, int count, double tolerance);
bool AnyOutsideSimd128(const double* values, int count, double tolerance);

}  // namespace quorvel
