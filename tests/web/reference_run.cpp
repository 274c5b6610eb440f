// One built-in 7-day run with a named step of this build, its band-onset log
// written to LOG, for comparing with the reference logs under node.
//   reference_run plain|simd128 time|classic LOG

#include <cstdio>
#include <cstring>
#include <memory>

#include "model/calculator.h"

namespace {

using namespace quorvel;

template <class Threshold>
int Run(const StepKernel& kernel, const char* logPath) {
  auto calc = std::make_unique<Calculator<Threshold>>(BuiltInRun(), logPath);
  if (!calc->Log().Created()) {
    std::fprintf(stderr, "reference_run: cannot create %s\n", logPath);
    return 1;
  }
  calc->UseStep(kernel.run);
  while (!calc->Finished()) {
    calc->Do();
    calc->Swap();
  }
  std::printf("%s: %ld lines\n", kernel.name, calc->Log().Status().lines);
  return calc->Log().Failed() || calc->LeftValidRange() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[2], "time") != 0 && std::strcmp(argv[2], "classic") != 0)) {
    std::fprintf(stderr, "usage: reference_run KERNEL time|classic LOG\n");
    return 2;
  }
  const StepKernels kernels = AvailableStepKernels();
  for (int k = 0; k < kernels.count; ++k) {
    if (std::strcmp(argv[1], kernels.list[k].name) != 0) continue;
    return std::strcmp(argv[2], "time") == 0 ? Run<TimeThreshold>(kernels.list[k], argv[3])
                                             : Run<ClassicThreshold>(kernels.list[k], argv[3]);
  }
  std::fprintf(stderr, "reference_run: this build has no step %s\n", argv[1]);
  return 2;
}
