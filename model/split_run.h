#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "model/calculator.h"
#include "model/split_team.h"

namespace quorvel {

// The cells each thread steps beyond its own on either side, and so the most
// steps between two meetings: a step needs the old values of a cell's two
// neighbours, so the cells a thread holds exactly shrink by one at each end
// per step. Fewer cells mean more meetings, more mean more cells stepped twice
// (the halo's, by two threads).
inline constexpr int kSplitHalo = 64;

// The fewest cells a thread owns: one that owns fewer than its halo steps
// more cells for its neighbours than its own, so a column of n cells takes
// at most n / max(halo, kSplitLeastCells) threads.
inline constexpr int kSplitLeastCells = 16;

// The cells a thread's share should hold for a thread more to pay: with fewer,
// the meetings every halo's steps cost more than the cells save (measured on
// the built-in column, whose 1800 cells run fastest on about four threads).
inline constexpr int kSplitUsefulCells = 400;

// The most threads worth starting for a column of so many cells.
inline int UsefulThreads(int cells) { return std::max(1, cells / kSplitUsefulCells); }

// One run's steps on several threads, each owning a contiguous range of the
// column, which it steps with a halo of cells of its neighbours in storage of
// its own, for up to `halo` steps; then the threads meet, each having
// written its own cells into the calculator's next generation, from which
// they read their halos again at the next start. Every cell is computed by
// the calculator's own step from the very doubles the one-thread run has,
// so the state is the same to the bit; the mirror cells, the held reservoir,
// the threshold of each step, the log (written by the calling thread at the
// meeting, step by step, cells increasing), the validity checks and the end
// are those of Calculator::Do. A check that finds something, or a log write
// that fails, has the calculator step the meeting's steps again itself from
// the meeting's state, which is still in place, so that the run ends at the
// step where the one-thread run ends, with its state and its record.
template <class Threshold>
class SplitRun {
 public:
  SplitRun(Calculator<Threshold>& calculator, int threads, int halo = kSplitHalo);
  SplitRun(const SplitRun&) = delete;
  SplitRun& operator=(const SplitRun&) = delete;

  int Threads() const { return static_cast<int>(members.size()); }
  int Halo() const { return halo; }

  // Makes min(steps, Halo()) steps of the run, fewer where it ends (its time
  // limit, a value outside the valid range, a failed log write), and leaves
  // the calculator as that many Do would, each but the last followed by
  // Swap: the caller swaps after each Advance as after each Do. Returns the
  // steps made.
  int Advance(int steps);

  // The cells whose first precipitate step `step` (from 0) of the last
  // Advance logged, in increasing order.
  const int* FreshCells(int step) const { return freshCells.data() + (step == 0 ? 0 : freshEnds[step - 1]); }
  int FreshCount(int step) const { return freshEnds[step] - (step == 0 ? 0 : freshEnds[step - 1]); }

 private:
  // One thread's share: it owns the cells [lo, hi) and steps [left, right),
  // its own and the halo, in two generations of its own.
  struct Member {
    int index;
    int lo;
    int hi;
    int left;
    int right;
    std::unique_ptr<double[]> storage;
    Profiles generation[2];
    std::unique_ptr<int[]> stepFresh;  // one step's first precipitates, all it stepped
    std::vector<int> fresh;            // its own cells' first precipitates, ...
    std::vector<int> freshEnds;        // ... each step's ending here
    bool found;                        // a check found a value outside the valid range
  };

  static void Job(void* context, int member) {
    auto* self = static_cast<SplitRun*>(context);
    self->Steps(*self->members[static_cast<std::size_t>(member)]);
  }
  void Steps(Member& m);
  bool Outside(const Member& m, ConstProfiles old, ConstProfiles neww, int freshFrom, int step) const;
  int Again(int steps, bool stopAtLogFailure);

  Calculator<Threshold>& calc;
  int halo;
  std::vector<std::unique_ptr<Member>> members;
  StepTeam team;
  // The steps of the present meeting: their count, thresholds and whether
  // the whole state is checked after each.
  int planned = 0;
  std::vector<double> theta;
  std::vector<char> check;
  // The thresholds of a meeting's worth of steps from `nextStart` on, which
  // the members compute among them while they step, for the next meeting.
  std::vector<double> nextTheta;
  double nextStart = 0.0;  // steps made
  bool nextReady = false;
  StepCoefficients base{};
  std::vector<int> freshCells;
  std::vector<int> freshEnds;
};

namespace detail {
inline ConstProfiles Shifted(ConstProfiles s, int by) { return {s.a + by, s.b + by, s.c + by, s.p + by}; }
inline Profiles Shifted(Profiles s, int by) { return {s.a + by, s.b + by, s.c + by, s.p + by}; }
inline ConstProfiles Reading(Profiles s) { return {s.a, s.b, s.c, s.p}; }

// Cell `to` of `into` takes cell `from` of `state`, every species.
inline void CopyCell(Profiles into, int to, ConstProfiles state, int from) {
  into.a[to] = state.a[from];
  into.b[to] = state.b[from];
  into.c[to] = state.c[from];
  into.p[to] = state.p[from];
}

inline void CopyCells(Profiles into, ConstProfiles state, int count) {
  std::copy(state.a, state.a + count, into.a);
  std::copy(state.b, state.b + count, into.b);
  std::copy(state.c, state.c + count, into.c);
  std::copy(state.p, state.p + count, into.p);
}
}  // namespace detail

template <class Threshold>
SplitRun<Threshold>::SplitRun(Calculator<Threshold>& calculator, int threads, int haloCells)
    : calc(calculator),
      halo(std::max(1, haloCells)),
      team(std::max(1, std::min(threads, calculator.num / std::max(halo, kSplitLeastCells)))),
      theta(static_cast<std::size_t>(halo)),
      check(static_cast<std::size_t>(halo)),
      nextTheta(static_cast<std::size_t>(halo)) {
  const int n = calc.num;
  const int count = team.Members();
  // Each member steps about as many cells as the next: the two at the ends
  // step a halo on one side only, so they own half a halo more, (n - H) / N
  // + H / 2 cells, the others (n - H) / N. A short column is shared evenly.
  const bool balanced = (n - halo) / count >= kSplitLeastCells;
  const auto boundary = [&](int t) {
    if (t == 0 || t == count) return t == 0 ? 0 : n;
    if (!balanced) return static_cast<int>(static_cast<long long>(n) * t / count);
    return static_cast<int>(static_cast<long long>(n - halo) * t / count) + halo / 2;
  };
  for (int t = 0; t < count; ++t) {
    auto m = std::make_unique<Member>();
    m->index = t;
    m->lo = boundary(t);
    m->hi = boundary(t + 1);
    m->left = std::max(0, m->lo - halo);
    m->right = std::min(n, m->hi + halo);
    const auto width = static_cast<std::size_t>(m->right - m->left);
    m->storage.reset(new double[8 * width]);
    double* block = m->storage.get();
    for (Profiles& g : m->generation) {
      g = {block, block + width, block + 2 * width, block + 3 * width};
      block += 4 * width;
    }
    m->stepFresh.reset(new int[width]);
    m->freshEnds.reserve(static_cast<std::size_t>(halo));
    members.push_back(std::move(m));
  }
  freshEnds.reserve(static_cast<std::size_t>(halo));
}

template <class Threshold>
int SplitRun<Threshold>::Advance(int steps) {
  Calculator<Threshold>& c = calc;
  freshCells.clear();
  freshEnds.clear();
  if (c.finished || steps <= 0) return 0;
  const int most = std::min(steps, halo);
  // Once the run has left the valid range there is nothing more to check.
  if (c.violation) return Again(most, true);

  // The clock, threshold and checks of each step, as Do has them. The
  // thresholds the members computed last time are those of these steps if
  // the run is where that meeting ended.
  const bool thetaKnown = nextReady && nextStart == c.stepsMade;
  if (thetaKnown) theta.swap(nextTheta);
  double made = c.stepsMade;
  int sinceCheck = c.stepsSinceCheck;
  bool finishing = false;
  planned = 0;
  while (planned < most && !finishing) {
    if (!thetaKnown) theta[planned] = c.threshold.At(ClockAt(made, c.dt));
    made = made + 1.0;
    const double time = ClockAt(made, c.dt);
    finishing = made >= c.lastStep;
    const bool checked = ++sinceCheck == kValidityCheckSteps || time <= kWatchedStart || finishing;
    if (checked) sinceCheck = 0;
    check[planned] = checked;
    ++planned;
  }
  base = {c.dt, c.Da / (c.h * c.h), c.Db / (c.h * c.h), c.Dc / (c.h * c.h), c.k1, 0.0, c.k, c.k2, c.outward, c.inward};

  nextStart = made;
  team.Run(Job, this);
  // A member that found something stopped before its share of them.
  nextReady = !finishing;
  for (const auto& m : members) {
    if (m->found) {
      nextReady = false;
      return Again(planned, true);
    }
  }

  for (int step = 0; step < planned; ++step) {
    for (const auto& m : members) {
      const auto from = m->fresh.begin() + (step == 0 ? 0 : m->freshEnds[step - 1]);
      freshCells.insert(freshCells.end(), from, m->fresh.begin() + m->freshEnds[step]);
    }
    freshEnds.push_back(static_cast<int>(freshCells.size()));
  }
  // The log, as Do writes it: each step's lines at the clock before it.
  const double start = c.stepsMade;
  const double startTime = c.time;
  for (int step = 0; step < planned; ++step) {
    for (int e = 0; e < FreshCount(step); ++e) c.LogEvent(FreshCells(step)[e]);
    c.stepsMade = c.stepsMade + 1.0;
    c.time = ClockAt(c.stepsMade, c.dt);
    if (step == planned - 1 && finishing) c.f.Close();
    if (c.f.Failed() && step < planned - 1) {
      nextReady = false;
      c.stepsMade = start;
      c.time = startTime;
      return Again(step + 1, false);
    }
  }
  c.finished = finishing;
  c.stepsSinceCheck = sinceCheck;
  c.freshCount = FreshCount(planned - 1);
  std::copy(FreshCells(planned - 1), FreshCells(planned - 1) + c.freshCount, c.fresh);
  return planned;
}

// The steps made by the calculator itself, from the state the meeting
// started from, until `steps` are made or the run ends.
template <class Threshold>
int SplitRun<Threshold>::Again(int steps, bool stopAtLogFailure) {
  Calculator<Threshold>& c = calc;
  freshCells.clear();
  freshEnds.clear();
  int made = 0;
  while (made < steps) {
    if (made > 0) c.Swap();
    c.Do();
    freshCells.insert(freshCells.end(), c.FreshCells(), c.FreshCells() + c.FreshCount());
    freshEnds.push_back(static_cast<int>(freshCells.size()));
    ++made;
    if (c.finished || c.violation || (stopAtLogFailure && c.f.Failed())) break;
  }
  return made;
}

template <class Threshold>
void SplitRun<Threshold>::Steps(Member& m) {
  const Calculator<Threshold>& c = calc;
  const int n = c.num;
  const int width = m.right - m.left;
  const bool leftEnd = m.left == 0;
  const bool rightEnd = m.right == n;
  const ConstProfiles global{c.a[c.old], c.b[c.old], c.c[c.old], c.p[c.old]};
  detail::CopyCells(m.generation[0], detail::Shifted(global, m.left), width);
  m.fresh.clear();
  m.freshEnds.clear();
  m.found = false;

  // The cells [valid, validEnd) of the generation `now` hold the run's values.
  int valid = 0;
  int validEnd = width;
  int now = 0;
  for (int step = 0; step < planned; ++step) {
    const ConstProfiles old = detail::Reading(m.generation[now]);
    const Profiles neww = m.generation[1 - now];
    const int begin = leftEnd ? 1 : valid + 1;
    const int end = rightEnd ? width - 1 : validEnd - 1;
    StepCoefficients q = base.From(m.left + begin - 1);
    q.theta = theta[step];
    StepEvents events{m.stepFresh.get(), 0};
    c.step(detail::Shifted(old, begin - 1), detail::Shifted(neww, begin - 1), end - begin + 2, q, events);
    if (leftEnd) detail::CopyCell(neww, 0, old, 2);
    if (rightEnd) detail::CopyCell(neww, width - 1, old, width - 3);
    valid = leftEnd ? 0 : valid + 1;
    validEnd = rightEnd ? width : validEnd - 1;
    if (c.holdReservoir) {
      for (int i = valid; i < std::min(validEnd, c.grid.gelStart - m.left); ++i) {
        neww.a[i] = c.OutConc;
        neww.b[i] = 0.0;
        neww.c[i] = 0.0;
        neww.p[i] = 0.0;
      }
    }
    const int freshFrom = static_cast<int>(m.fresh.size());
    for (int e = 0; e < events.count; ++e) {
      const int cell = m.left + begin - 1 + events.cells[e];
      if (cell >= m.lo && cell < m.hi) m.fresh.push_back(cell);
    }
    m.freshEnds.push_back(static_cast<int>(m.fresh.size()));
    if (Outside(m, old, detail::Reading(neww), freshFrom, step)) {
      m.found = true;
      return;
    }
    now = 1 - now;
  }
  const ConstProfiles newest = detail::Reading(m.generation[now]);
  const Profiles into{c.a[c.neww], c.b[c.neww], c.c[c.neww], c.p[c.neww]};
  detail::CopyCells(detail::Shifted(into, m.lo), detail::Shifted(newest, m.lo - m.left), m.hi - m.lo);

  // A share of the next meeting's thresholds, every member's own steps, on
  // the clock as Do keeps it.
  const int count = Threads();
  for (int step = 0; step < halo; ++step) {
    if (step % count == m.index)
      nextTheta[static_cast<std::size_t>(step)] = c.threshold.At(ClockAt(nextStart + step, c.dt));
  }
}

// Whether any of Do's checks of the step finds a value outside the valid
// range among the member's own cells: where exactly, the calculator finds
// when it steps again.
template <class Threshold>
bool SplitRun<Threshold>::Outside(const Member& m, ConstProfiles old, ConstProfiles neww, int freshFrom,
                                  int step) const {
  const Calculator<Threshold>& c = calc;
  // A first precipitate whose new amount is not above zero (see FindNegativeFirstPrecipitate).
  for (auto cell = m.fresh.begin() + freshFrom; cell != m.fresh.end(); ++cell) {
    if (!(neww.p[*cell - m.left] > 0.0)) return true;
  }
  if (!c.amountsStayPositive) {
    const int from = std::max(m.lo, 1);
    const int to = std::min(m.hi, c.num - 1);
    StepCoefficients q = base.From(from - 1);
    q.theta = theta[step];
    if (from < to && FindNegativeAmount(detail::Shifted(old, from - 1 - m.left), to - from + 2, q, 0.0)) return true;
  }
  return check[step] && FindViolation(detail::Shifted(neww, m.lo - m.left), m.hi - m.lo, 0.0);
}

}  // namespace quorvel
