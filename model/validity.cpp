#include "model/validity.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "model/grid.h"

namespace quorvel {
namespace {

bool Outside(double x) { return !(x >= -kNegativeTolerance) || x - x != 0.0; }

// Two doubles, added and compared lane by lane: SSE2 on x86-64, and pairs of
// scalar operations where there is no such vector. No operation is reordered.
using Pair = double __attribute__((vector_size(16)));

// Whether any value of the quantity is outside, in a pass without branches:
// its lowest value, and the sum of x - x, which is zero while every x is
// finite and a NaN as soon as one is an infinity or a NaN. Two pairs of each,
// so that the operations on neighbouring cells overlap.
bool AnyOutside(const double* values) {
  static_assert(kCellCount % 4 == 0, "the column is scanned four cells at a time");
  Pair lowest[2] = {{0.0, 0.0}, {0.0, 0.0}};
  Pair finite[2] = {{0.0, 0.0}, {0.0, 0.0}};
  for (int i = 0; i < kCellCount; i += 4) {
    for (int k = 0; k < 2; ++k) {
      Pair x;
      std::memcpy(&x, values + i + 2 * k, sizeof x);
      lowest[k] = x < lowest[k] ? x : lowest[k];
      finite[k] += x - x;
    }
  }
  bool outside = false;
  for (int k = 0; k < 2; ++k) {
    for (int lane = 0; lane < 2; ++lane) {
      outside |= !(lowest[k][lane] >= -kNegativeTolerance) || finite[k][lane] != 0.0;
    }
  }
  return outside;
}

}  // namespace

std::optional<Violation> FindViolation(ConstProfiles state, double time) {
  const double* const quantities[] = {state.a, state.b, state.c, state.p};
  const char names[] = {'a', 'b', 'c', 'p'};
  for (int q = 0; q < 4; ++q) {
    const double* values = quantities[q];
    if (!AnyOutside(values)) continue;  // the search for where only once something is
    for (int i = 0; i < kCellCount; ++i) {
      if (Outside(values[i])) return Violation{time, i, names[q], values[i]};
    }
  }
  return std::nullopt;
}

const char* QuantityName(char quantity) {
  switch (quantity) {
    case 'a':
      return "a (the outer electrolyte)";
    case 'b':
      return "b (the inner electrolyte)";
    case 'c':
      return "c (the intermediate)";
    default:
      return "p (the precipitate)";
  }
}

std::string ViolationText(const Violation& violation) {
  char value[32];
  if (std::isnan(violation.value)) {
    std::snprintf(value, sizeof value, "not a number");
  } else {
    std::snprintf(value, sizeof value, "%.6g", violation.value);
  }
  char text[200];
  std::snprintf(text, sizeof text, "at %g s of simulated time, %s is %s in cell %d (%f m)", violation.time,
                QuantityName(violation.quantity), value, violation.cell,
                PositionOf(violation.cell));
  return text;
}

}  // namespace quorvel
