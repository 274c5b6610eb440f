#pragma once

#include <string>
#include <vector>

#include "model/run.h"

namespace quorvel::test {

// The step of any model written out once more, formula by formula and cell
// by cell, with every coefficient in its place:
//   a' = a + dt (Da/(h h) ((a+ - (a + a)) + a-) - k ((a a + a a) b))
//   b' = b + dt (Db/(h h) ((b+ - (b + b)) + b-) - k ((a a) b))
//   c* = c + dt (k ((a a) b) + Dc/(h h) ((c+ - (c + c)) + c-))
//   B  = dt (g (c p) + kn c teta(c - theta)), at most c*; c' = c* - B, p' = p + B
// on the run's column refined R times (cells R, h/R, dt/R²), the reservoir
// held at OutConc after every step where the run asks for it. Apart from the
// model's kernels, which leave unit coefficients out: a test holds them to
// this. Slow, and only as clever as the formulas are.
class LiteralModel {
 public:
  explicit LiteralModel(const RunParameters& run);

  void Step();
  bool Finished() const { return finished; }
  void RunToEnd() {
    while (!finished) Step();
  }

  // The newest generation.
  const std::vector<double>& A() const { return a[newest]; }
  const std::vector<double>& B() const { return b[newest]; }
  const std::vector<double>& C() const { return c[newest]; }
  const std::vector<double>& P() const { return p[newest]; }
  // The band-onset log so far: "%f %f\n" lines on 0.1 mm and 2.5 s, nine decimals on any other grid.
  const std::string& Log() const { return log; }

 private:
  double Theta() const;

  RunParameters run;
  int cells;
  int gelPos;
  double h;
  double dt;
  bool nineDecimals;
  std::vector<double> a[2], b[2], c[2], p[2];
  int neww = 1;
  int old = 0;
  int newest = 0;
  long long steps = 0;
  double time = 0.0;
  bool finished = false;
  std::string log;
};

}  // namespace quorvel::test
