// Two cells per instruction: WebAssembly's 128-bit SIMD, in every current
// browser and in node. Its f64x2 arithmetic is IEEE lane by lane, as SSE2's.

#include <wasm_simd128.h>

#include "model/step_kernel.h"
#include "model/step_kernels.h"

namespace quorvel {
namespace {

// A vector of two doubles whose +, - and * are the lane-wise IEEE operations
// (v128_t itself is typed as integers).
struct F64x2 {
  v128_t v;
};

QUORVEL_LANE F64x2 operator+(F64x2 x, F64x2 y) { return {wasm_f64x2_add(x.v, y.v)}; }
QUORVEL_LANE F64x2 operator-(F64x2 x, F64x2 y) { return {wasm_f64x2_sub(x.v, y.v)}; }
QUORVEL_LANE F64x2 operator*(F64x2 x, F64x2 y) { return {wasm_f64x2_mul(x.v, y.v)}; }

struct Simd128Lanes {
  using V = F64x2;
  static constexpr int kWidth = 2;

  QUORVEL_LANE static V Broadcast(double x) { return {wasm_f64x2_splat(x)}; }
  QUORVEL_LANE static V Load(const double* p) { return {wasm_v128_load(p)}; }
  QUORVEL_LANE static void Store(double* p, V v) { wasm_v128_store(p, v.v); }
  // gt is false for a NaN, as in the scalar step.
  QUORVEL_LANE static V IfAbove(V x, V limit, V value) { return {wasm_v128_and(wasm_f64x2_gt(x.v, limit.v), value.v)}; }
  // pmin(a, b) is b < a ? b : a, so a NaN on either side leaves amount (min
  // would spread the NaN instead).
  QUORVEL_LANE static V LimitTo(V amount, V limit) { return {wasm_f64x2_pmin(amount.v, limit.v)}; }
  // eq is false for a NaN p, ne true for a NaN amount.
  QUORVEL_LANE static int Fresh(V p, V amount) {
    const v128_t zero = wasm_f64x2_splat(0.0);
    return static_cast<int>(wasm_i64x2_bitmask(wasm_v128_and(wasm_f64x2_eq(p.v, zero), wasm_f64x2_ne(amount.v, zero))));
  }
  // x < lowest ? x : lowest: lowest stays where either is a NaN.
  QUORVEL_LANE static V Lowest(V x, V lowest) { return {wasm_f64x2_pmin(lowest.v, x.v)}; }
};

}  // namespace

void StepSimd128(ConstProfiles old, Profiles neww, int count, const StepCoefficients& q, StepEvents& events) {
  StepVectors<Simd128Lanes>(old, neww, count, q, events);
}

bool AnyOutsideSimd128(const double* values, int count, double tolerance) {
  return AnyOutsideWith<Simd128Lanes>(values, count, tolerance);
}

}  // namespace quorvel
