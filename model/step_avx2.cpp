// Four cells per instruction: AVX2, compiled for it alone (without FMA) and
// only called once the processor is known to have it.

#include <immintrin.h>

#include "model/step_kernel.h"
#include "model/step_kernels.h"

namespace quorvel {
namespace {

struct Avx2Lanes {
  using V = __m256d;
  static constexpr int kWidth = 4;

  QUORVEL_LANE static V Broadcast(double x) { return _mm256_set1_pd(x); }
  QUORVEL_LANE static V Load(const double* p) { return _mm256_loadu_pd(p); }
  QUORVEL_LANE static void Store(double* p, V v) { _mm256_storeu_pd(p, v); }
  // Ordered, quiet greater-than: false for a NaN, as in the scalar step.
  QUORVEL_LANE static V IfAbove(V x, V limit, V value) {
    return _mm256_and_pd(_mm256_cmp_pd(x, limit, _CMP_GT_OQ), value);
  }
  // vminpd returns its first operand where it is the smaller, and the second
  // otherwise, also for a NaN: limit where amount > limit, else amount.
  QUORVEL_LANE static V LimitTo(V amount, V limit) { return _mm256_min_pd(limit, amount); }
  // Equal is ordered (a NaN p is not zero), not-equal unordered (a NaN amount counts).
  QUORVEL_LANE static int Fresh(V p, V amount) {
    const V zero = _mm256_setzero_pd();
    return _mm256_movemask_pd(
        _mm256_and_pd(_mm256_cmp_pd(p, zero, _CMP_EQ_OQ), _mm256_cmp_pd(amount, zero, _CMP_NEQ_UQ)));
  }
  // The second operand where either is a NaN: lowest stays.
  QUORVEL_LANE static V Lowest(V x, V lowest) { return _mm256_min_pd(x, lowest); }
  QUORVEL_LANE static V Or(V x, V y) { return _mm256_or_pd(x, y); }
  QUORVEL_LANE static bool AnyBits(V x) {
    return _mm256_testz_si256(_mm256_castpd_si256(x), _mm256_castpd_si256(x)) == 0;
  }
};

template <>
struct FreshWatch<Avx2Lanes> : CandidateWatch<Avx2Lanes> {};

}  // namespace

void StepAvx2(ConstProfiles old, Profiles neww, int count, const StepCoefficients& q, StepEvents& events) {
  StepVectors<Avx2Lanes>(old, neww, count, q, events);
}

bool AnyOutsideAvx2(const double* values, int count, double tolerance) {
  return AnyOutsideWith<Avx2Lanes>(values, count, tolerance);
}

}  // namespace quorvel
