// WebAssembly with SIMD128: the module only loads where the engine has it
// (the page loads the plain build elsewhere), so both kernels run.

#include "model/step_kernels.h"

namespace quorvel {

StepKernels AvailableStepKernels() {
  static const StepKernel all[] = {{"plain", StepPlain, AnyOutsidePlain}, {"simd128", StepSimd128, AnyOutsideSimd128}};
  return {all, 2};
}

}  // namespace quorvel
