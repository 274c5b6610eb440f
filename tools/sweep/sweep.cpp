#include "tools/sweep/sweep.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "model/step.h"
#include "tools/analysis/bands.h"
#include "tools/analysis/laws.h"
#include "tools/analysis/snapshot_sink.h"
#include "tools/files/files.h"
#include "tools/run/lock.h"
#include "tools/run/record.h"
#include "tools/run/simulate.h"
#include "tools/sweep/convergence.h"
#include "tools/sweep/matalon_packter.h"
#include "tools/sweep/report_page.h"
#include "tools/sweep/summary.h"
#include "tools/text/number_text.h"

namespace quorvel::sweep {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kTick = std::chrono::milliseconds(50);

std::string Quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

// The record in a run folder; only a plain file is read, so that a pipe in
// its place cannot hold the sweep up.
Result<run::RunRecord> ReadRecord(const fs::path& metadata) {
  const Result<std::string> text =
      analysis::ReadWholeFile(metadata.string(), run::kMaxRecordBytes, analysis::Readable::RegularOnly);
  if (!text) return text.Failed();
  return run::ParseRecord(text.Value());
}

// What run k's folder holds: a complete run of its parameters (true),
// something else that can be redone (false), or a complete run of other
// parameters, which cannot (a failure).
Result<bool> Inspect(const fs::path& folder, std::size_t k, const RunParameters& run,
                     const std::optional<double>& fitFrom, const std::optional<double>& snapshotEvery) {
  const fs::path metadata = folder / kMetadataName;
  std::error_code ignored;
  if (!fs::exists(metadata, ignored)) return false;
  const Result<run::RunRecord> record = ReadRecord(metadata);
  if (!record) {
    return Fail(Quoted(metadata) + " is not a run record (" + record.Error() + "); remove the folder to run it again");
  }
  if (record.Value().run != k || !run::SameParameters(record.Value().parameters, run)) {
    return Fail(Quoted(folder) + " holds a run of other parameters than run " + std::to_string(k) +
                " of this sweep: choose another --out");
  }
  // Its laws would stand beside others' fitted over other bands; a run
  // outside the valid range has none.
  if (!record.Value().laws.empty() && record.Value().figures.chosenFitFrom != fitFrom) {
    return Fail(Quoted(folder) + " holds a run whose laws were fitted from another position (--fit-from) than " +
                "this sweep asks: choose another --out");
  }
  if (record.Value().snapshotEvery != snapshotEvery) {
    return Fail(Quoted(folder) + " holds a run with other snapshots (--snapshots, --snapshot-every) than this " +
                "sweep asks: choose another --out");
  }
  return true;
}

// Whether the folder records a grid (true) or, made by an earlier version or
// new, none (false); fails when it records another grid than `grid`, or a
// record that cannot be read.
Result<bool> CheckRecordedGrid(const std::string& out, const Grid& grid) {
  const fs::path path = fs::path(out) / kGridRecordName;
  std::error_code ignored;
  if (!fs::exists(fs::symlink_status(path, ignored))) return false;
  const Result<std::string> text =
      analysis::ReadWholeFile(path.string(), run::kMaxRecordBytes, analysis::Readable::RegularOnly);
  const Result<Grid> recorded = text ? ParseGridRecord(text.Value()) : text.Failed();
  if (!recorded) {
    return Fail(Quoted(path) + " is not the record of a sweep's grid (" + recorded.Error() +
                "): choose another --out, or remove the file if the folder holds only this sweep's runs");
  }
  if (!SameRuns(recorded.Value(), grid)) {
    return Fail("the sweep folder " + Quoted(out) + " is of another grid, " + GridText(recorded.Value()) + " (" +
                kGridRecordName + "), not of this sweep's " + GridText(grid) + ": choose another --out");
  }
  return true;
}

class Sweep {
 public:
  Sweep(const SweepOptions& options, std::string program, std::string version)
      : _options(options), _program(std::move(program)), _version(std::move(version)) {}

  SweepReport Run(const SweepHooks& hooks);

 private:
  fs::path Folder(std::size_t k) const { return fs::path(_options.out) / FolderName(_options.grid, k); }
  // The runs not complete yet, into _pending; fails on a folder of another grid's runs.
  Result<> FindPending(SweepReport& report);
  // Runs _pending on `threads` threads until they are done or interrupted.
  void RunPending(const SweepHooks& hooks, SweepReport& report);
  void Work();
  // True when the run is complete; false when it was stopped or failed.
  bool RunOne(std::size_t k);
  void RecordFailure(std::size_t k, const std::string& reason);
  std::optional<double> SnapshotEvery() const {
    return _options.snapshots ? std::optional<double>(_options.snapshotEvery) : std::nullopt;
  }
  // Counts the runs that left the model's valid range into the report, and
  // names the convergence and Matalon–Packter files there when they are
  // written, and the page.
  Result<> WriteSummary(SweepReport& report) const;
  Result<> WriteMatalonPackter(const std::vector<MatalonPackterGroup>& groups, SweepReport& report) const;
  Result<> WriteConvergence(const std::optional<Convergence>& convergence, SweepReport& report) const;

  const SweepOptions& _options;
  const std::string _program;
  const std::string _version;
  std::vector<std::size_t> _pending;
  std::atomic<std::size_t> _next{0};
  std::atomic<std::size_t> _finished{0};
  std::atomic<bool> _stop{false};
  std::mutex _failureLock;
  std::string _failure;  // the first run's failure, under _failureLock
};

SweepReport Ended(SweepReport report, SweepEnd end, std::string message) {
  report.end = end;
  report.message = std::move(message);
  return report;
}

SweepReport Sweep::Run(const SweepHooks& hooks) {
  SweepReport report;
  report.total = _options.grid.Size();
  report.selected = _options.runIndex != 0 ? 1 : report.total;

  std::error_code fault;
  fs::create_directories(_options.out, fault);
  if (fault) {
    return Ended(report, SweepEnd::Failed,
                 "cannot create the sweep folder " + Quoted(_options.out) + ": " + fault.message());
  }
  run::FolderLock lock;
  if (Result<> taken =
          _options.runIndex != 0 ? lock.TakeRun(_options.out, _options.runIndex) : lock.TakeWhole(_options.out);
      !taken) {
    return Ended(report, SweepEnd::Failed, taken.Error());
  }
  const Result<bool> recorded = CheckRecordedGrid(_options.out, _options.grid);
  if (!recorded) return Ended(report, SweepEnd::Foreign, recorded.Error());
  if (Result<> found = FindPending(report); !found) return Ended(report, SweepEnd::Foreign, found.Error());
  if (_options.snapshots) {
    // Each set as large as the largest column's: exact for a sweep of one
    // grid, an upper bound for one over refinements.
    ColumnGrid largest = kBuiltInGrid;
    for (std::size_t i = 0; i < _pending.size(); ++i) {
      const ColumnGrid grid = GridOf(_options.grid.Run(_pending[i]));
      if (i == 0 || grid.cells > largest.cells) largest = grid;
    }
    if (Result<> room = run::CheckSnapshotSpace(_options.out, _options.grid.timelimit, _options.snapshotEvery,
                                                _pending.size(), largest);
        !room) {
      return Ended(report, SweepEnd::Foreign, room.Error());
    }
  }
  if (!recorded.Value()) {
    const std::string path = (fs::path(_options.out) / kGridRecordName).string();
    if (Result<> written = analysis::WriteAtomically(path, GridRecordJson(_options.grid)); !written) {
      return Ended(report, SweepEnd::Failed, written.Error());
    }
  }

  RunPending(hooks, report);
  if (!_failure.empty()) return Ended(report, SweepEnd::Failed, _failure);
  if (report.end == SweepEnd::Interrupted) return report;
  if (_options.runIndex != 0) {
    report.runFolder = Folder(_options.runIndex).string();
    const Result<run::RunRecord> record = ReadRecord(Folder(_options.runIndex) / kMetadataName);
    if (record && record.Value().valid == false) report.invalid = 1;
    return report;
  }
  if (Result<> written = WriteSummary(report); !written) {
    return Ended(report, SweepEnd::Failed, written.Error());
  }
  report.summary = (fs::path(_options.out) / kSummaryName).string();
  return report;
}

Result<> Sweep::FindPending(SweepReport& report) {
  const std::size_t first = _options.runIndex != 0 ? _options.runIndex : 1;
  const std::size_t last = _options.runIndex != 0 ? _options.runIndex : report.total;
  for (std::size_t k = first; k <= last; ++k) {
    const Result<bool> found = Inspect(Folder(k), k, _options.grid.Run(k), _options.FitFrom(), SnapshotEvery());
    if (!found) return found.Failed();
    if (found.Value()) {
      ++report.complete;
    } else {
      _pending.push_back(k);
    }
  }
  return {};
}

void Sweep::RunPending(const SweepHooks& hooks, SweepReport& report) {
  const auto started = Clock::now();
  report.threads = static_cast<unsigned>(std::min<std::size_t>(std::max(1u, _options.jobs), _pending.size()));
  // The last worker to end wakes this thread at once, so that no tick is
  // added to the sweep's time; the ticks between are for the caller.
  std::mutex workingLock;
  std::condition_variable ended;
  unsigned working = report.threads;
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < report.threads; ++i) {
    workers.emplace_back([this, &workingLock, &ended, &working] {
      Work();
      std::lock_guard<std::mutex> lock(workingLock);
      if (--working == 0) ended.notify_one();
    });
  }
  bool interrupted = false;
  for (;;) {
    hooks.progress(report.complete + _finished, report.selected);
    {
      std::unique_lock<std::mutex> lock(workingLock);
      if (ended.wait_for(lock, kTick, [&working] { return working == 0; })) break;
    }
    if (!interrupted && hooks.interrupted()) {
      interrupted = true;
      _stop = true;
    }
  }
  hooks.progress(report.complete + _finished, report.selected);
  for (std::thread& worker : workers) worker.join();
  hooks.settled();
  report.wall = std::chrono::duration<double>(Clock::now() - started).count();
  report.runNow = _finished;
  // An interruption after the last run is no interruption.
  if (interrupted && report.complete + report.runNow < report.selected) report.end = SweepEnd::Interrupted;
}

void Sweep::Work() {
  for (;;) {
    const std::size_t i = _next++;
    if (i >= _pending.size() || _stop) return;
    if (RunOne(_pending[i])) ++_finished;
  }
}

bool Sweep::RunOne(std::size_t k) {
  const auto started = Clock::now();
  const run::Provenance provenance = run::ProvenanceNow(_program, _version);
  const RunParameters run = _options.grid.Run(k);
  const ColumnGrid grid = GridOf(run);
  const fs::path folder = Folder(k);
  std::error_code fault;
  fs::remove_all(folder, fault);  // an incomplete run of before
  if (!fault) fs::create_directory(folder, fault);
  if (fault) {
    RecordFailure(k, "cannot create the run folder " + Quoted(folder) + ": " + fault.message());
    return false;
  }
  const fs::path log = folder / kLogFileName;
  run::Observers observers;
  std::optional<run::SnapshotFiles> snapshots;
  if (_options.snapshots) {
    snapshots.emplace((folder / run::kSnapshotsName).string(), grid);
    if (Result<> opened = snapshots->Open(); !opened) {
      RecordFailure(k, opened.Error());
      return false;
    }
    observers.sinks.push_back(&*snapshots);
    observers.every = _options.snapshotEvery;
  }
  analysis::ColumnState last;  // the final state, for each band's precipitate
  const run::Simulated simulated = run::Simulate(run, log.string(), _stop, &last, observers);
  if (simulated.stopped) {
    snapshots.reset();
    fs::remove_all(folder, fault);
    return false;
  }
  if (!simulated.sinkFault.empty() || simulated.log.fault != LogFault::None) {
    snapshots.reset();  // its open files go before their folder does
    RecordFailure(k, !simulated.sinkFault.empty() ? simulated.sinkFault : LogFaultText(log.string(), simulated.log));
    return false;
  }
  if (snapshots) {
    if (Result<> committed = snapshots->Commit(provenance, run, _options.snapshotEvery, simulated); !committed) {
      RecordFailure(k, committed.Error());
      return false;
    }
  }

  analysis::BandPattern pattern = analysis::GroupBands(simulated.onsets, grid);
  analysis::AddPrecipitate(pattern, last.p);
  const analysis::Laws laws = analysis::FindLaws(pattern, _options.FitFrom());
  if (Result<> written =
          analysis::WriteAtomically((folder / kBandsName).string(), analysis::BandsCsv(pattern, laws.fit));
      !written) {
    RecordFailure(k, written.Error());
    return false;
  }
  const double wall = std::chrono::duration<double>(Clock::now() - started).count();
  run::RunRecord record =
      run::MakeRecord(provenance, k, run, simulated.time, simulated.log.lines, pattern, laws, simulated.invalid, wall);
  record.snapshotEvery = SnapshotEvery();
  // Last, once the log and the bands are on the disk: it declares the run complete.
  if (Result<> written = analysis::WriteAtomically((folder / kMetadataName).string(), run::RecordJson(record));
      !written) {
    RecordFailure(k, written.Error());
    return false;
  }
  return true;
}

void Sweep::RecordFailure(std::size_t k, const std::string& reason) {
  std::error_code ignored;
  fs::remove_all(Folder(k), ignored);
  std::lock_guard<std::mutex> lock(_failureLock);
  if (_failure.empty()) _failure = "run " + std::to_string(k) + ": " + reason;
  _stop = true;
}

Result<> Sweep::WriteSummary(SweepReport& report) const {
  std::vector<run::RunRecord> records;
  std::vector<std::string> folders;
  const std::size_t total = _options.grid.Size();
  for (std::size_t k = 1; k <= total; ++k) {
    const fs::path metadata = Folder(k) / kMetadataName;
    Result<run::RunRecord> record = ReadRecord(metadata);
    if (!record) return Fail("cannot read " + Quoted(metadata) + " for the summary: " + record.Error());
    folders.push_back(Folder(k).filename().string());
    if (record.Value().valid == false) ++report.invalid;
    records.push_back(std::move(record.Value()));
  }
  // Over refinements, the finest run of each point carries the grid's
  // uncertainty in its laws' uncertainties all told, in every report of them.
  const std::optional<Convergence> convergence =
      HasRefinements(records)
          ? std::optional<Convergence>(StudyConvergence(records, StudyBands(_options.out, records, folders)))
          : std::nullopt;
  const std::vector<run::RunRecord> carried = convergence ? WithGridUncertainty(records, *convergence) : records;
  std::string csv = SummaryHeader();
  for (std::size_t i = 0; i < carried.size(); ++i) csv += SummaryRow(carried[i], folders[i]);
  if (Result<> written = analysis::WriteAtomically((fs::path(_options.out) / kSummaryName).string(), csv); !written) {
    return written;
  }
  if (Result<> written = WriteConvergence(convergence, report); !written) return written;
  const std::vector<MatalonPackterGroup> groups =
      FitMatalonPackter(records, MatalonPackterBands(_options.out, records, folders));
  if (Result<> written = WriteMatalonPackter(groups, report); !written) return written;
  const Result<std::string> page =
      WriteReportPage(_options, {_program, run::UtcDate(std::chrono::system_clock::now())}, carried, folders, groups,
                      convergence ? *convergence : Convergence{});
  if (!page) return page.Failed();
  report.reportPage = page.Value();
  return {};
}

// Like the Matalon–Packter law's file: a sweep of one refinement removes
// that of an earlier sweep into the folder.
Result<> Sweep::WriteConvergence(const std::optional<Convergence>& convergence, SweepReport& report) const {
  const std::string path = (fs::path(_options.out) / kConvergenceName).string();
  if (!convergence) {
    std::error_code fault;
    fs::remove(path, fault);
    if (fault) return Fail("cannot remove " + Quoted(path) + ": " + fault.message());
    return {};
  }
  if (Result<> written = analysis::WriteAtomically(path, ConvergenceCsv(*convergence)); !written) {
    return written;
  }
  report.convergence = path;
  for (const ConvergencePoint& point : convergence->points) {
    for (const FigureOverGrids& over : point.figures) {
      if (std::none_of(over.value.begin(), over.value.end(), [](const auto& v) { return v.has_value(); })) continue;
      ++report.gridFigures;
      if (!over.grid) ++report.gridNotMeasured;
    }
  }
  return {};
}

// The law's file and figures sum up the same runs as the summary: where no
// group of them qualifies, those of an earlier sweep into this folder would
// tell of runs that are no longer summed up, and go.
Result<> Sweep::WriteMatalonPackter(const std::vector<MatalonPackterGroup>& groups, SweepReport& report) const {
  const fs::path stem = fs::path(_options.out) / kMatalonPackterName;
  const std::string csv = stem.string() + ".csv";
  const std::string svg = stem.string() + ".svg";
  const std::string png = stem.string() + ".png";
  if (groups.empty()) {
    for (const std::string& path : {csv, svg, png}) {
      std::error_code fault;
      fs::remove(path, fault);
      if (fault) return Fail("cannot remove " + Quoted(path) + ": " + fault.message());
    }
    return {};
  }
  const std::pair<std::string, std::string> files[] = {
      {csv, MatalonPackterCsv(groups)},
      {svg, MatalonPackterFigure(analysis::FigureFormat::Svg, groups, SweepModelText(_options.grid))},
      {png, MatalonPackterFigure(analysis::FigureFormat::Png, groups, SweepModelText(_options.grid))}};
  for (const auto& [path, content] : files) {
    if (Result<> written = analysis::WriteAtomically(path, content); !written) return written;
  }
  report.matalonPackter = csv;
  report.matalonPackterGroups = groups.size();
  return {};
}

}  // namespace

SweepReport RunSweep(const SweepOptions& options, const std::string& program, const std::string& version,
                     const SweepHooks& hooks) {
  Sweep sweep(options, program, version);
  return sweep.Run(hooks);
}

std::string ShellQuoted(const std::string& text) {
  constexpr char kPlain[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./:,=+-@%";
  if (!text.empty() && text.find_first_not_of(kPlain) == std::string::npos) return text;
  std::string quoted = "'";
  for (const char ch : text) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return quoted + "'";
}

std::optional<double> SweepOptions::FitFrom() const {
  if (!fitFromMm) return std::nullopt;
  return *fitFromMm * 1e-3;
}

std::string SweepCommandLine(const std::string& invocation, const SweepOptions& options) {
  std::string grid;
  for (const std::string& argument : options.grid.Arguments()) grid += " " + ShellQuoted(argument);
  if (options.fitFromMm) grid += " --fit-from " + ShortestText(*options.fitFromMm);
  if (options.snapshots) grid += " --snapshots --snapshot-every " + ShortestText(options.snapshotEvery);
  // A folder whose name begins with '-' is an option to every task unless joined.
  const char* const out = options.out.rfind('-', 0) == 0 ? " --out=" : " --out ";
  return ShellQuoted(invocation) + " sweep" + grid + out + ShellQuoted(options.out);
}

std::string EmitCommands(const std::string& invocation, const SweepOptions& options) {
  const std::string prefix = SweepCommandLine(invocation, options);
  std::string commands;
  for (std::size_t k = 1; k <= options.grid.Size(); ++k) {
    commands += prefix + " --run-index " + std::to_string(k) + "\n";
  }
  return commands;
}

}  // namespace quorvel::sweep
