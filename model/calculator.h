#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>

#include "model/clock.h"
#include "model/concdata.h"
#include "model/log_format.h"
#include "model/logfile.h"
#include "model/run.h"
#include "model/step.h"
#include "model/threshold.h"
#include "model/validity.h"

namespace quorvel {

// The vector steps load and store whole cache lines at a time where the
// column starts on one.
inline constexpr std::size_t kStorageAlignment = 8;  // doubles: 64 bytes

inline double* AlignedStart(double* block) {
  const auto address = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t line = kStorageAlignment * sizeof(double);
  return block + ((line - address % line) % line) / sizeof(double);
}

// The whole state of one run: the column in two generations, the simulated
// clock and the band-onset log. `Do` reads generation `old` and writes
// generation `neww`; `Swap` exchanges the two, so nothing is ever copied.
// Threshold is TimeThreshold or ClassicThreshold. The column's storage is
// allocated once, by the constructor; a step allocates nothing.
template <class Threshold>
class Calculator {
 public:
  // Builds the initial profile of the built-in model and creates the log at logPath.
  Calculator(double _InConc, double _OutConc, double _ccx, double _alpha, double _Dc, double _timelimit,
             const char* logPath = kLogFileName);
  // The same for any model, its constants checked by the caller; the
  // threshold's kind is the calculator's type, its constants the run's.
  explicit Calculator(const RunParameters& run, const char* logPath = kLogFileName);
  Calculator(const Calculator&) = delete;
  Calculator& operator=(const Calculator&) = delete;

  void Do();
  void Swap();
  bool Finished() const { return finished; }
  // The dialog's snapshot: the column of the built-in grid (its first
  // kCellCount cells on any other).
  void Export(ConcData* cd) const;

  // The grid the run steps on, the newest generation (until the swap the one
  // Do wrote), its clock and its nucleation threshold.
  const ColumnGrid& Grid() const { return grid; }
  ConstProfiles Newest() const { return {a[neww], b[neww], c[neww], p[neww]}; }
  double Time() const { return time; }
  double Theta() const { return cc(); }

  const LogFile& Log() const { return f; }
  // The cells whose first precipitate the last step logged, in increasing order.
  const int* FreshCells() const { return fresh; }
  int FreshCount() const { return freshCount; }

  // The first value found outside the model's valid range, checked after
  // every step up to kWatchedStart, then every kValidityCheckSteps steps and
  // at the end, and the first negative precipitation amount, at its step;
  // none while the run is sound.
  const std::optional<Violation>& LeftValidRange() const { return violation; }

  // The step implementation; the chosen one (ChosenStepKernel, the fastest
  // unless a user chose another) unless a test or benchmark asks for another.
  // All of them compute the same doubles.
  void UseStep(StepFunction function) { step = function; }

 private:
  template <class>
  friend struct CalculatorProbe;  // tests: hand-made states
  template <class>
  friend class SplitRun;  // the same steps on several threads

  double cc() const { return threshold.At(time); }
  // cc() for the step Do makes now, from thresholds worked out some steps at
  // a time, so that the exponentials of several clocks overlap where one a
  // step would wait on its own chain of operations. The same doubles: the
  // clock is ClockAt(stepsMade) throughout.
  double ThresholdOfThisStep();
  void LogEvent(int i);
  void HoldReservoir();

  ColumnGrid grid;
  int num;
  double dt;  // s
  double Da;  // m²/s, outer electrolyte
  double Db;  // m²/s, inner electrolyte
  double k;   // reaction, rate k a² b
  double k1;  // nucleation, 1/s
  double k2;  // growth, rate k2 c p
  Threshold threshold;
  bool holdReservoir;
  int logDecimals;  // "%f %f\n" on the built-in spacing, nine decimals on any other
  double h;         // m
  double GelPos;
  double lastStep;  // the count of steps the run makes (StepsOf its time limit)
  // The four species in two generations, and one step's first precipitates,
  // in one block aligned for the vector steps.
  std::unique_ptr<double[]> storage;
  std::unique_ptr<int[]> freshStorage;
  // A disc's or a sphere's faces (StepCoefficients), none in the column.
  std::unique_ptr<double[]> faceStorage;
  const double* outward = nullptr;
  const double* inward = nullptr;
  double* a[2];
  double* b[2];
  double* c[2];
  double* p[2];
  int neww = 1;
  int old = 0;
  double Dc;
  double OutConc;
  double InConc;
  double ccx;    // passed through from the start parameters, unused by the model
  double alpha;  // likewise
  double Ymult;
  double stepsMade = 0.0;              // whole numbers, exact up to 2^53
  double time = 0.0;                   // ClockAt(stepsMade)
  static constexpr int height = 1350;  // plot height the vertical scale is made for
  bool finished = false;
  int stepsSinceCheck = 0;
  bool amountsStayPositive;  // no cell's precipitation amount can be negative, nor need be searched
  std::optional<Violation> violation;
  LogFile f;
  StepFunction step = ChosenStepKernel().run;
  int* fresh;  // the cells of one step's first precipitates
  int freshCount = 0;
  static constexpr int kThresholdsAhead = 32;
  double thresholdsAhead[kThresholdsAhead];
  double thresholdsFrom = std::numeric_limits<double>::quiet_NaN();  // the stepsMade of thresholdsAhead[0]
};

namespace detail {
inline RunParameters BuiltInModel(double inConc, double outConc, double dc, double timelimit) {
  RunParameters run;
  run.inConc = inConc;
  run.outConc = outConc;
  run.dc = dc;
  run.timelimit = timelimit;
  return run;
}

// The threshold of the calculator's kind with the run's constants.
inline void ThresholdOf(const RunParameters& run, TimeThreshold& threshold) { threshold = {run.thetaTime}; }
inline void ThresholdOf(const RunParameters& run, ClassicThreshold& threshold) { threshold = {run.theta}; }
}  // namespace detail

template <class Threshold>
Calculator<Threshold>::Calculator(double _InConc, double _OutConc, double _ccx, double _alpha, double _Dc,
                                  double _timelimit, const char* logPath)
    : Calculator(detail::BuiltInModel(_InConc, _OutConc, _Dc, _timelimit), logPath) {
  ccx = _ccx;
  alpha = _alpha;
}

template <class Threshold>
Calculator<Threshold>::Calculator(const RunParameters& run, const char* logPath)
    : grid(GridOf(run)),
      num(grid.cells),
      dt(grid.timeStep),
      Da(run.da),
      Db(run.db),
      k(run.reaction),
      k1(run.nucleation),
      k2(run.growth),
      threshold(),
      holdReservoir(run.reservoir == Reservoir::Constant),
      logDecimals(LogDecimals(grid)),
      h(grid.cellWidth),
      GelPos(std::round(static_cast<double>(grid.gelStart))),
      lastStep(StepsOf(run.timelimit, grid.timeStep)),
      storage(new double[8 * static_cast<std::size_t>(num) + kStorageAlignment]),
      freshStorage(new int[static_cast<std::size_t>(num)]),
      Dc(run.dc),
      OutConc(run.outConc),
      InConc(run.inConc),
      ccx(0.0),
      alpha(0.0),
      Ymult(height / (InConc + InConc)),
      amountsStayPositive(KeepsAmountsPositive({dt, Da / (h * h), Db / (h * h), Dc / (h * h), k1, 0.0, k, k2}, InConc,
                                               OutConc, LargestFaceSum(run.geometry))),
      fresh(freshStorage.get()) {
  detail::ThresholdOf(run, threshold);
  if (run.geometry != Geometry::Column) {
    faceStorage.reset(new double[2 * static_cast<std::size_t>(num)]);
    RadialFaces(run.geometry, num, faceStorage.get(), faceStorage.get() + num);
    outward = faceStorage.get();
    inward = faceStorage.get() + num;
  }
  double* block = AlignedStart(storage.get());
  for (double** species : {a, b, c, p}) {
    for (int g = 0; g < 2; ++g) {
      species[g] = block;
      block += num;
    }
  }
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

  const double theta = ThresholdOfThisStep();
  const StepCoefficients q{dt, Da / (h * h), Db / (h * h), Dc / (h * h), k1, theta, k, k2, outward, inward};
  StepEvents events{fresh, 0};
  step({a[old], b[old], c[old], p[old]}, {a[neww], b[neww], c[neww], p[neww]}, num, q, events);
  if (holdReservoir) HoldReservoir();
  freshCount = events.count;
  for (int e = 0; e < events.count; ++e) LogEvent(events.cells[e]);

  stepsMade = stepsMade + 1.0;
  time = ClockAt(stepsMade, dt);
  if (stepsMade >= lastStep) {  // a NaN limit never finishes
    f.Close();
    finished = true;
  }
  if (!violation) violation = FindNegativeFirstPrecipitate({a[neww], b[neww], c[neww], p[neww]}, events, time);
  if (!violation && !amountsStayPositive) {
    violation = FindNegativeAmount({a[old], b[old], c[old], p[old]}, num, q, time);
  }
  if (!violation && (++stepsSinceCheck == kValidityCheckSteps || time <= kWatchedStart || finished)) {
    stepsSinceCheck = 0;
    violation = FindViolation({a[neww], b[neww], c[neww], p[neww]}, num, time);
  }
  if (violation) {
    violation->position = grid.PositionOf(violation->cell);
    violation->decimals = logDecimals;
  }
}

template <class Threshold>
double Calculator<Threshold>::ThresholdOfThisStep() {
  if (!(stepsMade >= thresholdsFrom && stepsMade < thresholdsFrom + kThresholdsAhead)) {
    thresholdsFrom = stepsMade;
    for (int j = 0; j < kThresholdsAhead; ++j) thresholdsAhead[j] = threshold.At(ClockAt(stepsMade + j, dt));
  }
  return thresholdsAhead[static_cast<int>(stepsMade - thresholdsFrom)];
}

// The reservoir held at the outer concentration: its cells, the mirror cell
// included, hold no inner electrolyte, intermediate or precipitate. Their old
// c and p are zero, so the step gives them no precipitation amount and they
// log nothing.
template <class Threshold>
void Calculator<Threshold>::HoldReservoir() {
  for (int i = 0; i < grid.gelStart; ++i) {
    a[neww][i] = OutConc;
    b[neww][i] = 0.0;
    c[neww][i] = 0.0;
    p[neww][i] = 0.0;
  }
}

template <class Threshold>
void Calculator<Threshold>::LogEvent(int i) {
  char line[100];
  const int length = FormatLogLine(line, sizeof line, h * (i - GelPos), time, logDecimals);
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
  for (int i = 0; i < std::min(num, kCellCount); ++i) {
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
