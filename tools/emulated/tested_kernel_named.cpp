/*
 * Finds a tested kernel by scanning the list for its exact, case-sensitive name.
 */
#include <cstring>

#include "tools/emulated/tested_kernels.h"

namespace quorvel::test {

const StepKernel* TestedKernelNamed(const char* name) {
  const StepKernels kernels = TestedStepKernels();
  for (int k = 0; k < kernels.count; ++k) {
    // Points into the list behind the local view, not into the view itself, which ends here.
    if (std::strcmp(kernels.list[k].name, name) == 0) return &kernels.list[k];
  }
  return nullptr;
}

}  // namespace quorvel::test
