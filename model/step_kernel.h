#pragma once

// The step's arithmetic, written once for a lane type: a double, or a vector
// of doubles whose +, - and * are the IEEE operations lane by lane. The
// expressions are the same for every lane type, in the same order, so every
// lane rounds exactly as the plain step does; each instruction set's file
// supplies Broadcast, Load, Store, IfAbove, LimitTo, Fresh and Lowest for its
// vector.
//
// Everything here has internal linkage on purpose: each instruction set's
// file compiles its own copy with its own target flags, and the linker must
// never pick the AVX2 copy for the plain path.

#include "model/step.h"

// The lanes' small operations are inlined even without optimisation, so that
// an unoptimised build still runs the vector step at a usable speed.
#define QUORVEL_LANE inline __attribute__((always_inline))

namespace quorvel {
namespace {

struct ScalarLanes {
  using V = double;
  static constexpr int kWidth = 1;

  QUORVEL_LANE static V Broadcast(double x) { return x; }
  QUORVEL_LANE static V Load(const double* p) { return *p; }
  QUORVEL_LANE static void Store(double* p, V v) { *p = v; }
  // value where x > limit, else +0, also for a NaN: with value 1, the
  // Heaviside step of x - limit. x > limit is x - limit > 0 for every pair
  // of doubles, one operation less: with gradual underflow a difference of
  // two finite doubles is zero only where they are equal and otherwise has
  // the sign of the exact difference (an overflow keeps it, as an infinity);
  // an infinity minus a finite value is that infinity; equal infinities give
  // a NaN, and a NaN either side compares false, as x > limit does there.
  QUORVEL_LANE static V IfAbove(V x, V limit, V value) { return x > limit ? value : 0.0; }
  // The precipitation amount never exceeds the intermediate there is; a NaN
  // on either side leaves it as it is.
  QUORVEL_LANE static V LimitTo(V amount, V limit) { return amount > limit ? limit : amount; }
  // The cell's first precipitate: p exactly zero (either sign) and a non-zero
  // amount (a NaN counts). One bit per lane.
  QUORVEL_LANE static int Fresh(V p, V amount) { return p == 0.0 && amount != 0.0 ? 1 : 0; }
  // The smaller of x and lowest; lowest where either is a NaN.
  QUORVEL_LANE static V Lowest(V x, V lowest) { return x < lowest ? x : lowest; }
};

// A rate coefficient times a rate; with unit rates the factor is left out.
template <bool kUnitRates, class V>
QUORVEL_LANE V Rate(V coefficient, V rate) {
  if constexpr (kUnitRates) {
    return rate;
  } else {
    return coefficient * rate;
  }
}

// The nucleation term (k1 c) Teta(c - theta). With unit rates as
// c (k1 where c > theta, else +0), one multiplication less and the same
// doubles, for 0 <= k1 <= 1 (StepCoefficients::UnitRates): where c > theta,
// c k1 is k1 c and a product with 1 changes nothing; elsewhere both are zero
// with the sign of c for a finite c (k1 c has its sign and cannot overflow,
// and an underflow keeps the sign), and a NaN for an infinite c or a NaN,
// the processor's own or the one c is.
template <bool kUnitRates, class L, class V = typename L::V>
QUORVEL_LANE V Nucleation(V c, V theta, V k1, V one) {
  if constexpr (kUnitRates) {
    return c * L::IfAbove(c, theta, k1);
  } else {
    return (k1 * c) * L::IfAbove(c, theta, one);
  }
}

// The diffusion of one species: the column's second difference, or the flux
// through a disc's or a sphere's two faces, the outer first.
template <bool kRadial, class V>
QUORVEL_LANE V Spread(V previous, V x, V next, V outward, V inward) {
  if constexpr (kRadial) {
    return outward * (next - x) - inward * (x - previous);
  } else {
    return (next - (x + x)) + previous;
  }
}

// What the step's loop keeps of its cells' first precipitates: only whether
// there may be one, so that no lane is tested and no branch taken in the loop;
// FindFresh then names the cells, after the rare step that may have some. It
// sees each cell's old p, its precipitation amount and the nucleation term
// of that amount (Nucleation). By default the lanes' exact test, or-ed
// together.
template <class L>
struct FreshWatch {
  using Seen = int;
  QUORVEL_LANE static Seen None() { return 0; }
  QUORVEL_LANE static Seen See(Seen seen, typename L::V p, typename L::V amount, typename L::V /*nucleation*/) {
    return seen | L::Fresh(p, amount);
  }
  QUORVEL_LANE static bool Any(Seen seen) { return seen != 0; }
};

// Or-ed candidates instead of the exact test, without looking at p, for a
// vector with Or (of the bits) and AnyBits: the bits of min(N, B), N the
// nucleation term, B the amount, as LimitTo(B, N) forms it (N where B > N,
// else B, also where either is a NaN). Every fresh lane, p = ±0 and B not
// zero, leaves a bit. A NaN B is the result. A B that is not zero is the
// result unless N < B; a non-zero N leaves its bits; and N = ±0 < B cannot
// be: with p = ±0 the growth term g (c p) is ±0 or a NaN, so the amount
// dt (g c p + N) is ±0 or a NaN, never above zero, and B, the amount or a
// smaller cStar, is not above zero either. Other lanes leave bits only where
// c is above the threshold (in a few dozen steps of a 7-day run), where c or
// B is negative or -0, or where a NaN is about: FindFresh then finds what
// there is. Two operations a vector.
template <class L>
struct CandidateWatch {
  using Seen = typename L::V;
  QUORVEL_LANE static Seen None() { return L::Broadcast(0.0); }
  QUORVEL_LANE static Seen See(Seen seen, Seen /*p*/, Seen amount, Seen nucleation) {
    return L::Or(seen, L::LimitTo(amount, nucleation));
  }
  QUORVEL_LANE static bool Any(Seen seen) { return L::AnyBits(seen); }
};

// Steps the cells from `begin` for as long as whole vectors fit below `end`;
// returns the first cell left over and whether any of them may have received
// its first precipitate (FreshWatch). kUnitRates: the reaction and growth
// coefficients are one, the nucleation coefficient at most one
// (StepCoefficients::UnitRates); kRadial: the faces of a disc or a sphere.
template <class L, bool kUnitRates, bool kRadial = false>
int StepCells(ConstProfiles old, Profiles neww, int begin, int end, const StepCoefficients& q, bool& mayBeFresh) {
  using V = typename L::V;
  using Watch = FreshWatch<L>;
  const V dt = L::Broadcast(q.dt);
  const V Dah = L::Broadcast(q.Dah);
  const V Dbh = L::Broadcast(q.Dbh);
  const V Dch = L::Broadcast(q.Dch);
  const V k1 = L::Broadcast(q.k1);
  const V theta = L::Broadcast(q.theta);
  const V k = L::Broadcast(q.reaction);
  const V g = L::Broadcast(q.growth);
  const V one = L::Broadcast(1.0);

  typename Watch::Seen seen = Watch::None();
  int i = begin;
  for (; i + L::kWidth <= end; i += L::kWidth) {
    const V a = L::Load(old.a + i);
    const V b = L::Load(old.b + i);
    const V c = L::Load(old.c + i);
    const V p = L::Load(old.p + i);
    V outward{};
    V inward{};
    if constexpr (kRadial) {
      outward = L::Load(q.outward + i);
      inward = L::Load(q.inward + i);
    }

    L::Store(neww.a + i,
             a + dt * (Dah * Spread<kRadial>(L::Load(old.a + i - 1), a, L::Load(old.a + i + 1), outward, inward) -
                       Rate<kUnitRates>(k, (a * a + a * a) * b)));
    L::Store(neww.b + i,
             b + dt * (Dbh * Spread<kRadial>(L::Load(old.b + i - 1), b, L::Load(old.b + i + 1), outward, inward) -
                       Rate<kUnitRates>(k, (a * a) * b)));

    // The intermediate after reaction and diffusion, before precipitation.
    const V cStar =
        c + dt * (Rate<kUnitRates>(k, (a * a) * b) +
                  Dch * Spread<kRadial>(L::Load(old.c + i - 1), c, L::Load(old.c + i + 1), outward, inward));

    // Growth on the old precipitate plus nucleation above the threshold.
    const V nucleation = Nucleation<kUnitRates, L>(c, theta, k1, one);
    const V B = L::LimitTo(dt * (Rate<kUnitRates>(g, c * p) + nucleation), cStar);

    L::Store(neww.c + i, cStar - B);
    L::Store(neww.p + i, p + B);
    seen = Watch::See(seen, p, B, nucleation);
  }
  mayBeFresh |= Watch::Any(seen);
  return i;
}

// Appends the cells from `begin` whose first precipitate the step made, for
// as long as whole vectors fit below `end`; returns the first cell left over.
// From the old and the new amounts: where the old one is zero (either sign)
// the new one is 0 + B, which is B exactly, so it is non-zero (or a NaN)
// exactly where B is.
template <class L>
int FindFresh(const double* oldP, const double* newP, int begin, int end, StepEvents& events) {
  int i = begin;
  for (; i + L::kWidth <= end; i += L::kWidth) {
    const typename L::V p = L::Load(oldP + i);
    const typename L::V amount = L::Load(newP + i);
    if (const int fresh = L::Fresh(p, amount)) {
      for (int lane = 0; lane < L::kWidth; ++lane) {
        if ((fresh & (1 << lane)) != 0) events.cells[events.count++] = i + lane;
      }
    }
  }
  return i;
}

// Two vectors of L side by side, so that the loop is paid once per two vectors.
template <class L>
struct Twice {
  typename L::V lo;
  typename L::V hi;
};

template <class L>
QUORVEL_LANE Twice<L> operator+(Twice<L> x, Twice<L> y) {
  return {x.lo + y.lo, x.hi + y.hi};
}
template <class L>
QUORVEL_LANE Twice<L> operator-(Twice<L> x, Twice<L> y) {
  return {x.lo - y.lo, x.hi - y.hi};
}
template <class L>
QUORVEL_LANE Twice<L> operator*(Twice<L> x, Twice<L> y) {
  return {x.lo * y.lo, x.hi * y.hi};
}

template <class L>
struct TwiceLanes {
  using V = Twice<L>;
  static constexpr int kWidth = 2 * L::kWidth;

  QUORVEL_LANE static V Broadcast(double x) { return {L::Broadcast(x), L::Broadcast(x)}; }
  QUORVEL_LANE static V Load(const double* p) { return {L::Load(p), L::Load(p + L::kWidth)}; }
  QUORVEL_LANE static void Store(double* p, V v) {
    L::Store(p, v.lo);
    L::Store(p + L::kWidth, v.hi);
  }
  QUORVEL_LANE static V IfAbove(V x, V limit, V value) {
    return {L::IfAbove(x.lo, limit.lo, value.lo), L::IfAbove(x.hi, limit.hi, value.hi)};
  }
  QUORVEL_LANE static V LimitTo(V amount, V limit) {
    return {L::LimitTo(amount.lo, limit.lo), L::LimitTo(amount.hi, limit.hi)};
  }
  QUORVEL_LANE static int Fresh(V p, V amount) {
    return L::Fresh(p.lo, amount.lo) | (L::Fresh(p.hi, amount.hi) << L::kWidth);
  }
  QUORVEL_LANE static V Lowest(V x, V lowest) { return {L::Lowest(x.lo, lowest.lo), L::Lowest(x.hi, lowest.hi)}; }
};

template <class L>
struct FreshWatch<TwiceLanes<L>> {
  using Seen = typename FreshWatch<L>::Seen;
  QUORVEL_LANE static Seen None() { return FreshWatch<L>::None(); }
  QUORVEL_LANE static Seen See(Seen seen, typename TwiceLanes<L>::V p, typename TwiceLanes<L>::V amount,
                               typename TwiceLanes<L>::V nucleation) {
    return FreshWatch<L>::See(FreshWatch<L>::See(seen, p.lo, amount.lo, nucleation.lo), p.hi, amount.hi, nucleation.hi);
  }
  QUORVEL_LANE static bool Any(Seen seen) { return FreshWatch<L>::Any(seen); }
};

// A whole step with pairs of vectors of L, then single vectors, then the
// cells that do not fill a vector one by one.
template <class L, bool kUnitRates, bool kRadial>
void StepVectorsWith(ConstProfiles old, Profiles neww, int count, const StepCoefficients& q, StepEvents& events) {
  events.count = 0;
  bool mayBeFresh = false;
  int rest = StepCells<TwiceLanes<L>, kUnitRates, kRadial>(old, neww, 1, count - 1, q, mayBeFresh);
  rest = StepCells<L, kUnitRates, kRadial>(old, neww, rest, count - 1, q, mayBeFresh);
  StepCells<ScalarLanes, kUnitRates, kRadial>(old, neww, rest, count - 1, q, mayBeFresh);
  if (mayBeFresh) {
    rest = FindFresh<TwiceLanes<L>>(old.p, neww.p, 1, count - 1, events);
    rest = FindFresh<L>(old.p, neww.p, rest, count - 1, events);
    FindFresh<ScalarLanes>(old.p, neww.p, rest, count - 1, events);
  }
}

// Whether any lane's lowest value lies below -tolerance or its sum is not finite.
template <class L>
bool AnyLaneOutside(typename L::V lowest, typename L::V sum, double tolerance) {
  double lowestLanes[L::kWidth];
  double sumLanes[L::kWidth];
  L::Store(lowestLanes, lowest);
  L::Store(sumLanes, sum);
  bool outside = false;
  for (int lane = 0; lane < L::kWidth; ++lane) {
    outside |= !(lowestLanes[lane] >= -tolerance) || sumLanes[lane] - sumLanes[lane] != 0.0;
  }
  return outside;
}

// Whether any of the values lies below -tolerance or is not finite, in one
// pass without branches and two operations a value: the lowest value of each
// lane (a NaN leaves it as it is), and the sum, which stays finite while
// every value is, and once it meets an infinity or a NaN stays one. A sum
// that overflows says yes for finite values too, and the caller's search
// value by value then finds nothing. Four vectors of each side by side, so
// that the additions of neighbouring cells overlap; then single vectors, then
// the values left over one by one.
template <class L>
bool AnyOutsideWith(const double* values, int count, double tolerance) {
  using Four = TwiceLanes<TwiceLanes<L>>;
  typename Four::V lowest4 = Four::Broadcast(0.0);
  typename Four::V sum4 = Four::Broadcast(0.0);
  int i = 0;
  for (; i + Four::kWidth <= count; i += Four::kWidth) {
    const typename Four::V x = Four::Load(values + i);
    lowest4 = Four::Lowest(x, lowest4);
    sum4 = sum4 + x;
  }
  typename L::V lowest = L::Broadcast(0.0);
  typename L::V sum = L::Broadcast(0.0);
  for (; i + L::kWidth <= count; i += L::kWidth) {
    const typename L::V x = L::Load(values + i);
    lowest = L::Lowest(x, lowest);
    sum = sum + x;
  }
  bool outside = AnyLaneOutside<Four>(lowest4, sum4, tolerance) || AnyLaneOutside<L>(lowest, sum, tolerance);
  for (; i < count; ++i) outside |= !(values[i] >= -tolerance) || values[i] - values[i] != 0.0;
  return outside;
}

// The column's step, or a disc's or a sphere's, with or without unit rates.
template <class L>
void StepVectors(ConstProfiles old, Profiles neww, int count, const StepCoefficients& q, StepEvents& events) {
  if (q.Radial()) {
    if (q.UnitRates()) {
      StepVectorsWith<L, true, true>(old, neww, count, q, events);
    } else {
      StepVectorsWith<L, false, true>(old, neww, count, q, events);
    }
  } else if (q.UnitRates()) {
    StepVectorsWith<L, true, false>(old, neww, count, q, events);
  } else {
    StepVectorsWith<L, false, false>(old, neww, count, q, events);
  }
}

}  // namespace
}  // namespace quorvel
