#include "model/validity.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "model/grid.h"
#include "model/run.h"

namespace quorvel {
namespace {

bool Outside(double x, double tolerance) { return !(x >= -tolerance) || x - x != 0.0; }

// Two doubles, added and compared lane by lane: SSE2 on x86-64, and pairs of
// scalar operations where there is no such vector. No operation is reordered.
using Pair = double __attribute__((vector_size(16)));

// Whether any value lies below zero (a NaN does not), in a pass without
// branches: the lowest value of four pairs, side by side.
bool AnyNegative(const double* values, int count) {
  Pair lowest[4] = {{0.0, 0.0}, {0.0, 0.0}, {0.0, 0.0}, {0.0, 0.0}};
  const int whole = count - count % 8;
  for (int i = 0; i < whole; i += 8) {
    for (int k = 0; k < 4; ++k) {
      Pair x;
      std::memcpy(&x, values + i + 2 * k, sizeof x);
      lowest[k] = x < lowest[k] ? x : lowest[k];
    }
  }
  bool negative = false;
  for (int i = whole; i < count; ++i) negative |= values[i] < 0.0;
  for (int k = 0; k < 4; ++k) negative |= lowest[k][0] < 0.0 || lowest[k][1] < 0.0;
  return negative;
}

// The precipitation amount of cell i in the step from `old`, by the step's
// own operations in the step's order (see model/step_kernel.h), so that it is
// the very double the step added to p.
double PrecipitationAmount(ConstProfiles old, int i, const StepCoefficients& q) {
  const double a = old.a[i];
  const double b = old.b[i];
  const double c = old.c[i];
  const double p = old.p[i];
  // A rate coefficient of one multiplies exactly, as the step leaves it out.
  const double spread = q.Radial() ? q.outward[i] * (old.c[i + 1] - c) - q.inward[i] * (c - old.c[i - 1])
                                   : (old.c[i + 1] - (c + c)) + old.c[i - 1];
  const double cStar = c + q.dt * (q.reaction * ((a * a) * b) + q.Dch * spread);
  const double amount = q.dt * (q.growth * (c * p) + (q.k1 * c) * (c > q.theta ? 1.0 : 0.0));
  return amount > cStar ? cStar : amount;
}

}  // namespace

std::optional<Violation> FindNegativeFirstPrecipitate(ConstProfiles neww, const StepEvents& fresh, double time) {
  for (int e = 0; e < fresh.count; ++e) {
    const int i = fresh.cells[e];
    if (!(neww.p[i] > 0.0)) return Violation{time, i, 'B', neww.p[i]};  // the old p was zero
  }
  return std::nullopt;
}

std::optional<Violation> FindNegativeAmount(ConstProfiles old, int count, const StepCoefficients& q, double time) {
  if (!AnyNegative(old.b, count)) return std::nullopt;
  for (int i = 1; i < count - 1; ++i) {
    if (!(old.b[i] < 0.0)) continue;
    const double amount = PrecipitationAmount(old, i, q);
    if (!(amount >= 0.0)) return Violation{time, i, 'B', amount};
  }
  return std::nullopt;
}

bool KeepsAmountsPositive(const StepCoefficients& q, double inConc, double outConc, double faceSum) {
  const double most = 1.0 - 1e-6;
  return faceSum * q.Dah * q.dt + 2.0 * q.dt * q.reaction * outConc * inConc <= most &&
         faceSum * q.Dbh * q.dt + q.dt * q.reaction * outConc * outConc <= most &&
         (0.5 * faceSum) * q.Dch * q.dt <= kMaxDiffusionNumber && inConc >= 0.0 && outConc >= 0.0;
}

std::optional<Violation> FindViolation(ConstProfiles state, int count, double time) {
  const double* const quantities[] = {state.a, state.b, state.c, state.p};
  const char names[] = {'a', 'b', 'c', 'p'};
  // The chosen kernel's instructions, the widest unless a user chose others:
  // the answer does not depend on the scan.
  const OutsideScan scan = ChosenStepKernel().anyOutside;
  for (int q = 0; q < 4; ++q) {
    const double* values = quantities[q];
    const double tolerance = names[q] == 'p' ? kPrecipitateTolerance : kNegativeTolerance;
    if (!scan(values, count, tolerance)) continue;  // the search for where only once something is
    for (int i = 0; i < count; ++i) {
      if (Outside(values[i], tolerance)) return Violation{time, i, names[q], values[i]};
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
    case 'B':
      return "B (the step's precipitation amount)";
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
  char text[240];
  std::snprintf(text, sizeof text, "at %g s of simulated time, %s is %s in cell %d (%.*f m)", violation.time,
                QuantityName(violation.quantity), value, violation.cell, violation.decimals, violation.position);
  return text;
}

std::string FinerStepAdvice(const Violation& violation, const std::string& finer) {
  if (!(violation.value < 0.0 && violation.value > -kSmallExcursion)) return "";
  return "a value this small is often a brief overshoot of the explicit step, which a finer step may carry: try " +
         finer;
}

std::string LeftValidRangeText(const Violation& violation, long lines, const std::string& where,
                               const std::string& advice) {
  return "the run left the model's valid range " + ViolationText(violation) + "; its results are not physical" +
         (advice.empty() ? "" : " (" + advice + ")") + ". It was stopped; the " + std::to_string(lines) +
         (lines == 1 ? " line written until then is in " : " lines written until then are in ") + where;
}

}  // namespace quorvel
