/*
 * Runs the same simulation on one thread and on several and demands the same outcome. Simulation
 * makes one run in a scratch folder and gathers its result, log text, final state and rows into an
 * Outcome; ExpectSame then holds a threaded Outcome against a serial one. The Rows sink can raise
 * the stop flag from inside a run, which puts the stop at a known row instead of leaving it to
 * timing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/scratch.h"
#include "tools/run/simulate.h"

namespace quorvel::run {
namespace {

// Keeps every row; raises `stop` once it holds `stopAfter` of them.
class Rows : public analysis::SnapshotSink {
 public:
  Result<> Take(const analysis::ColumnState& state) override {
    rows.push_back(state);
    // The count includes the row just kept, so a stopAfter of 3 raises the flag during the third
    // Take; 0 matches no count.
    if (stop != nullptr && rows.size() == stopAfter) *stop = true;
    return {};
  }

  std::vector<analysis::ColumnState> rows;
  std::atomic<bool>* stop = nullptr;
  std::size_t stopAfter = 0;
};

// Compares bytes, not values, so a NaN equals the same NaN and -0 differs from 0. The sizes come
// first because memcmp reads x.size() values from both.
bool SameBits(const std::vector<double>& x, const std::vector<double>& y) {
  return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
}

bool SameState(const analysis::ColumnState& x, const analysis::ColumnState& y) {
  return x.time == y.time && x.theta == y.theta && SameBits(x.a, y.a) && SameBits(x.b, y.b) && SameBits(x.c, y.c) &&
         SameBits(x.p, y.p);
}

struct Outcome {
  Simulated simulated;
  std::string log;
  analysis::ColumnState last;
  std::vector<analysis::ColumnState> rows;
};

// An every of 0 registers no sink, so the rows stay empty; a stopAfter of 0 leaves the flag down
// for the whole run.
Outcome Simulation(const RunParameters& run, int threads, double every, std::size_t stopAfter = 0) {
  test::ScratchDir dir;
  std::atomic<bool> stop{false};
  Rows rows;
  if (stopAfter > 0) {
    rows.stop = &stop;
    rows.stopAfter = stopAfter;
  }
  Observers observers;
  if (every > 0.0) observers.sinks.push_back(&rows);
  observers.every = every;
  observers.threads = threads;
  Outcome result;
  result.simulated = Simulate(run, dir.File("log.txt"), stop, &result.last, observers);
  result.log = test::ReadFile(dir.File("log.txt"));
  result.rows = std::move(rows.rows);
  return result;
}

void ExpectSame(const Outcome& split, const Outcome& serial) {
  EXPECT_EQ(split.simulated.stopped, serial.simulated.stopped);
  EXPECT_EQ(split.simulated.time, serial.simulated.time);
  EXPECT_EQ(split.simulated.log.lines, serial.simulated.log.lines);
  EXPECT_TRUE(split.log == serial.log) << "the logs differ";
  // The counts must agree before the loop indexes both lists by the serial length. A failed ASSERT
  // leaves only this function, so the calling test goes on to its next case.
  ASSERT_EQ(split.simulated.onsets.size(), serial.simulated.onsets.size());
  for (std::size_t i = 0; i < serial.simulated.onsets.size(); ++i) {
    EXPECT_EQ(split.simulated.onsets[i].cell, serial.simulated.onsets[i].cell);
    EXPECT_EQ(split.simulated.onsets[i].time, serial.simulated.onsets[i].time);
    EXPECT_EQ(split.simulated.onsets[i].line, serial.simulated.onsets[i].line);
  }
  ASSERT_EQ(split.simulated.invalid.has_value(), serial.simulated.invalid.has_value());
  if (serial.simulated.invalid) {
    EXPECT_EQ(ViolationText(*split.simulated.invalid), ViolationText(*serial.simulated.invalid));
  }
  EXPECT_TRUE(SameState(split.last, serial.last)) << "the final states differ";
  ASSERT_EQ(split.rows.size(), serial.rows.size());
  for (std::size_t i = 0; i < serial.rows.size(); ++i) {
    EXPECT_TRUE(SameState(split.rows[i], serial.rows[i])) << "row " << i << " at " << serial.rows[i].time << " s";
  }
}

RunParameters Classic(double timelimit) {
  RunParameters run = BuiltInRun(Variant::Classic);
  run.timelimit = timelimit;
  return run;
}

// Rows every 3 steps and every 160 (more than a meeting's steps), and none;
// a run that leaves the valid range hands its last row at that step.
TEST(SimulateOnThreads, LogsRowsAndEndAreThoseOfOneThread) {
  RunParameters leaving = Classic(400.0);
  leaving.outConc = 0.46;
  RunParameters refined = Classic(600.0);
  refined.refine = 2;
  struct Case {
    const char* name;
    RunParameters run;
    double every;
  };
  const Case cases[] = {
      {"classic, 10 min, rows every 7.5 s", Classic(600.0), 7.5},
      {"classic, 1 h, rows every 400 s", Classic(3600.0), 400.0},
      {"classic, 1 h, no rows", Classic(3600.0), 0.0},
      {"classic, OutConc 0.46, rows every 25 s", leaving, 25.0},
      {"classic, refined 2, 10 min, rows every 100 s", refined, 100.0},
  };
  for (const Case& c : cases) {
    // One serial run per case is the reference for all three thread counts.
    const Outcome serial = Simulation(c.run, 1, c.every);
    for (int threads : {2, 3, 4}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
      ExpectSame(Simulation(c.run, threads, c.every), serial);
    }
  }
}

// A stop ends the run where the threads next meet, in a state that a run
// made to that time on one thread has too; on one thread at the next step,
// and there too the final state is the newest.
TEST(SimulateOnThreads, AStopEndsTheRunWhereTheThreadsMeet) {
  for (int threads : {1, 3}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    // Rows at 0, 100 and 200 s; the stop is raised at the third.
    const Outcome stopped = Simulation(Classic(3600.0), threads, 100.0, 3);
    EXPECT_TRUE(stopped.simulated.stopped);
    // The flag goes up at 200 s. One thread ends after one more step of 2.5 s, at 202.5 s; three
    // threads go on to their meeting at 300 s.
    const double expected = threads == 1 ? 202.5 : 300.0;
    EXPECT_EQ(stopped.simulated.time, expected);
    ASSERT_EQ(stopped.rows.size(), 4u);
    EXPECT_EQ(stopped.rows.back().time, expected);

    Outcome reached = Simulation(Classic(expected), 1, 100.0);
    EXPECT_FALSE(reached.simulated.stopped);
    // This run ended at its time limit, so the flag is the one difference to expect; setting it
    // lets ExpectSame compare all the rest.
    reached.simulated.stopped = true;
    ExpectSame(stopped, reached);
  }
}

TEST(SimulateOnThreads, AStopRaisedBeforeTheStartMakesNoStep) {
  test::ScratchDir dir;
  std::atomic<bool> stop{true};
  Observers observers;
  observers.threads = 4;
  const Simulated simulated = Simulate(Classic(3600.0), dir.File("log.txt"), stop, nullptr, observers);
  EXPECT_TRUE(simulated.stopped);
  EXPECT_EQ(simulated.time, 0.0);
}

}  // namespace
}  // namespace quorvel::run
