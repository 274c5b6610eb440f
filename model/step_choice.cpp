/*
 * Looks up step kernels by name and holds one process-wide choice. Text goes through StepKernelOf,
 * whose null result StepKernelRefusal can explain; ChooseStepKernel stores a kernel, and
 * ChosenStepKernel falls back to the fastest until then.
 */
#include <atomic>
#include <cstring>

#include "model/step.h"

namespace quorvel {
namespace {

// Set before the runs it is for start; atomic, so that a choice made while
// another thread's run starts is still a whole pointer.
std::atomic<const StepKernel*> chosen{nullptr};

}  // namespace

// Null also for a kernel this processor lacks: with a count of 2 on x86-64, "avx2" is not found.
const StepKernel* StepKernelNamed(const char* name) {
  const StepKernels kernels = AvailableStepKernels();
  for (int k = 0; k < kernels.count; ++k) {
    if (std::strcmp(kernels.list[k].name, name) == 0) return &kernels.list[k];
  }
  return nullptr;
}

std::string StepKernelNames() {
  const StepKernels kernels = AvailableStepKernels();
  std::string names;
  for (int k = 0; k < kernels.count; ++k) names += std::string(k == 0 ? "" : ", ") + kernels.list[k].name;
  return names;
}

const StepKernel* StepKernelOf(const std::string& text) {
  return text == "auto" ? &FastestStepKernel() : StepKernelNamed(text.c_str());
}

std::string StepKernelRefusal(const std::string& text) {
  // Separates a missing instruction set from a mistyped name: "avx512" is blamed on the processor,
  // "foo" on the text.
  const bool known = text == "plain" || text == "sse2" || text == "avx2" || text == "avx512";
  return (known ? "this processor has no " + text + " kernel" : "no kernel '" + text + "'") + "; it runs " +
         StepKernelNames() + ", or auto (" + FastestStepKernel().name + ")";
}

const StepKernel& ChosenStepKernel() {
  const StepKernel* kernel = chosen.load(std::memory_order_acquire);
  return kernel != nullptr ? *kernel : FastestStepKernel();
}

// Keeps the address, not a copy, so the kernel must outlive its use; entries of the static tables
// do.
void ChooseStepKernel(const StepKernel& kernel) { chosen.store(&kernel, std::memory_order_release); }

}  // namespace quorvel
