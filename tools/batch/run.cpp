#include "tools/batch/run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "model/clock.h"
#include "model/elapsed.h"
#include "model/step.h"
#include "tools/analysis/onsets.h"
#include "tools/analysis/precipitate_law.h"
#include "tools/analysis/report.h"
#include "tools/batch/console.h"
#include "tools/batch/program.h"
#include "tools/batch/progress.h"
#include "tools/batch/results.h"
#include "tools/fit/fit.h"
#include "tools/run/log_record.h"
#include "tools/run/model_keys.h"
#include "tools/run/record.h"
#include "tools/run/rules.h"
#include "tools/run/simulate.h"
#include "tools/run/snapshots.h"
#include "tools/text/number_text.h"
#include "tools/text/words.h"

namespace quorvel::batch {
namespace {

using Clock = std::chrono::steady_clock;

// How often the progress bar is redrawn and an interruption looked for while
// a run goes on; its end wakes the waiting at once.
constexpr auto kRefresh = std::chrono::milliseconds(50);

std::string Elapsed(double time) {
  char text[64];
  FormatElapsed(text, sizeof text, time);
  return text;
}

std::string Title(const RunOptions& options, double time) {
  return RunTitle(options.model, ", " + Elapsed(time) + " simulated");
}

// The analysis of the onsets the run has just logged, and the result files.
Result<> WriteResults(const RunOptions& options, ResultFiles& files, const std::vector<analysis::Onset>& onsets,
                      const analysis::ColumnState& snapshot, const analysis::SpaceTime* spaceTime, std::ostream& out) {
  analysis::BandPattern pattern = analysis::GroupBands(onsets, options.grid);
  analysis::AddPrecipitate(pattern, snapshot.p);
  const analysis::Laws laws = analysis::FindLaws(pattern, options.fitFrom);
  if (Result<> written = files.Write(pattern, laws, &snapshot, Title(options, snapshot.time)); !written) {
    return written;
  }
  if (spaceTime != nullptr) {
    if (Result<> written = files.WriteKymograph(*spaceTime, onsets, Title(options, snapshot.time)); !written) {
      return written;
    }
  }
  if (options.results.Analysed() && !options.quiet) {
    out << analysis::Summary(pattern, laws);
    if (files.PrecipitateLaw()) out << analysis::PrecipitateLawSummary(*files.PrecipitateLaw());
  }
  return {};
}

// "\"PATH\"", or the stream the log went to.
std::string WhereLogged(const std::string& log) {
  return log == kStandardStream ? std::string("standard output") : "\"" + log + "\"";
}

ProgressBar RunBar(const RunOptions& options, std::ostream& err) {
  return ProgressBar(err, !options.quiet && console::ErrorIsTerminal(),
                     std::lround(std::ceil(options.model.timelimit / 3600.0)), "h");
}

// What the run's end tells, and its result files; returns the exit code.
int Conclude(const RunOptions& options, ResultFiles& files, const run::Simulated& end,
             const analysis::ColumnState& last, const analysis::SpaceTime* spaceTime, double wall,
             const std::string& snapshots, std::ostream& out, std::ostream& err) {
  const long lines = end.log.lines;
  if (end.invalid) {
    // A refinement beyond the finest there is would be no advice.
    const std::string advice =
        options.model.refine < 8
            ? FinerStepAdvice(*end.invalid,
                              "--refine " + std::to_string(2 * options.model.refine) + ", a step a quarter as long")
            : std::string();
    Complain(err, LeftValidRangeText(*end.invalid, lines, WhereLogged(options.log), advice));
    return kLeftValidRange;
  }
  // A log on a pipe or a terminal that nobody read fails once an interrupt ends its wait.
  if (end.stopped || (end.log.fault != LogFault::None && console::Interrupted())) {
    Complain(err, "interrupted at " + Elapsed(end.time) + " of simulated time; the " + Counted(lines, "line") +
                      " written so far " + (lines == 1 ? "is" : "are") + " in " + WhereLogged(options.log));
    return kInterrupted;
  }
  if (end.log.fault != LogFault::None) {
    const bool finished = end.time >= options.model.timelimit - kWholeStepsTolerance * options.model.timelimit;
    Complain(err, LogFaultText(options.log, end.log) +
                      (finished ? "" : "; the run was stopped at " + Elapsed(end.time) + " of simulated time"));
    return kLogFailed;
  }
  if (!options.quiet) {
    const double steps = std::round(end.time / options.grid.timeStep);
    out << "log lines written: " << lines << " (" << (options.log == kStandardStream ? "standard output" : options.log)
        << ")\n"
        << "simulated time:    " << Elapsed(end.time) << " (" << StepsText(steps, options.grid.timeStep) << " s)\n"
        << "wall time:         " << wall << " s\n"
        << "steps per second:  " << std::lround(steps / wall) << " (" << ChosenStepKernel().name << " step)\n"
        << snapshots;
  }
  if (options.results.Any()) {
    if (Result<> written = WriteResults(options, files, end.onsets, last, spaceTime, out); !written) {
      if (console::Interrupted()) {
        Complain(err, "interrupted; the run is complete in " + WhereLogged(options.log) +
                          ", and the result files not yet complete were not written");
        return kInterrupted;
      }
      Complain(err, written.Error());
      return kLogFailed;
    }
  }
  return 0;
}

// The rows of a space-time picture made from the run alone: about as many as
// the picture has pixel columns, so that it keeps them all.
double KymographEvery(double timelimit, double timeStep) {
  const double rows = static_cast<double>(analysis::kKymographRows - 2);  // beside those at 0 and at the end
  return std::max(timeStep, std::ceil(timelimit / rows / timeStep) * timeStep);
}

// Runs the calculator through the sweep's step loop on a thread of its own,
// which stops at the very step that ends the run, while this one shows the
// progress and passes Ctrl-C on; it wakes as soon as the run has ended.
run::Simulated Follow(const RunOptions& options, run::Observers observers, analysis::ColumnState& last,
                      std::ostream& err) {
  std::atomic<bool> stop{false};
  std::atomic<double> reached{0.0};
  observers.reached = &reached;
  std::mutex endLock;
  std::condition_variable ended;
  bool done = false;
  run::Simulated simulated;
  std::thread runner([&] {
    simulated = run::Simulate(options.model, options.log, stop, &last, observers);
    std::lock_guard<std::mutex> lock(endLock);
    done = true;
    ended.notify_one();
  });
  ProgressBar bar = RunBar(options, err);
  for (;;) {
    const double time = reached.load(std::memory_order_relaxed);
    bar.Show(std::lround(time / 3600.0), Elapsed(time));
    {
      std::unique_lock<std::mutex> lock(endLock);
      if (ended.wait_for(lock, kRefresh, [&done] { return done; })) break;
    }
    if (console::Interrupted()) stop = true;
  }
  runner.join();
  bar.Show(std::lround(simulated.time / 3600.0), Elapsed(simulated.time));
  bar.Done();
  return simulated;
}

// The records a finished run leaves beside its log: the model's, so that
// `analyse` reads the log on its grid, and its snapshots'; what they are is
// added to `told`. 0, or the exit code of why not.
int RecordRun(const RunOptions& options, const run::Provenance& provenance, const run::Simulated& simulated,
              run::SnapshotFiles* snapshots, std::string& told, std::ostream& err) {
  if (options.log != kStandardStream) {
    if (Result<> recorded = RecordLogModel(options.log, options.model, ProgramAndVersion()); !recorded) {
      Complain(err, recorded.Error());
      return kLogFailed;
    }
    if (!HasBuiltInConstants(options.model)) told += "model record:      " + LogRecordPath(options.log) + "\n";
  }
  if (snapshots != nullptr) {
    if (Result<> committed =
            snapshots->Commit(provenance, options.model, options.snapshotEvery, simulated, options.log);
        !committed) {
      Complain(err, committed.Error());
      return kLogFailed;
    }
    told += "snapshots:         " + std::to_string(snapshots->Rows()) + " rows, every " +
            PlainText(options.snapshotEvery) + " s and at the end (" + options.snapshots + ")\n";
  }
  return 0;
}

// Every run, with or without its state followed over time: the sinks of the
// snapshot files and of the space-time picture take the column exactly at
// every --snapshot-every (or the picture's own interval), at its start and
// at its end.
int RunConsole(const RunOptions& options, std::ostream& out, std::ostream& err) {
  ResultFiles files(options.results, options.model);
  if (Result<> opened = files.Open(); !opened) {
    Complain(err, opened.Error());
    return kLogFailed;
  }
  run::Observers observers;
  std::optional<run::SnapshotFiles> snapshots;
  // The precipitate's amount and centre at each snapshot, for its law.
  std::optional<analysis::PrecipitateMoments> moments;
  if (!options.snapshots.empty()) {
    snapshots.emplace(options.snapshots, options.grid);
    if (Result<> opened = snapshots->Open(); !opened) {
      Complain(err, opened.Error());
      return kLogFailed;
    }
    if (!snapshots->Cleaned().empty()) Complain(err, snapshots->Cleaned());
    observers.sinks.push_back(&*snapshots);
    moments.emplace(options.model.geometry);
    observers.sinks.push_back(&*moments);
  }
  std::optional<analysis::SpaceTime> spaceTime;
  std::optional<analysis::SpaceTimeSink> spaceTimeSink;
  if (!options.results.kymograph.empty()) {
    spaceTime.emplace(analysis::kKymographRows, options.grid);
    spaceTimeSink.emplace(*spaceTime, options.results.kymographOf);
    observers.sinks.push_back(&*spaceTimeSink);
  }
  observers.every = snapshots ? options.snapshotEvery : KymographEvery(options.model.timelimit, options.grid.timeStep);
  observers.threads = static_cast<int>(options.threads);
  if (options.kernel != nullptr) ChooseStepKernel(*options.kernel);

  // The measured bands the run is compared with, read before it starts.
  std::optional<fit::Measurement> measured;
  if (!options.measured.empty()) {
    if (const int code = ReadMeasured(options.measured, measured, err); code != 0) return code;
  }
  if (measured) files.Compare(*measured, options.model.timelimit);
  const auto started = Clock::now();
  const run::Provenance provenance = run::ProvenanceNow(ProgramAndVersion(), Version());
  auto last = std::make_unique<analysis::ColumnState>();
  const run::Simulated simulated = Follow(options, observers, *last, err);
  const double wall = std::chrono::duration<double>(Clock::now() - started).count();

  if (!simulated.sinkFault.empty()) {
    Complain(err, simulated.sinkFault + "; the run was stopped at " + Elapsed(simulated.time) + " of simulated time");
    return kLogFailed;
  }
  // Not even the start was taken.
  if (simulated.log.fault == LogFault::Create) {
    if (console::Interrupted()) {
      Complain(err, "interrupted while the log " + WhereLogged(options.log) + " waited for a reader; nothing was run");
      return kInterrupted;
    }
    Complain(err, LogFaultText(options.log, simulated.log));
    return kLogFailed;
  }
  std::string told;
  if (const int code = RecordRun(options, provenance, simulated, snapshots ? &*snapshots : nullptr, told, err);
      code != 0) {
    return code;
  }
  if (moments) files.SetPrecipitateLaw(moments->Law());
  const int code = Conclude(options, files, simulated, *last, spaceTime ? &*spaceTime : nullptr, wall, told, out, err);
  if (code == 0 && measured && !options.quiet) {
    // The bands at their precipitate's centroids in the final state, as the fit takes them.
    analysis::BandPattern pattern = analysis::GroupBands(simulated.onsets, options.grid);
    analysis::AddPrecipitate(pattern, last->p);
    out << MisfitText(options.measured, pattern, *measured, options.model.timelimit);
  }
  return code;
}

}  // namespace

int RunSimulation(const RunOptions& options, std::ostream& out, std::ostream& err) {
  // The snapshot folder's names first: a clash is told by the option's own spelling of its path.
  const std::vector<std::string> snapshotFiles = run::SnapshotFolderPaths(options.snapshots);
  std::vector<NamedFile> outputs;
  for (const std::string& path : snapshotFiles) outputs.push_back({"--snapshots", &path});
  const std::string record = options.log == kStandardStream ? std::string() : LogRecordPath(options.log);
  outputs.insert(outputs.end(), {{"--log", &options.log},
                                 {"the log's model record", &record},
                                 {"--bands", &options.results.bands},
                                 {"--profiles", &options.results.profiles},
                                 {"--figure", &options.results.figure},
                                 {"--laws", &options.results.laws},
                                 {"--kymograph", &options.results.kymograph},
                                 {"--dish", &options.results.dish}});
  if (Result<> apart = CheckApart({{"--model", &options.modelFile}}, outputs); !apart) {
    Complain(err, apart.Error());
    return kBadInput;
  }
  if (Result<> room =
          run::CheckSnapshotSpace(options.snapshots, options.model.timelimit, options.snapshotEvery, 1, options.grid);
      !room) {
    Complain(err, room.Error());
    return kBadInput;
  }
  return RunConsole(options, out, err);
}

}  // namespace quorvel::batch
