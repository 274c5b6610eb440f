/*
 * Advances four coupled concentrations along a column by explicit finite differences, holding two
 * generations of each. A step reads the old generation and writes the new, so no cell sees a
 * neighbour already updated. Steps repeat until the time limit is reached.
 */
#include "tools/literal/literal_step.h"

#include <cmath>
#include <cstdio>

namespace quorvel::test {

LiteralColumn::LiteralColumn(bool _timeThreshold, double inConc, double outConc, double dc, double _timelimit)
    : timeThreshold(_timeThreshold), Dch(dc / (h * h)), timelimit(_timelimit) {
  for (int g = 0; g < 2; ++g) {
    for (int i = 0; i < kCells; ++i) {
      a[g][i] = i < GelPos ? outConc : 0.0;
      b[g][i] = i < GelPos ? 0.0 : inConc;
      c[g][i] = 0.0;
      p[g][i] = 0.0;
    }
  }
}

double LiteralColumn::Theta() const {
  if (!timeThreshold) return 0.018;
  const double x = 0.06931 - 0.01215 * std::exp(time / 397949.0);
  // Once x drops below 0.02, after about 557,000 s, 1000 in effect shuts off the threshold term;
  // cells already holding p still grow.
  return x < 0.02 ? 1000.0 : x;
}

void LiteralColumn::Step() {
  if (finished) return;

  double* const s[4][2] = {{a[0], a[1]}, {b[0], b[1]}, {c[0], c[1]}, {p[0], p[1]}};
  // The end cells mirror old values about cells 1 and kCells - 2; the loop below leaves them
  // alone.
  for (auto& species : s) species[neww][0] = species[old][2];
  for (auto& species : s) species[neww][kCells - 1] = species[old][kCells - 3];

  const double theta = Theta();
  // The coefficients and rows in locals: the stores of the new generation
  // could otherwise be taken for writes to the members, which the compiler
  // would then read again for every cell.
  const double dab = Dab;
  const double dch = Dch;
  const double* const A = a[old];
  const double* const Bb = b[old];
  const double* const C = c[old];
  const double* const P = p[old];
  double* const An = a[neww];
  double* const Bn = b[neww];
  double* const Cn = c[neww];
  double* const Pn = p[neww];
  for (int i = 1; i <= kCells - 2; ++i) {
    const double ai = A[i], bi = Bb[i], ci = C[i], pi = P[i];

    An[i] = ai + dt * (dab * ((A[i + 1] - (ai + ai)) + A[i - 1]) - (ai * ai + ai * ai) * bi);
    Bn[i] = bi + dt * (dab * ((Bb[i + 1] - (bi + bi)) + Bb[i - 1]) - (ai * ai) * bi);
    const double cNew = ci + dt * ((ai * ai) * bi + dch * ((C[i + 1] - (ci + ci)) + C[i - 1]));

    double amount = dt * (ci * pi + 0.01 * ci * Teta(ci - theta));
    // Caps the transfer at what the cell holds: cNew 0.03 with amount 0.05 leaves c at 0 and adds
    // 0.03 to p.
    if (amount > cNew) amount = cNew;
    Cn[i] = cNew - amount;
    Pn[i] = pi + amount;

    // p leaves zero here, so a cell logs its onset once, with the step's starting time.
    if (amount != 0.0 && pi == 0.0) {
      char line[100];
      std::snprintf(line, sizeof line, "%f %f\n", h * (i - GelPos), time);
      log += line;
    }
  }

  time = time + dt;
  if (time >= timelimit) finished = true;
  newest = neww;
  // The last step skips the exchange, so old keeps the generation before newest.
  if (!finished) {
    const int t = neww;
    neww = old;
    old = t;
  }
}

}  // namespace quorvel::test
