#include "tools/batch/run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "model/elapsed.h"
#include "threads/dummy.h"
#include "tools/analysis/onsets.h"
#include "tools/analysis/report.h"
#include "tools/batch/console.h"
#include "tools/batch/program.h"
#include "tools/batch/progress.h"
#include "tools/batch/results.h"
#include "tools/batch/words.h"
#include "tools/sweep/record.h"
#include "tools/sweep/simulate.h"
#include "tools/sweep/snapshots.h"

namespace quorvel::batch {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kTick = std::chrono::milliseconds(50);

std::string Elapsed(double time) {
  char text[64];
  FormatElapsed(text, sizeof text, time);
  return text;
}

std::string Title(const RunOptions& options, double time) {
  char text[200];
  std::snprintf(text, sizeof text, "%s threshold, InConc %g, OutConc %g, Dc %g m²/s, %s simulated",
                VariantName(options.threshold), options.inConc, options.outConc, options.dc, Elapsed(time).c_str());
  return text;
}

// The analysis of the log the run has just written, and the result files.
Result<> WriteResults(const RunOptions& options, ResultFiles& files, const ConcData& snapshot,
                      const analysis::SpaceTime* spaceTime, std::ostream& out) {
  const Result<std::vector<analysis::Onset>> onsets = analysis::ReadOnsetLog(options.log);
  if (!onsets) return onsets.Failed();
  const analysis::BandPattern pattern = analysis::GroupBands(onsets.Value());
  const analysis::Laws laws = analysis::FindLaws(pattern, options.fitFrom);
  if (Result<> written = files.Write(pattern, laws, &snapshot, Title(options, snapshot.time)); !written) {
    return written;
  }
  if (spaceTime != nullptr) {
    if (Result<> written = files.WriteKymograph(*spaceTime, onsets.Value(), Title(options, snapshot.time)); !written) {
      return written;
    }
  }
  if (options.results.Analysed() && !options.quiet) out << analysis::Summary(pattern, laws);
  return {};
}

// How a run ended, however it ran.
struct Ending {
  double time = 0.0;  // simulated s reached
  bool finished = false;
  bool interrupted = false;
  std::optional<Violation> violation;
  LogStatus status;  // of the log, closed by now
};

ProgressBar RunBar(const RunOptions& options, std::ostream& err) {
  return ProgressBar(err, !options.quiet && console::ErrorIsTerminal(),
                     std::lround(std::ceil(options.timelimit / 3600.0)), "h");
}

// What the run's end tells, and its result files; returns the exit code.
int Conclude(const RunOptions& options, ResultFiles& files, const Ending& end, const ConcData& last,
             const analysis::SpaceTime* spaceTime, double wall, const std::string& snapshots, std::ostream& out,
             std::ostream& err) {
  if (end.violation) {
    Complain(err, "the run left the model's valid range " + ViolationText(*end.violation) +
                      "; its results are not physical. It was stopped; the " + Counted(end.status.lines, "line") +
                      " written until then " + (end.status.lines == 1 ? "is" : "are") + " in \"" + options.log + "\"");
    return kLeftValidRange;
  }
  if (end.interrupted) {
    Complain(err, "interrupted at " + Elapsed(end.time) + " of simulated time; the " +
                      Counted(end.status.lines, "line") + " written so far " + (end.status.lines == 1 ? "is" : "are") +
                      " in \"" + options.log + "\"");
    return kInterrupted;
  }
  if (end.status.fault != LogFault::None) {
    Complain(err, LogFaultText(options.log, end.status) +
                      (end.finished ? "" : "; the run was stopped at " + Elapsed(end.time) + " of simulated time"));
    return kLogFailed;
  }
  if (!options.quiet) {
    const double steps = std::round(end.time / kTimeStep);
    out << "log lines written: " << end.status.lines << " (" << options.log << ")\n"
        << "simulated time:    " << Elapsed(end.time) << " (" << end.time << " s)\n"
        << "wall time:         " << wall << " s\n"
        << "steps per second:  " << std::lround(steps / wall) << " (" << FastestStepKernel().name << " step)\n"
        << snapshots;
  }
  if (options.results.Any()) {
    if (Result<> written = WriteResults(options, files, last, spaceTime, out); !written) {
      Complain(err, written.Error());
      return kLogFailed;
    }
  }
  return 0;
}

template <class Threshold>
int RunWith(const RunOptions& options, std::ostream& out, std::ostream& err) {
  auto sh = std::make_unique<SharedObject>();
  sh->SetStartParameters(options);

  ResultFiles files(options.results);
  if (Result<> opened = files.Open(); !opened) {
    Complain(err, opened.Error());
    return kLogFailed;
  }

  const auto started = Clock::now();
  auto worker = std::make_unique<DummyThread<Threshold>>(*sh, options.log.c_str());
  if (!worker->Log().Created()) {
    const LogStatus status = worker->Log().Status();  // nothing writes to a log that was not created
    worker.reset();
    Complain(err, LogFaultText(options.log, status));
    return kLogFailed;
  }

  ProgressBar bar = RunBar(options, err);
  Ending end;
  for (;;) {
    std::this_thread::sleep_for(kTick);
    {
      Lock lock(*sh);
      sh->message = SharedObject::kSnapshot;
      end.time = sh->cdata.time;
      end.finished = sh->finished;
      end.violation = sh->violation;
    }
    bar.Show(std::lround(end.time / 3600.0), Elapsed(end.time));
    // What the run logs from here on is no result of the model.
    if (end.violation || end.finished) break;
    // A log that takes no more lines cannot become the run's result.
    if (worker->Log().Failed()) break;
    if (console::Interrupted()) {
      end.interrupted = true;
      break;
    }
  }
  worker->Kill();  // at once if the run has finished
  end.status = worker->Log().Status();
  worker.reset();  // closes the log
  bar.Done();
  const double wall = std::chrono::duration<double>(Clock::now() - started).count();
  // The worker has ended: the record is no longer shared.
  return Conclude(options, files, end, sh->cdata, nullptr, wall, "", out, err);
}

// The rows of a space-time picture made from the run alone: about as many as
// the picture has pixel columns, so that it keeps them all.
double KymographEvery(double timelimit) {
  const double rows = static_cast<double>(analysis::kKymographRows - 2);  // beside those at 0 and at the end
  return std::max(kTimeStep, std::ceil(timelimit / rows / kTimeStep) * kTimeStep);
}

// A run whose state is followed over time, for its snapshot files or its
// space-time picture: the sweep's step loop, which hands the column over
// exactly at every --snapshot-every, runs its calculator on a thread of its
// own while this one shows the progress and catches Ctrl-C. Its ends are
// told as those of the worker's runs.
int RunObserved(const RunOptions& options, std::ostream& out, std::ostream& err) {
  ResultFiles files(options.results);
  if (Result<> opened = files.Open(); !opened) {
    Complain(err, opened.Error());
    return kLogFailed;
  }
  sweep::Observers observers;
  std::optional<sweep::SnapshotFiles> snapshots;
  if (!options.snapshots.empty()) {
    snapshots.emplace(options.snapshots);
    if (Result<> opened = snapshots->Open(); !opened) {
      Complain(err, opened.Error());
      return kLogFailed;
    }
    if (!snapshots->Cleaned().empty()) Complain(err, snapshots->Cleaned());
    observers.sinks.push_back(&*snapshots);
  }
  std::optional<analysis::SpaceTime> spaceTime;
  std::optional<analysis::SpaceTimeSink> spaceTimeSink;
  if (!options.results.kymograph.empty()) {
    spaceTime.emplace();
    spaceTimeSink.emplace(*spaceTime, options.results.kymographOf);
    observers.sinks.push_back(&*spaceTimeSink);
  }
  observers.every = snapshots ? options.snapshotEvery : KymographEvery(options.timelimit);

  const auto started = Clock::now();
  const sweep::Provenance provenance = sweep::ProvenanceNow(ProgramAndVersion(), Version());
  std::atomic<bool> stop{false};
  std::atomic<double> reached{0.0};
  observers.reached = &reached;
  auto last = std::make_unique<ConcData>();
  sweep::Simulated simulated;
  std::atomic<bool> done{false};
  std::thread runner([&] {
    simulated = sweep::Simulate(options, options.log, stop, last.get(), observers);
    done = true;
  });
  ProgressBar bar = RunBar(options, err);
  while (!done) {
    std::this_thread::sleep_for(kTick);
    const double time = reached.load(std::memory_order_relaxed);
    bar.Show(std::lround(time / 3600.0), Elapsed(time));
    if (console::Interrupted()) stop = true;
  }
  runner.join();
  bar.Done();
  const double wall = std::chrono::duration<double>(Clock::now() - started).count();

  if (!simulated.sinkFault.empty()) {
    Complain(err, simulated.sinkFault + "; the run was stopped at " + Elapsed(simulated.time) + " of simulated time");
    return kLogFailed;
  }
  // Not even the start was taken.
  if (simulated.log.fault == LogFault::Create) {
    Complain(err, LogFaultText(options.log, simulated.log));
    return kLogFailed;
  }
  Ending end;
  end.time = simulated.time;
  end.finished = !simulated.stopped && !simulated.invalid && simulated.time >= options.timelimit;
  end.interrupted = simulated.stopped;
  end.violation = simulated.invalid;
  end.status = simulated.log;
  std::string told;
  if (snapshots) {
    if (Result<> committed = snapshots->Commit(provenance, options, options.snapshotEvery, simulated, options.log);
        !committed) {
      Complain(err, committed.Error());
      return kLogFailed;
    }
    told = "snapshots:         " + std::to_string(snapshots->Rows()) + " rows, every " + PlainText(options.snapshotEvery) +
           " s and at the end (" + options.snapshots + ")\n";
  }
  return Conclude(options, files, end, *last, spaceTime ? &*spaceTime : nullptr, wall, told, out, err);
}

}  // namespace

int RunSimulation(const RunOptions& options, std::ostream& out, std::ostream& err) {
  // The snapshot folder's names first: a clash is told by the option's own spelling of its path.
  const std::vector<std::string> snapshotFiles = sweep::SnapshotFolderPaths(options.snapshots);
  std::vector<NamedFile> outputs;
  for (const std::string& path : snapshotFiles) outputs.push_back({"--snapshots", &path});
  outputs.insert(outputs.end(), {{"--log", &options.log},
                                 {"--bands", &options.results.bands},
                                 {"--profiles", &options.results.profiles},
                                 {"--figure", &options.results.figure},
                                 {"--laws", &options.results.laws},
                                 {"--kymograph", &options.results.kymograph}});
  if (Result<> distinct = CheckDistinct(outputs); !distinct) {
    Complain(err, distinct.Error());
    return kBadInput;
  }
  if (Result<> room = sweep::CheckSnapshotSpace(options.snapshots, options.timelimit, options.snapshotEvery); !room) {
    Complain(err, room.Error());
    return kBadInput;
  }
  if (!options.snapshots.empty() || !options.results.kymograph.empty()) return RunObserved(options, out, err);
  return WithThreshold(options.threshold,
                       [&](auto threshold) { return RunWith<decltype(threshold)>(options, out, err); });
}

}  // namespace quorvel::batch
