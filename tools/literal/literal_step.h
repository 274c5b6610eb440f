#pragma once

#include <string>

namespace quorvel::test {

// The column and its step written out once more, formula by formula and cell
// by cell, in plain doubles: apart from the model's kernels, so that the
// final states the tests hold the program to do not come from the code they
// check. Slow (one cell at a time) and only as clever as the formulas are.
class LiteralColumn {
 public:
  static constexpr int kCells = 1800;

  // timeThreshold: the threshold that falls with time, else the constant one.
  LiteralColumn(bool timeThreshold, double inConc, double outConc, double dc, double timelimit);

  // One step of 2.5 s, then the exchange of the generations; nothing once finished.
  void Step();
  bool Finished() const { return finished; }

  // The newest generation.
  double A(int i) const { return a[newest][i]; }
  double B(int i) const { return b[newest][i]; }
  double C(int i) const { return c[newest][i]; }
  double P(int i) const { return p[newest][i]; }
  double Time() const { return time; }
  // The band-onset log's lines so far, "%f %f\n" each.
  const std::string& Log() const { return log; }

 private:
  double Theta() const;
  static double Teta(double x) { return x > 0.0 ? 1.0 : 0.0; }

  static constexpr double h = 0.0001;  // m
  static constexpr double dt = 2.5;    // s
  static constexpr double GelPos = 180.0;

  bool timeThreshold;
  double Dab = 1e-09 / (h * h);
  double Dch;
  double timelimit;
  double a[2][kCells];
  double b[2][kCells];
  double c[2][kCells];
  double p[2][kCells];
  int neww = 1;
  int old = 0;
  int newest = 0;  // the generation last written, 0 before the first step
  double time = 0.0;
  bool finished = false;
  std::string log;
};

}  // namespace quorvel::test
