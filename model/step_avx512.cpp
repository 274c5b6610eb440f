// Eight cells per instruction: AVX-512 (the foundation set alone), compiled
// for it without FMA and only called once the processor and the operating
// system are known to support it. Comparisons go into mask registers, the
// foundation set having no logical operations on doubles.

#include <immintrin.h>

#include "model/step_kernel.h"
#include "model/step_kernels.h"

namespace quorvel {
namespace {

struct Avx512Lanes {
  using V = __m512d;
  static constexpr int kWidth = 8;

  QUORVEL_LANE static V Broadcast(double x) { return _mm512_set1_pd(x); }
  QUORVEL_LANE static V Load(const double* p) { return _mm512_loadu_pd(p); }
  QUORVEL_LANE static void Store(double* p, V v) { _mm512_storeu_pd(p, v); }
  // Ordered, quiet greater-than: false for a NaN, as in the scalar step; the
  // lanes where it is false get +0.0, as the other kernels' masks give.
  QUORVEL_LANE static V IfAbove(V x, V limit, V value) {
    return _mm512_maskz_mov_pd(_mm512_cmp_pd_mask(x, limit, _CMP_GT_OQ), value);
  }
  // vminpd returns its first operand where it is the smaller, and the second
  // otherwise, also for a NaN: limit where amount > limit, else amount.
  QUORVEL_LANE static V LimitTo(V amount, V limit) { return _mm512_min_pd(limit, amount); }
  // Equal is ordered (a NaN p is not zero), not-equal unordered (a NaN amount counts).
  QUORVEL_LANE static int Fresh(V p, V amount) {
    const V zero = _mm512_setzero_pd();
    return _mm512_mask_cmp_pd_mask(_mm512_cmp_pd_mask(p, zero, _CMP_EQ_OQ), amount, zero, _CMP_NEQ_UQ);
  }
  // The second operand where either is a NaN: lowest stays.
  QUORVEL_LANE static V Lowest(V x, V lowest) { return _mm512_min_pd(x, lowest); }
  // The foundation set's or is on integers.
  QUORVEL_LANE static V Or(V x, V y) {
    return _mm512_castsi512_pd(_mm512_or_si512(_mm512_castpd_si512(x), _mm512_castpd_si512(y)));
  }
  QUORVEL_LANE static bool AnyBits(V x) {
    return _mm512_test_epi64_mask(_mm512_castpd_si512(x), _mm512_castpd_si512(x)) != 0;
  }
};

template <>
struct FreshWatch<Avx512Lanes> : CandidateWatch<Avx512Lanes> {};

}  // namespace

void StepAvx512(ConstProfiles old, Profiles neww, int count, const StepCoefficients& q, StepEvents& events) {
  StepVectors<Avx512Lanes>(old, neww, count, q, events);
}

bool AnyOutsideAvx512(const double* values, int count, double tolerance) {
  return AnyOutsideWith<Avx512Lanes>(values, count, tolerance);
}

}  // namespace quorvel
