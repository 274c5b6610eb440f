// A build without SIMDe (the Windows and web ones): the kernels the processor runs.

#include "tools/emulated/tested_kernels.h"

namespace quorvel::test {

const bool kEveryKernelTested = false;

StepKernels TestedStepKernels() { return AvailableStepKernels(); }

}  // namespace quorvel::test
