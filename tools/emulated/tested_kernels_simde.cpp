// A build with SIMDe: the vector kernels the processor lacks join the real ones.

#include <cstring>
#include <vector>

#include "tools/emulated/tested_kernels.h"

namespace quorvel {

// model/step_avx2.cpp and model/step_avx512.cpp compiled once more against
// SIMDe, their functions renamed so that they sit beside the real ones.
void StepAvx2Simde(ConstProfiles old, Profiles neww, int count, const StepCoefficients& q, StepEvents& events);
void StepAvx512Simde(ConstProfiles old, Profiles neww, int count, const StepCoefficients& q, StepEvents& events);
bool AnyOutsideAvx2Simde(const double* values, int count, double tolerance);
bool AnyOutsideAvx512Simde(const double* values, int count, double tolerance);

namespace test {

const bool kEveryKernelTested = true;

StepKernels TestedStepKernels() {
  static const std::vector<StepKernel> all = [] {
    const StepKernels real = AvailableStepKernels();
    std::vector<StepKernel> kernels(real.list, real.list + real.count);
    const struct {
      const char* set;
      StepKernel emulated;
    } emulated[] = {{"avx2", {"avx2-simde", StepAvx2Simde, AnyOutsideAvx2Simde}},
                    {"avx512", {"avx512-simde", StepAvx512Simde, AnyOutsideAvx512Simde}}};
    for (const auto& e : emulated) {
      bool runs = false;
      for (int k = 0; k < real.count; ++k) runs = runs || std::strcmp(real.list[k].name, e.set) == 0;
      if (!runs) kernels.push_back(e.emulated);
    }
    return kernels;
  }();
  return {all.data(), static_cast<int>(all.size())};
}

}  // namespace test
}  // namespace quorvel
