#pragma once

#include <string>

namespace quorvel {

// One generation of the four species, cell by cell.
struct Profiles {
  double* a;
  double* b;
  double* c;
  double* p;
};

struct ConstProfiles {
  const double* a;
  const double* b;
  const double* c;
  const double* p;
};

struct StepCoefficients {
  double dt;   // time step (s)
  double Dah;  // diffusion numbers D / h² (1/s)
  double Dbh;
  double Dch;
  double k1;              // nucleation coefficient, where c exceeds theta
  double theta;           // nucleation threshold of this step
  double reaction = 1.0;  // k, rate k a² b
  double growth = 1.0;    // rate growth c p
  // A disc's or a sphere's faces, cell by cell as the profiles: the area of
  // the cell's outer and inner face times h over its volume, so that its
  // diffusion is D/h² (outward (next - c) - inward (c - previous)). Null for
  // the column, whose step keeps its own arithmetic.
  const double* outward = nullptr;
  const double* inward = nullptr;

  // A coefficient of one multiplies exactly: the step leaves such factors
  // out, which saves four multiplications a cell and changes no bit; with a
  // nucleation coefficient from 0 to 1 it saves a fifth (Nucleation in
  // model/step_kernel.h). Inlined even unoptimised: a copy of it emitted by a
  // kernel's file, compiled for AVX2 or AVX-512, could be the one the linker
  // keeps for every caller.
  inline __attribute__((always_inline)) bool UnitRates() const {
    return reaction == 1.0 && growth == 1.0 && k1 >= 0.0 && k1 <= 1.0;
  }
  inline __attribute__((always_inline)) bool Radial() const { return outward != nullptr; }

  // The same coefficients for profiles that start `cells` further on.
  StepCoefficients From(int cells) const {
    StepCoefficients q = *this;
    if (Radial()) {
      q.outward += cells;
      q.inward += cells;
    }
    return q;
  }
};

// The cells that received their first precipitate in a step, in increasing
// order; `cells` has room for every cell of the column.
struct StepEvents {
  int* cells;
  int count;
};

// One explicit Euler step of reaction (rate k a² b), diffusion and
// precipitation (growth g c p, nucleation k1 c above theta) for the cells
// 1 .. count - 2, reading only `old` and writing only `neww`; the mirror
// cells 0 and count - 1 are the caller's. Fills `events` with the cells whose
// old precipitate was exactly zero and that received some (a NaN counts).
using StepFunction = void (*)(ConstProfiles old, Profiles neww, int count, const StepCoefficients& q,
                              StepEvents& events);

// Whether any of count values lies below -tolerance or is not finite; it may
// say so of finite values whose sum overflows, and never misses one.
using OutsideScan = bool (*)(const double* values, int count, double tolerance);

// One implementation of the step. All of them store the same doubles, bit for
// bit: they differ only in how many cells one instruction computes. The scan
// of the valid range with the same instructions comes with it.
struct StepKernel {
  const char* name;  // "plain", "sse2", "avx2", "avx512"
  StepFunction run;
  OutsideScan anyOutside;
};

struct StepKernels {
  const StepKernel* list;  // the plain reference first, the fastest last
  int count;
};

// The kernels of this build that the running processor can execute.
StepKernels AvailableStepKernels();

inline const StepKernel& PlainStepKernel() { return AvailableStepKernels().list[0]; }

inline const StepKernel& FastestStepKernel() {
  const StepKernels kernels = AvailableStepKernels();
  return kernels.list[kernels.count - 1];
}

// The kernel of that name among those the processor runs, or nullptr.
const StepKernel* StepKernelNamed(const char* name);

// The names of the kernels the processor runs, "plain, sse2, avx2".
std::string StepKernelNames();

// A user's choice: a kernel's name, or auto for the fastest; nullptr for
// any other, which StepKernelRefusal then explains, naming those there are.
const StepKernel* StepKernelOf(const std::string& text);
std::string StepKernelRefusal(const std::string& text);

// The kernel every calculator made from then on steps with, and its scan of
// the valid range: the fastest unless a user chose another, to cross-check a
// result on a kernel of their choice. The choice holds for the process.
const StepKernel& ChosenStepKernel();
void ChooseStepKernel(const StepKernel& kernel);

}  // namespace quorvel
