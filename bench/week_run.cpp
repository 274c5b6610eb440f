// One built-in 7-day run, for timing from outside the process: with the step
// written out literally (tools/literal/literal_step.cpp, one cell at a time,
// the yardstick), or with the calculator and a kernel of this processor.
// It writes the run's band-onset log and prints its line count.
//   build/native/bench/week_run literal|plain|sse2|avx2|avx512|fastest time|classic [LOG]
// (in the web build, under node: build/web/tests/web/week_run_simd128.js, with plain or simd128)

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "model/calculator.h"
#include "tools/literal/literal_step.h"

namespace {

using namespace quorvel;

int Literal(bool timeThreshold, const char* logPath) {
  const RunParameters run = BuiltInRun();
  auto column = std::make_unique<test::LiteralColumn>(timeThreshold, run.inConc, run.outConc, run.dc, run.timelimit);
  while (!column->Finished()) column->Step();
  std::FILE* log = std::fopen(logPath, "wb");
  if (log == nullptr) return 1;
  std::fputs(column->Log().c_str(), log);
  std::fclose(log);
  long lines = 0;
  for (const char c : column->Log()) lines += c == '\n';
  std::printf("literal: %ld lines\n", lines);
  return 0;
}

template <class Threshold>
int WithKernel(const StepKernel& kernel, const char* logPath) {
  auto calc = std::make_unique<Calculator<Threshold>>(BuiltInRun(), logPath);
  if (!calc->Log().Created()) return 1;
  calc->UseStep(kernel.run);
  while (!calc->Finished()) {
    calc->Do();
    calc->Swap();
  }
  std::printf("%s: %ld lines\n", kernel.name, static_cast<long>(calc->Log().Status().lines));
  return 0;
}

const StepKernel* KernelNamed(const std::string& name) {
  if (name == "fastest") return &FastestStepKernel();
  const StepKernels kernels = AvailableStepKernels();
  for (int k = 0; k < kernels.count; ++k) {
    if (name == kernels.list[k].name) return &kernels.list[k];
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || (std::strcmp(argv[2], "time") != 0 && std::strcmp(argv[2], "classic") != 0)) {
    std::fprintf(stderr, "usage: week_run literal|plain|sse2|avx2|avx512|fastest time|classic [LOG]\n");
    return 2;
  }
  const bool timeThreshold = std::strcmp(argv[2], "time") == 0;
  const char* logPath = argc > 3 ? argv[3] : "week_run.txt";
  if (std::strcmp(argv[1], "literal") == 0) return Literal(timeThreshold, logPath);
  const StepKernel* kernel = KernelNamed(argv[1]);
  if (kernel == nullptr) {
    std::fprintf(stderr, "week_run: this processor has no kernel %s\n", argv[1]);
    return 2;
  }
  return timeThreshold ? WithKernel<TimeThreshold>(*kernel, logPath) : WithKernel<ClassicThreshold>(*kernel, logPath);
}
