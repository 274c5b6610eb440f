// One built-in 7-day run, for timing from outside the process: with the step
// written out literally (tools/literal/literal_step.cpp, one cell at a time,
// the yardstick), or with the calculator and a kernel of this processor (or
// one the tests emulate with SIMDe, avx2-simde or avx512-simde). It writes the
// run's band-onset log, and with FINAL a kernel's final state as
// tests/data/final-*.csv holds it, and prints the log's line count.
//   build/native/bench/week_run literal|plain|sse2|avx2|avx512|avx2-simde|avx512-simde|fastest time|classic
//                               [LOG [FINAL]]
// (in the web build, under node: build/web/tests/web/week_run_simd128.js, with plain or simd128)

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "model/calculator.h"
#include "tools/emulated/tested_kernels.h"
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

// The state after the last step: the time, then a, b, c and p of each cell,
// every number exactly.
bool WriteFinal(ConstProfiles state, int cells, double time, const char* path) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  bool written = std::fprintf(file, "time,%.17g\ncell,a,b,c,p\n", time) > 0;
  for (int i = 0; i < cells; ++i) {
    written = written &&
              std::fprintf(file, "%d,%.17g,%.17g,%.17g,%.17g\n", i, state.a[i], state.b[i], state.c[i], state.p[i]) > 0;
  }
  return std::fclose(file) == 0 && written;
}

template <class Threshold>
int WithKernel(const StepKernel& kernel, const char* logPath, const char* finalPath) {
  auto calc = std::make_unique<Calculator<Threshold>>(BuiltInRun(), logPath);
  if (!calc->Log().Created()) return 1;
  calc->UseStep(kernel.run);
  while (!calc->Finished()) {
    calc->Do();
    calc->Swap();
  }
  if (finalPath != nullptr && !WriteFinal(calc->Newest(), calc->Grid().cells, calc->Time(), finalPath)) {
    std::fprintf(stderr, "week_run: cannot write %s\n", finalPath);
    return 1;
  }
  std::printf("%s: %ld lines\n", kernel.name, static_cast<long>(calc->Log().Status().lines));
  return 0;
}

const StepKernel* KernelNamed(const char* name) {
  if (std::strcmp(name, "fastest") == 0) return &FastestStepKernel();
  return test::TestedKernelNamed(name);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || (std::strcmp(argv[2], "time") != 0 && std::strcmp(argv[2], "classic") != 0)) {
    std::fprintf(
        stderr,
        "usage: week_run literal|plain|sse2|avx2|avx512|avx2-simde|avx512-simde|fastest time|classic [LOG [FINAL]]\n");
    return 2;
  }
  const bool timeThreshold = std::strcmp(argv[2], "time") == 0;
  const char* logPath = argc > 3 ? argv[3] : "week_run.txt";
  const char* finalPath = argc > 4 ? argv[4] : nullptr;
  if (std::strcmp(argv[1], "literal") == 0) return Literal(timeThreshold, logPath);
  const StepKernel* kernel = KernelNamed(argv[1]);
  if (kernel == nullptr) {
    std::fprintf(stderr, "week_run: this processor has no kernel %s\n", argv[1]);
    return 2;
  }
  return timeThreshold ? WithKernel<TimeThreshold>(*kernel, logPath, finalPath)
                       : WithKernel<ClassicThreshold>(*kernel, logPath, finalPath);
}
