#include "model/split_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/calculator_probe.h"
#include "support/scratch.h"
#ifndef _WIN32
#include "support/file_size_limit.h"
#endif

namespace quorvel {
namespace {

// What a run leaves: its log's bytes and record, its clock, its end and the
// newest generation, bit for bit.
struct Outcome {
  std::string log;
  LogStatus status;
  double time = 0.0;
  bool finished = false;
  long steps = 0;
  std::optional<Violation> violation;
  std::vector<int> fresh;  // every step's first precipitates, the step's count first
  std::vector<double> state;
};

template <class Threshold>
void Ending(Calculator<Threshold>& calc, Outcome& outcome) {
  outcome.status = calc.Log().Status();
  outcome.time = calc.Time();
  outcome.finished = calc.Finished();
  outcome.violation = calc.LeftValidRange();
  const ConstProfiles newest = calc.Newest();
  const auto cells = static_cast<std::size_t>(calc.Grid().cells);
  for (const double* species : {newest.a, newest.b, newest.c, newest.p}) {
    outcome.state.insert(outcome.state.end(), species, species + cells);
  }
}

template <class Threshold>
bool Last(const Calculator<Threshold>& calc) {
  return calc.Finished() || calc.Log().Failed() || calc.LeftValidRange();
}

// A change made to the state the step from `at` reads, as a fault in the
// run would make it; none where `change` is empty.
struct Spoil {
  double at = -1.0;
  void (*change)(Profiles) = nullptr;
};

template <class Threshold>
void SpoilAt(Calculator<Threshold>& calc, const Spoil& spoil) {
  if (spoil.change != nullptr && calc.Time() == spoil.at) spoil.change(CalculatorProbe<Threshold>::Old(calc));
}

// The one-thread run, step by step, as the console runner makes it.
template <class Threshold>
Outcome Serial(const RunParameters& run, const std::string& log, const Spoil& spoil = {}) {
  Outcome outcome;
  // The calculator closes its log as it goes: until then Windows lets no
  // one else open it, and a run that leaves the valid range keeps it open.
  {
    Calculator<Threshold> calc(run, log.c_str());
    for (;;) {
      SpoilAt(calc, spoil);
      calc.Do();
      ++outcome.steps;
      outcome.fresh.push_back(calc.FreshCount());
      outcome.fresh.insert(outcome.fresh.end(), calc.FreshCells(), calc.FreshCells() + calc.FreshCount());
      if (Last(calc)) break;
      calc.Swap();
    }
    Ending(calc, outcome);
  }
  outcome.log = test::ReadFile(log);
  return outcome;
}

// The same run on `threads` threads, asking for `chunk` steps at a time. A
// state is spoilt where the threads meet: `at` must be a whole number of
// meetings, of min(chunk, halo) steps each.
template <class Threshold>
Outcome Split(const RunParameters& run, const std::string& log, int threads, int halo, int chunk,
              const Spoil& spoil = {}) {
  Outcome outcome;
  {
    Calculator<Threshold> calc(run, log.c_str());
    SplitRun<Threshold> split(calc, threads, halo);
    EXPECT_EQ(split.Threads(), threads);
    for (;;) {
      SpoilAt(calc, spoil);
      const int made = split.Advance(chunk);
      EXPECT_GE(made, 1);
      EXPECT_LE(made, std::min(chunk, halo));
      if (made < 1) break;
      for (int step = 0; step < made; ++step) {
        outcome.fresh.push_back(split.FreshCount(step));
        outcome.fresh.insert(outcome.fresh.end(), split.FreshCells(step),
                             split.FreshCells(step) + split.FreshCount(step));
      }
      outcome.steps += made;
      if (Last(calc)) break;
      calc.Swap();
    }
    Ending(calc, outcome);
  }
  outcome.log = test::ReadFile(log);
  return outcome;
}

void ExpectSame(const Outcome& split, const Outcome& serial) {
  EXPECT_EQ(split.steps, serial.steps);
  EXPECT_EQ(split.time, serial.time);
  EXPECT_EQ(split.finished, serial.finished);
  EXPECT_EQ(split.status.fault, serial.status.fault);
  EXPECT_EQ(split.status.lines, serial.status.lines);
  EXPECT_TRUE(split.log == serial.log) << "the logs differ";
  EXPECT_TRUE(split.fresh == serial.fresh) << "the first precipitates differ";
  ASSERT_EQ(split.state.size(), serial.state.size());
  EXPECT_EQ(std::memcmp(split.state.data(), serial.state.data(), split.state.size() * sizeof(double)), 0)
      << "the final states differ";
  ASSERT_EQ(split.violation.has_value(), serial.violation.has_value());
  if (serial.violation) {
    EXPECT_EQ(ViolationText(*split.violation), ViolationText(*serial.violation));
  }
}

RunParameters Classic(double timelimit) {
  RunParameters run = BuiltInRun(Variant::Classic);
  run.timelimit = timelimit;
  return run;
}

RunParameters Refined(RunParameters run, int refine) {
  run.refine = refine;
  return run;
}

RunParameters Held(RunParameters run) {
  run.reservoir = Reservoir::Constant;
  return run;
}

RunParameters Shaped(RunParameters run, Geometry geometry) {
  run.geometry = geometry;
  return run;
}

RunParameters TimeModel(double timelimit) {
  RunParameters run = BuiltInRun(Variant::Time);
  run.timelimit = timelimit;
  return run;
}

RunParameters DecimalStep(RunParameters run) {
  run.timeStep = 0.3;
  return run;
}

// A threshold that falls by a tenth of its value within about a meeting's
// steps near the end of two hours: a step made with another step's
// threshold logs other bands.
RunParameters FastThreshold() {
  RunParameters run = TimeModel(7200.0);
  run.thetaTime.tauS = 1800.0;
  return run;
}

// Leaves the valid range at 185 s, in the reservoir (cell 108), and keeps no
// amount positive by itself: every check of the step is at work. At 0.455
// the first value outside is a negative precipitation amount, at 300 s.
RunParameters Leaving(double outConc = 0.46) {
  RunParameters run = Classic(400.0);
  run.outConc = outConc;
  return run;
}

struct Case {
  const char* name;
  RunParameters run;
  int threads;
  int halo;
  int chunk;
};

class SplitRunTest : public ::testing::Test {
 protected:
  Outcome Reference(const RunParameters& run) {
    const std::string log = dir.File("serial.log");
    return WithThreshold(run, [&](auto threshold) { return Serial<decltype(threshold)>(run, log, spoil); });
  }
  Outcome Threaded(const Case& c) {
    const std::string log = dir.File("split.log");
    return WithThreshold(c.run, [&](auto threshold) {
      return Split<decltype(threshold)>(c.run, log, c.threads, c.halo, c.chunk, spoil);
    });
  }
  void Check(const Case* cases, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.threads) + " threads, halo " + std::to_string(c.halo) +
                   ", " + std::to_string(c.chunk) + " steps asked");
      if (i == 0 || std::memcmp(&cases[i - 1].run, &c.run, sizeof c.run) != 0) serial = Reference(c.run);
      ExpectSame(Threaded(c), serial);
    }
  }

  test::ScratchDir dir;
  Outcome serial;
  Spoil spoil;  // of every run of the cases
};

// Two hours of the classic model form many bands; 450 cells are not divided
// by 4 or 7. Small halos and asking few steps at a time make meetings at
// every few steps, off any round number, over the first bands.
TEST_F(SplitRunTest, TheBuiltInRunsComeOutAsOnOneThread) {
  const Case cases[] = {
      {"classic, 2 h", Classic(7200.0), 1, kSplitHalo, kSplitHalo},
      {"classic, 2 h", Classic(7200.0), 2, kSplitHalo, kSplitHalo},
      {"classic, 2 h", Classic(7200.0), 3, kSplitHalo, kSplitHalo},
      {"classic, 2 h", Classic(7200.0), 4, kSplitHalo, kSplitHalo},
      {"classic, 2 h", Classic(7200.0), 3, 128, 1000},
      {"classic, 10 min", Classic(600.0), 7, 5, 7},
      {"classic, 10 min", Classic(600.0), 4, 1, 1},
      {"time, 2 h", TimeModel(7200.0), 3, kSplitHalo, 10},
      {"time, 2 h", TimeModel(7200.0), 4, kSplitHalo, kSplitHalo},
      {"time, tau 1800 s, 2 h", FastThreshold(), 4, kSplitHalo, kSplitHalo},
      {"time, tau 1800 s, 2 h", FastThreshold(), 2, 32, 20},
  };
  Check(cases, std::size(cases));
}

TEST_F(SplitRunTest, ARefinedGridAndAHeldReservoirComeOutAsOnOneThread) {
  const Case cases[] = {
      {"classic, refined 2, 20 min", Refined(Classic(1200.0), 2), 2, kSplitHalo, kSplitHalo},
      {"classic, refined 2, 20 min", Refined(Classic(1200.0), 2), 3, 16, 100},
      {"classic, refined 2, 20 min", Refined(Classic(1200.0), 2), 4, kSplitHalo, kSplitHalo},
      {"time, refined 2, held, 20 min", Held(Refined(TimeModel(1200.0), 2)), 4, kSplitHalo, kSplitHalo},
      {"classic, held, 2 h", Held(Classic(7200.0)), 3, kSplitHalo, kSplitHalo},
      {"classic, held, 2 h", Held(Classic(7200.0)), 4, 9, 4},
      {"time, tau 1800 s, step 0.3 s, 2 h", DecimalStep(FastThreshold()), 3, kSplitHalo, 100},
  };
  Check(cases, std::size(cases));
}

// A part of the column that starts off cell 1 steps with its own cells'
// faces: a member given the faces from the centre would step other doubles.
TEST_F(SplitRunTest, ADiscAndASphereComeOutAsOnOneThread) {
  const Case cases[] = {
      {"classic disc, 2 h", Shaped(Classic(7200.0), Geometry::Disc), 3, kSplitHalo, kSplitHalo},
      {"classic disc, 2 h", Shaped(Classic(7200.0), Geometry::Disc), 4, 9, 4},
      {"time sphere, held, 2 h", Shaped(Held(TimeModel(7200.0)), Geometry::Sphere), 4, kSplitHalo, kSplitHalo},
      {"classic sphere, leaving, 400 s", Shaped(Leaving(), Geometry::Sphere), 3, 16, 100},
  };
  Check(cases, std::size(cases));
}

// The same value outside the range, found at the same step, in a meeting
// that began before it and ends after it, whatever the meetings.
TEST_F(SplitRunTest, ARunLeavesTheValidRangeAtTheSameStepAndCell) {
  const Case cases[] = {
      {"classic, OutConc 0.46", Leaving(), 2, kSplitHalo, kSplitHalo},
      {"classic, OutConc 0.46", Leaving(), 3, kSplitHalo, kSplitHalo},
      {"classic, OutConc 0.46", Leaving(), 4, 7, 5},
      {"classic, OutConc 0.46", Leaving(), 4, kSplitHalo, kSplitHalo},
  };
  Check(cases, std::size(cases));
  ASSERT_TRUE(serial.violation.has_value());
  EXPECT_EQ(serial.violation->time, 185.0);
  EXPECT_EQ(serial.violation->cell, 108);

  const Case amounts[] = {
      {"classic, OutConc 0.455", Leaving(0.455), 3, kSplitHalo, kSplitHalo},
  };
  Check(amounts, std::size(amounts));
  ASSERT_TRUE(serial.violation.has_value());
  EXPECT_EQ(serial.violation->time, 300.0);
  EXPECT_EQ(serial.violation->quantity, 'B');
}

// Far ahead of the fronts, where nothing else changes p or c.
void NegativePrecipitate(Profiles state) { state.p[1000] = -1.0; }
void NoIntermediate(Profiles state) { state.c[1000] = std::nan(""); }

// After the first ten minutes the column is checked every two, counted in
// the run's own steps across the meetings: a negative p made at 640 s is
// seen at 720 s. A first precipitate that is no number is seen at its step.
TEST_F(SplitRunTest, AfterTheFirstTenMinutesTheThreadsCheckWhereOneThreadDoes) {
  const struct {
    void (*change)(Profiles);
    double seen;
    char quantity;
  } spoils[] = {{NegativePrecipitate, 720.0, 'p'}, {NoIntermediate, 642.5, 'B'}};
  for (const auto& spoilt : spoils) {
    SCOPED_TRACE(spoilt.seen);
    spoil = {640.0, spoilt.change};
    const Case cases[] = {
        {"time, 20 min", TimeModel(1200.0), 2, kSplitHalo, kSplitHalo},
        {"time, 20 min", TimeModel(1200.0), 3, 16, 16},
        {"time, 20 min", TimeModel(1200.0), 4, 8, 4},
        {"time, 20 min", TimeModel(1200.0), 4, 32, 1000},
    };
    Check(cases, std::size(cases));
    ASSERT_TRUE(serial.violation.has_value());
    EXPECT_EQ(serial.violation->time, spoilt.seen);
    EXPECT_EQ(serial.violation->quantity, spoilt.quantity);
    EXPECT_EQ(serial.violation->cell, 1000);
  }
}

#ifndef _WIN32
// A log write that fails ends the run at the step of the failing line, in
// the middle of a meeting's steps.
TEST_F(SplitRunTest, AFailedLogWriteEndsTheRunAtTheSameStep) {
  const RunParameters run = Classic(7200.0);
  const Case c{"classic, the log limited to 200 bytes", run, 4, kSplitHalo, kSplitHalo};
  Outcome threaded;
  {
    test::FileSizeLimit limit(200);
    ASSERT_TRUE(limit.Active());
    serial = Reference(run);
    threaded = Threaded(c);
  }
  ASSERT_EQ(serial.status.fault, LogFault::Write);
  EXPECT_LT(serial.time, 7200.0);
  EXPECT_NE(static_cast<long>(serial.time / 2.5) % kSplitHalo, 0) << "the failure falls inside a meeting";
  ExpectSame(threaded, serial);
}
#endif

TEST(SplitRun, ASmallColumnIsSteppedByFewerThreads) {
  test::ScratchDir dir;
  RunParameters run = Classic(10.0);
  Calculator<ClassicThreshold> calc(run, dir.File("log.txt").c_str());
  SplitRun<ClassicThreshold> split(calc, 1000);
  EXPECT_EQ(split.Threads(), kCellCount / kSplitHalo);
  EXPECT_EQ(split.Advance(100), 4) << "the run ends at 10 s";
  EXPECT_TRUE(calc.Finished());
  EXPECT_EQ(split.Advance(100), 0);
}

}  // namespace
}  // namespace quorvel
