// --kernel: any kernel the processor runs, by name; the others refused with
// the names of those it has.

#include <gtest/gtest.h>

#include <string>

#include "batch/parsed.h"
#include "tools/batch/options.h"
#include "tools/run/record.h"

namespace quorvel::batch {
namespace {

using parsed::Expect;
using parsed::Parse;
using parsed::RefusalOf;

TEST(KernelOption, ChoosesAnyKernelTheProcessorRuns) {
  EXPECT_EQ(Expect<RunOptions>(Parse({})).kernel, nullptr) << "the fastest, unless chosen";
  EXPECT_EQ(Expect<RunOptions>(Parse({"--kernel", "auto"})).kernel, &FastestStepKernel());
  const StepKernels kernels = AvailableStepKernels();
  for (int k = 0; k < kernels.count; ++k) {
    EXPECT_EQ(Expect<RunOptions>(Parse({"--kernel", kernels.list[k].name})).kernel, &kernels.list[k])
        << kernels.list[k].name;
  }
}

TEST(KernelOption, RefusesOneTheProcessorLacksNamingThoseItHas) {
  const std::string has = "; it runs " + StepKernelNames() + ", or auto (" + FastestStepKernel().name + ")";
  EXPECT_EQ(StepKernelNames().substr(0, 5), "plain") << "the plain kernel runs everywhere";
  for (const char* name : {"plain", "sse2", "avx2", "avx512"}) {
    if (StepKernelNamed(name) != nullptr) continue;
    EXPECT_EQ(RefusalOf({"--kernel", name}),
              std::string("quorvel-batch: --kernel: this processor has no ") + name + " kernel" + has);
  }
  for (const char* name : {"avx1024", "AVX2", "fastest", ""}) {
    EXPECT_EQ(RefusalOf({"--kernel", name}), std::string("quorvel-batch: --kernel: no kernel '") + name + "'" + has);
  }
}

// The chosen kernel steps every calculator made after the choice, and the run
// record names it.
TEST(KernelOption, TheChosenKernelStepsTheRunsAndIsRecorded) {
  const StepKernel& plain = PlainStepKernel();
  ChooseStepKernel(plain);
  EXPECT_EQ(&ChosenStepKernel(), &plain);
  EXPECT_EQ(run::ProvenanceNow("quorvel-batch 1", "1").kernel, "plain");
  ChooseStepKernel(FastestStepKernel());
  EXPECT_EQ(run::ProvenanceNow("quorvel-batch 1", "1").kernel, FastestStepKernel().name);
}

}  // namespace
}  // namespace quorvel::batch
