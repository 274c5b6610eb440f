// Two cells per instruction: SSE2, part of every x86-64 processor.

#include <emmintrin.h>

#include "model/step_kernel.h"
#include "model/step_kernels.h"

namespace quorvel {
namespace {

struct Sse2Lanes {
  using V = __m128d;
  static constexpr int kWidth = 2;

  QUORVEL_LANE static V Broadcast(double x) { return _mm_set1_pd(x); }
  QUORVEL_LANE static V Load(const double* p) { return _mm_loadu_pd(p); }
  QUORVEL_LANE static void Store(double* p, V v) { _mm_storeu_pd(p, v); }
  // Ordered comparisons: false for a NaN, as in the scalar step.
  QUORVEL_LANE static V IfAbove(V x, V limit, V value) { return _mm_and_pd(_mm_cmpgt_pd(x, limit), value); }
  // minpd returns its first operand where it is the smaller, and the second
  // otherwise, also for a NaN: limit where amount > limit, else amount.
  QUORVEL_LANE static V LimitTo(V amount, V limit) { return _mm_min_pd(limit, amount); }
  // cmpeq is ordered (a NaN p is not zero), cmpneq unordered (a NaN amount counts).
  QUORVEL_LANE static int Fresh(V p, V amount) {
    const V zero = _mm_setzero_pd();
    return _mm_movemask_pd(_mm_and_pd(_mm_cmpeq_pd(p, zero), _mm_cmpneq_pd(amount, zero)));
  }
  // The second operand where either is a NaN: lowest stays.
  QUORVEL_LANE static V Lowest(V x, V lowest) { return _mm_min_pd(x, lowest); }
  QUORVEL_LANE static V Or(V x, V y) { return _mm_or_pd(x, y); }
  // Without SSE4.1's ptest: whether any 32-bit half differs from zero.
  QUORVEL_LANE static bool AnyBits(V x) {
    return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_castpd_si128(x), _mm_setzero_si128())) != 0xFFFF;
  }
};

template <>
struct FreshWatch<Sse2Lanes> : CandidateWatch<Sse2Lanes> {};

}  // namespace

void StepSse2(ConstProfiles old, Profiles neww, int count, const StepCoefficients& q, StepEvents& events) {
  StepVectors<Sse2Lanes>(old, neww, count, q, events);
}

bool AnyOutsideSse2(const double* values, int count, double tolerance) {
  return AnyOutsideWith<Sse2Lanes>(values, count, tolerance);
}

}  // namespace quorvel
