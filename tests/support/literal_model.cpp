#include "support/literal_model.h"

#include <cmath>
#include <cstdio>

#include "model/precise_exp.h"

namespace quorvel::test {

LiteralModel::LiteralModel(const RunParameters& _run)
    : run(_run),
      cells(_run.cells * _run.refine),
      gelPos(_run.reservoirCells * _run.refine),
      h(_run.cellWidth / _run.refine),
      dt(_run.timeStep / (_run.refine * _run.refine)),
      nineDecimals(!(h == 0.0001 && dt == 2.5)) {
  for (int g = 0; g < 2; ++g) {
    for (int i = 0; i < cells; ++i) {
      a[g].push_back(i < gelPos ? run.outConc : 0.0);
      b[g].push_back(i < gelPos ? 0.0 : run.inConc);
      c[g].push_back(0.0);
      p[g].push_back(0.0);
    }
  }
}

// The time threshold's exponential is the project's own, as portable as the
// program's: a libm's may differ by an ulp, and where that flips a decision
// the logs differ for no fault of the step.
double LiteralModel::Theta() const {
  if (run.threshold == Variant::Classic) return run.theta;
  const ThetaTime& t = run.thetaTime;
  const double x = t.start - t.drop * PreciseExp(time / t.tauS);
  return x < t.floor ? t.aboveFloor : x;
}

void LiteralModel::Step() {
  if (finished) return;
  for (std::vector<double>* s : {a, b, c, p}) {
    s[neww][0] = s[old][2];
    s[neww][cells - 1] = s[old][cells - 3];
  }
  const double Da = run.da, Db = run.db, Dc = run.dc;
  const double k = run.reaction, kn = run.nucleation, g = run.growth;
  const double theta = Theta();
  const std::vector<double>& A = a[old];
  const std::vector<double>& Bo = b[old];
  const std::vector<double>& C = c[old];
  const std::vector<double>& P = p[old];
  for (int i = 1; i <= cells - 2; ++i) {
    const double ai = A[i], bi = Bo[i], ci = C[i], pi = P[i];
    a[neww][i] = ai + dt * (Da / (h * h) * ((A[i + 1] - (ai + ai)) + A[i - 1]) - k * ((ai * ai + ai * ai) * bi));
    b[neww][i] = bi + dt * (Db / (h * h) * ((Bo[i + 1] - (bi + bi)) + Bo[i - 1]) - k * ((ai * ai) * bi));
    const double cStar = ci + dt * (k * ((ai * ai) * bi) + Dc / (h * h) * ((C[i + 1] - (ci + ci)) + C[i - 1]));
    double amount = dt * (g * (ci * pi) + kn * ci * (ci - theta > 0.0 ? 1.0 : 0.0));
    if (amount > cStar) amount = cStar;
    c[neww][i] = cStar - amount;
    p[neww][i] = pi + amount;
    if (amount != 0.0 && pi == 0.0) {
      char line[100];
      std::snprintf(line, sizeof line, nineDecimals ? "%.9f %.9f\n" : "%f %f\n", h * (i - gelPos), time);
      log += line;
    }
  }
  if (run.reservoir == Reservoir::Constant) {
    for (int i = 0; i < gelPos; ++i) {
      a[neww][i] = run.outConc;
      b[neww][i] = 0.0;
      c[neww][i] = 0.0;
      p[neww][i] = 0.0;
    }
  }
  // Each step's time is its index times the step; a limit is a whole number of steps.
  ++steps;
  time = static_cast<double>(steps) * dt;
  if (steps >= std::llround(run.timelimit / dt)) finished = true;
  newest = neww;
  if (!finished) {
    const int t = neww;
    neww = old;
    old = t;
  }
}

}  // namespace quorvel::test
