// Processors without a vector kernel of ours: the plain step only.

#include "model/step_kernels.h"

namespace quorvel {

StepKernels AvailableStepKernels() {
  static const StepKernel all[] = {{"plain", StepPlain, AnyOutsidePlain}};
  return {all, 1};
}

}  // namespace quorvel
