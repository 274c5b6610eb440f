#pragma once

#include <cmath>
#include <cstdio>

#include "model/concdata.h"
#include "model/logfile.h"
#include "model/run.h"
#include "model/step.h"
#include "model/threshold.h"
#include "model/validity.h"

namespace quorvel {

// The whole state of one run: the column in two generations, the simulated
// clock and the band-onset log. `Do` reads generation `old` and writes
// generation `neww`; `Swap` exchanges the two, so nothing is ever copied.
// Threshold is TimeThreshold or ClassicThreshold.
template <class Threshold>
class Calculator {
 public:
  static constexpr int num = kCellCount;
  static constexpr double dt = kTimeStep;          // s
  static constexpr double Da = 1e-09;              // m²/s, outer electrolyte
  static constexpr double Db = 1e-09;              // m²/s, inner electrolyte
  static constexpr double GelPosBias = kGelStart;  // first gel cell
  static constexpr double k = 1.0;                 // reaction, rate k a² b
  static constexpr double k1 = 0.01;               // nucleation, 1/s
  static constexpr double k2 = 1.0;                // growth, rate k2 c p
  // The step's formulas leave out the two unit coefficients: a multiplication
  // by one would cost time on every cell and change nothing.
  static_assert(k == 1.0 && k2 == 1.0, "the step is written for unit reaction and growth coefficients");
  static_assert(Da <= kMaxDiffusion && Db <= kMaxDiffusion, "every species' diffusion number stays below 1/2");

  // Builds the initial profile and creates the log at logPath.
  Calculator(double _InConc, double _OutConc, double _ccx, double _alpha, double _Dc, double _timelimit,
             const char* logPath = kLogFileName);
  // The same from a run's parameters; the threshold is the calculator's type.
  explicit Calculator(const RunParameters& run, const char* logPath = kLogFileName)
      : Calculator(run.inConc, run.outConc, 0.0, 0.0, run.dc, run.timelimit, logPath) {}
  Calculator(const Calculator&) = delete;
  Calculator& operator=(const Calculator&) = delete;

  void Do();
  void Swap();
  bool Finished() const { return finished; }
  void Export(ConcData* cd) const;

  const LogFile& Log() const { return f; }
  // The cells whose first precipitate the last step logged, in increasing order.
  const int* FreshCells() const { return fresh; }
  int FreshCount() const { return freshCount; }

  // The first value found outside the model's valid range, checked after
  // every step up to kWatchedStart, then every kValidityCheckSteps steps and
  // at the end, and the first negative precipitation amount, at its step;
  // none while the run is sound.
  const std::optional<Violation>& LeftValidRange() const { return violation; }

  // The step implementation; the fastest this processor runs unless a test or
  // benchmark asks for another. All of them compute the same doubles.
  void UseStep(StepFunction function) { step = function; }

 private:
  template <class>
  friend struct CalculatorProbe;  // tests: hand-made states

  double cc() const { return Threshold::At(time); }
  void LogEvent(int i);

  double h = kCellWidth;  // m
  double GelPos;
  double timelimit;
  double a[2][num];
  double b[2][num];
  double c[2][num];
  double p[2][num];
  int neww = 1;
  int old = 0;
  double Dc;
  double OutConc;
  double InConc;
  double ccx;    // passed through from the start parameters, unused by the model
  double alpha;  // likewise
  double Ymult;
  double time = 0.0;
  static constexpr int height = 1350;  // plot height the vertical scale is made for
  bool finished = false;
  int stepsSinceCheck = 0;
  bool amountsStayPositive;  // no cell's precipitation amount can be negative, nor need be searched
  std::optional<Violation> violation;
  LogFile f;
  StepFunction step = FastestStepKernel().run;
  int fresh[num];  // the cells of one step's first precipitates
  int freshCount = 0;
};

template <class Threshold>
Calculator<Threshold>::Calculator(double _InConc, double _OutConc, double _ccx, double _alpha, double _Dc,
                                  double _timelimit, const char* logPath)
    : GelPos(std::round(GelPosBias)),
      timelimit(_timelimit),
      Dc(_Dc),
      OutConc(_OutConc),
      InConc(_InConc),
      ccx(_ccx),
      alpha(_alpha),
      Ymult(height / (InConc + InConc)),
      amountsStayPositive(
          KeepsAmountsPositive({dt, Da / (h * h), Db / (h * h), Dc / (h * h), k1, 0.0}, InConc, OutConc)) {
  for (int g = 0; g < 2; ++g) {
    for (int i = 0; i < num; ++i) {
      const bool reservoir = i < GelPos;
      a[g][i] = reservoir ? OutConc : 0.0;
      b[g][i] = reservoir ? 0.0 : InConc;
      c[g][i] = 0.0;
      p[g][i] = 0.0;
    }
  }
  f.Create(logPath);
}

template <class Threshold>
void Calculator<Threshold>::Do() {
  if (finished) return;

  // Mirror cells: no flux through either end of the column.
  a[neww][0] = a[old][2];
  b[neww][0] = b[old][2];
  c[neww][0] = c[old][2];
  p[neww][0] = p[old][2];
  a[neww][num - 1] = a[old][num - 3];
  b[neww][num - 1] = b[old][num - 3];
  c[neww][num - 1] = c[old][num - 3];
  p[neww][num - 1] = p[old][num - 3];

  const StepCoefficients q{dt, Da / (h * h), Db / (h * h), Dc / (h * h), k1, cc()};
  StepEvents events{fresh, 0};
  step({a[old], b[old], c[old], p[old]}, {a[neww], b[neww], c[neww], p[neww]}, num, q, events);
  freshCount = events.count;
  for (int e = 0; e < events.count; ++e) LogEvent(events.cells[e]);

  time = time + dt;
  if (time >= timelimit) {  // a NaN clock never finishes
    f.Close();
    finished = true;
  }
  if (!violation) violation = FindNegativeFirstPrecipitate({a[neww], b[neww], c[neww], p[neww]}, events, time);
  if (!violation && !amountsStayPositive) violation = FindNegativeAmount({a[old], b[old], c[old], p[old]}, q, time);
  if (!violation && (++stepsSinceCheck == kValidityCheckSteps || time <= kWatchedStart || finished)) {
    stepsSinceCheck = 0;
    violation = FindViolation({a[neww], b[neww], c[neww], p[neww]}, time);
  }
}

template <class Threshold>
void Calculator<Threshold>::LogEvent(int i) {
  char line[100];
  const int length = std::snprintf(line, sizeof line, "%f %f\n", h * (i - GelPos), time);
  // Only a clock beyond 1e80 s would not fit.
  if (length > 0 && static_cast<std::size_t>(length) < sizeof line) f.Write(line, static_cast<std::size_t>(length));
}

template <class Threshold>
void Calculator<Threshold>::Swap() {
  if (finished) return;
  const int t = neww;
  neww = old;
  old = t;
}

template <class Threshold>
void Calculator<Threshold>::Export(ConcData* cd) const {
  const double theta = cc();
  for (int i = 0; i < num; ++i) {
    cd->a[i] = a[neww][i];
    cd->b[i] = b[neww][i];
    cd->c[i] = c[neww][i];
    cd->p[i] = p[neww][i];
    cd->cc[i] = theta;
  }
  cd->ymult = 0.5 * Ymult;
  cd->time = time;
  cd->gelpos = GelPos;
}

}  // namespace quorvel
