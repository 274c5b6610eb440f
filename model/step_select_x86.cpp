// x86-64: SSE2 is always there; AVX2, then AVX-512, where the processor and
// the operating system, which must save their registers, support them.
// __builtin_cpu_supports checks both: GCC's run-time library reports avx2 and
// avx512f only where XGETBV says the system saves the ymm (and for AVX-512
// the mask and zmm) registers. The AVX-512 step is compiled with AVX2 in its
// instruction set as well, so it needs both.

#include "model/step_kernels.h"

namespace quorvel {

StepKernels AvailableStepKernels() {
  static const StepKernel all[] = {{"plain", StepPlain, AnyOutsidePlain},
                                   {"sse2", StepSse2, AnyOutsideSse2},
                                   {"avx2", StepAvx2, AnyOutsideAvx2},
                                   {"avx512", StepAvx512, AnyOutsideAvx512}};
  static const int count = [] {
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2")) return 2;
    return __builtin_cpu_supports("avx512f") ? 4 : 3;
  }();
  return {all, count};
}

}  // namespace quorvel
