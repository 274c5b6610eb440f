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
  QUORVEL_LANE static V Teta(V x) {
    return _mm256_and_pd(_mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_GT_OQ), _mm256_set1_pd(1.0));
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
};

// Or-ed candidates instead of the exact test: B's bits where p is zero.
// Every fresh lane leaves a bit (a non-zero B, or a NaN, has one); a B of -0
// leaves one too, and FindFresh then finds nothing.
template <>
struct FreshWatch<Avx2Lanes> {
  using Seen = __m256d;
  QUORVEL_LANE static Seen None() { return _mm256_setzero_pd(); }
  QUORVEL_LANE static Seen See(Seen seen, __m256d p, __m256d amount) {
    return _mm256_or_pd(seen, _mm256_and_pd(_mm256_cmp_pd(p, _mm256_setzero_pd(), _CMP_EQ_OQ), amount));
  }
  QUORVEL_LANE static bool Any(Seen seen) {
    return _mm256_testz_si256(_mm256_castpd_si256(seen), _mm256_castpd_si256(seen)) == 0;
  }
};

}  // namespace

void StepAvx2(ConstProfiles old, Profiles neww, int count, const StepCoefficients& q, StepEvents& events) {
  StepVectors<Avx2Lanes>(old, neww, count, q, events);
}

bool AnyOutsideAvx2(const double* values, int count, double tolerance) {
  return AnyOutsideWith<Avx2Lanes>(values, count, tolerance);
}

}  // namespace quorvel
