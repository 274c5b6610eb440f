#pragma once

#include "model/step.h"

namespace quorvel::test {

// The kernels the tests check: every one this processor runs and, in a build
// with SIMDe, each vector kernel whose instruction set the processor lacks,
// compiled from the same source against SIMDe's portable intrinsics (named
// "avx2-simde", "avx512-simde"). Those check the lanes' logic, the kernel's
// arithmetic in each lane and its masks, not the machine code the compiler
// makes for the real instruction set nor the processor that runs it. The
// plain kernel comes first.
StepKernels TestedStepKernels();

// Whether this build holds the SIMDe kernels, so that every kernel is tested.
extern const bool kEveryKernelTested;

// The kernel of that list by its name, or nullptr.
const StepKernel* TestedKernelNamed(const char* name);

}  // namespace quorvel::test
