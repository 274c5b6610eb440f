#include "model/precise_exp.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace quorvel {
namespace {

// A value hi + lo with |lo| <= half an ulp of hi: about 106 significant bits.
struct Double2 {
  double hi;
  double lo;
};

// The exact operations below are inlined, so that the fast path, which runs
// once a step of a run on the time threshold, makes no calls; that changes
// no operation and no order.
inline __attribute__((always_inline)) Double2 QuickTwoSum(double a, double b) {  // requires |a| >= |b|
  const double s = a + b;
  return {s, b - (s - a)};
}

inline __attribute__((always_inline)) Double2 TwoSum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

// Veltkamp split into two halves of 26 bits each, so that their products are exact.
inline __attribute__((always_inline)) void Split(double a, double& hi, double& lo) {
  const double t = 134217729.0 * a;  // 2^27 + 1
  hi = t - (t - a);
  lo = a - hi;
}

inline __attribute__((always_inline)) Double2 TwoProduct(double a, double b) {
  const double p = a * b;
  double ah, al, bh, bl;
  Split(a, ah, al);
  Split(b, bh, bl);
  return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

inline __attribute__((always_inline)) Double2 Add(Double2 a, Double2 b) {
  Double2 s = TwoSum(a.hi, b.hi);
  const Double2 t = TwoSum(a.lo, b.lo);
  s = QuickTwoSum(s.hi, s.lo + t.hi);
  return QuickTwoSum(s.hi, s.lo + t.lo);
}

inline __attribute__((always_inline)) Double2 Multiply(Double2 a, Double2 b) {
  const Double2 p = TwoProduct(a.hi, b.hi);
  return QuickTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

Double2 DivideBySmallInteger(Double2 a, double n) {
  const double q = a.hi / n;
  const Double2 back = TwoProduct(q, n);
  return QuickTwoSum(q, (((a.hi - back.hi) - back.lo) + a.lo) / n);
}

// 2^n for a normal exponent, built from its bits.
double PowerOfTwo(int n) {
  const std::uint64_t bits = static_cast<std::uint64_t>(n + 1023) << 52;
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// ln 2 to about 160 bits, as three doubles.
constexpr double kLn2Hi = 0x1.62e42fefa39efp-1;
constexpr double kLn2Mid = 0x1.abc9e3b39803fp-56;
constexpr double kLn2Lo = 0x1.7b57a079a1934p-111;
constexpr double kInvLn2 = 0x1.71547652b82fep+0;

// x - k ln2 / 2^shift for an integer k, to about 100 bits absolute.
Double2 ReduceByLn2(Double2 x, double k, int shift) {
  const double scale = PowerOfTwo(-shift);
  Double2 r = Add(x, TwoProduct(-k, kLn2Hi * scale));
  r = Add(r, TwoProduct(-k, kLn2Mid * scale));
  return Add(r, {-k * (kLn2Lo * scale), 0.0});
}

// exp(x) = m * 2^exponent with m to about 100 bits: Taylor series on
// x / 256 after removing multiples of ln 2, then squared eight times.
Double2 ExpDouble2(Double2 x, int& exponent) {
  constexpr int kHalvings = 8;
  constexpr int kTaylorTerms = 12;  // |s| < 0.0014: the 13th term is below 2^-120

  const double k = std::nearbyint(x.hi * kInvLn2);
  const Double2 r = ReduceByLn2(x, k, 0);
  const double scale = std::ldexp(1.0, -kHalvings);
  const Double2 s = {r.hi * scale, r.lo * scale};

  // expm1(s) by Horner's scheme, s (1 + s/2 (1 + s/3 (...))).
  Double2 m = {1.0, 0.0};
  for (int n = kTaylorTerms; n >= 2; --n) {
    m = Add({1.0, 0.0}, DivideBySmallInteger(Multiply(s, m), n));
  }
  m = Multiply(s, m);

  // (1 + m)^2 = 1 + m (2 + m) keeps the small part's own precision.
  for (int i = 0; i < kHalvings; ++i) {
    m = Multiply(m, Add({2.0, 0.0}, m));
  }
  exponent = static_cast<int>(k);
  return Add({1.0, 0.0}, m);
}

double ExpSlow(double x) {
  int exponent = 0;
  const Double2 m = ExpDouble2({x, 0.0}, exponent);
  return std::ldexp(m.hi + m.lo, exponent);
}

constexpr int kTableBits = 6;
constexpr int kTableSize = 1 << kTableBits;

// 2^(j/64) for j = 0 .. 63, to about 100 bits.
const std::array<Double2, kTableSize>& FractionalPowersOfTwo() {
  static const std::array<Double2, kTableSize> table = [] {
    std::array<Double2, kTableSize> t{};
    for (int j = 0; j < kTableSize; ++j) {
      const Double2 x = ReduceByLn2({0.0, 0.0}, -j, kTableBits);
      int exponent = 0;
      const Double2 m = ExpDouble2(x, exponent);
      const double scale = std::ldexp(1.0, exponent);
      t[j] = {m.hi * scale, m.lo * scale};
    }
    return t;
  }();
  return table;
}

// Nearest integer, halves to even, for |v| < 2^51, without a library call.
double RoundToInteger(double v) {
  constexpr double kShifter = 0x1.8p52;
  return (v + kShifter) - kShifter;
}

}  // namespace

double PreciseExp(double x) {
  if (std::isnan(x)) return x;
  if (x > 709.8) return std::numeric_limits<double>::infinity();
  if (x < -745.2) return 0.0;
  if (x > 709.0 || x < -708.0) return ExpSlow(x);  // near overflow or subnormal results

  // Fast path: x = (64 n + j) ln2 / 64 + r with |r| <= ln2 / 128, and
  // exp(x) = 2^n 2^(j/64) exp(r), to a relative error below 2^-63.
  const double k = RoundToInteger(x * (kInvLn2 * kTableSize));
  const Double2 r = ReduceByLn2({x, 0.0}, k, kTableBits);
  const double t = r.hi;
  const double q =
      t * t * (0.5 + t * (1.0 / 6.0 + t * (1.0 / 24.0 + t * (1.0 / 120.0 + t * (1.0 / 720.0 + t * (1.0 / 5040.0))))));
  Double2 e = QuickTwoSum(1.0, r.hi);
  e = QuickTwoSum(e.hi, e.lo + (r.lo + q));

  const int ki = static_cast<int>(k);
  const int j = ki & (kTableSize - 1);
  const Double2 y = Multiply(FractionalPowersOfTwo()[j], e);

  // Ziv's rounding test: with the error bound above, hi is the correctly
  // rounded value unless hi + lo lies close to a midpoint between two doubles.
  constexpr double kRoundingTest = 1.0 + 0x1p-8;
  if (y.hi != y.hi + y.lo * kRoundingTest) return ExpSlow(x);
  return y.hi * PowerOfTwo((ki - j) / kTableSize);
}

}  // namespace quorvel
