#pragma once

#include <cmath>

#include "model/calculator.h"

namespace quorvel {

// Reaches into a calculator to set up hand-made states.
template <class Threshold>
struct CalculatorProbe {
  using Calc = Calculator<Threshold>;

  // The generation the next Do reads.
  static Profiles Old(Calc& calc) { return {calc.a[calc.old], calc.b[calc.old], calc.c[calc.old], calc.p[calc.old]}; }
  static Profiles New(Calc& calc) {
    return {calc.a[calc.neww], calc.b[calc.neww], calc.c[calc.neww], calc.p[calc.neww]};
  }
  // The clock at the end of the step nearest to `time`.
  static void SetTime(Calc& calc, double time) {
    calc.stepsMade = std::round(time / calc.dt);
    calc.time = ClockAt(calc.stepsMade, calc.dt);
  }
  static int NewIndex(const Calc& calc) { return calc.neww; }
};

}  // namespace quorvel
