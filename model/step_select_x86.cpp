// x86-64: SSE2 is always there; AVX2 where the processor (and the operating
// system, which must save its registers) supports it.

#include "model/step_kernels.h"

namespace quorvel {

StepKernels AvailableStepKernels() {
  static const StepKernel all[] = {{"plain", StepPlain}, {"sse2", StepSse2}, {"avx2", StepAvx2}};
  static const int count = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? 3 : 2;
  }();
  return {all, count};
}

}  // namespace quorvel
