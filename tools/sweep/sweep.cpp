#include "tools/sweep/sweep.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include "tools/analysis/bands.h"
#include "tools/analysis/files.h"
#include "tools/analysis/laws.h"
#include "tools/analysis/onsets.h"
#include "tools/sweep/lock.h"
#include "tools/sweep/record.h"
#include "tools/sweep/simulate.h"

namespace quorvel::sweep {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kTick = std::chrono::milliseconds(50);
constexpr char kProgram[] = "quorvel-batch";

std::string Quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

enum class Found { Nothing, Complete, Foreign };

// What run k's folder holds: a complete run of its parameters, something else
// that can be redone, or a complete run of other parameters, which cannot.
Found Inspect(const fs::path& folder, std::size_t k, const RunParameters& run, std::string& error) {
  const fs::path metadata = folder / kMetadataName;
  std::error_code ignored;
  if (!fs::exists(metadata, ignored)) return Found::Nothing;
  RunRecord record;
  std::string reason;
  // Only a plain file is read, so that a pipe in its place cannot hold the sweep up.
  Result<std::string> text = analysis::ReadWholeFile(metadata.string(), kMaxRecordBytes, analysis::Readable::RegularOnly);
  if (!text) reason = text.Error();
  if (!text || !ParseRecord(text.Value(), record, reason)) {
    error = Quoted(metadata) + " is not a run record (" + reason + "); remove the folder to run it again";
    return Found::Foreign;
  }
  if (record.run != k || !SameParameters(record.parameters, run)) {
    error = Quoted(folder) + " holds a run of other parameters than run " + std::to_string(k) +
            " of this sweep: choose another --out";
    return Found::Foreign;
  }
  return Found::Complete;
}

class Sweep {
 public:
  Sweep(const SweepOptions& options, std::string program) : _options(options), _program(std::move(program)) {}

  SweepEnd Run(const SweepHooks& hooks, std::ostream& out, std::ostream& err);

 private:
  fs::path Folder(std::size_t k) const {
    return fs::path(_options.out) / FolderName(k, _options.grid.Size(), _options.grid.Run(k));
  }
  void Work();
  // True when the run is complete; false when it was stopped or failed.
  bool RunOne(std::size_t k);
  void RecordFailure(std::size_t k, const std::string& reason);
  bool WriteSummary(std::string& error) const;

  const SweepOptions& _options;
  const std::string _program;
  std::vector<std::size_t> _pending;
  std::atomic<std::size_t> _next{0};
  std::atomic<std::size_t> _finished{0};
  std::atomic<bool> _stop{false};
  std::mutex _failureLock;
  std::string _failure;  // the first run's failure, under _failureLock
};

SweepEnd Sweep::Run(const SweepHooks& hooks, std::ostream& out, std::ostream& err) {
  const std::size_t total = _options.grid.Size();
  const std::size_t first = _options.runIndex != 0 ? _options.runIndex : 1;
  const std::size_t last = _options.runIndex != 0 ? _options.runIndex : total;
  const std::size_t selected = last - first + 1;

  std::error_code fault;
  fs::create_directories(_options.out, fault);
  if (fault) {
    err << kProgram << ": cannot create the sweep folder " << Quoted(_options.out) << ": " << fault.message() << "\n";
    return SweepEnd::Failed;
  }
  FolderLock lock;
  if (Result<> taken = _options.runIndex != 0 ? lock.TakeRun(_options.out, _options.runIndex)
                                              : lock.TakeWhole(_options.out);
      !taken) {
    err << kProgram << ": " << taken.Error() << "\n";
    return SweepEnd::Failed;
  }
  std::size_t complete = 0;
  for (std::size_t k = first; k <= last; ++k) {
    std::string error;
    const Found found = Inspect(Folder(k), k, _options.grid.Run(k), error);
    if (found == Found::Foreign) {
      err << kProgram << ": " << error << "\n";
      return SweepEnd::Foreign;
    }
    if (found == Found::Complete) {
      ++complete;
    } else {
      _pending.push_back(k);
    }
  }

  const auto started = Clock::now();
  const std::size_t threads = std::min<std::size_t>(std::max(1u, _options.jobs), _pending.size());
  std::atomic<std::size_t> working{threads};
  std::vector<std::thread> workers;
  for (std::size_t i = 0; i < threads; ++i) {
    workers.emplace_back([this, &working] {
      Work();
      --working;
    });
  }
  bool interrupted = false;
  for (;;) {
    hooks.progress(complete + _finished, selected);
    if (working == 0) break;
    if (!interrupted && hooks.interrupted()) {
      interrupted = true;
      _stop = true;
    }
    std::this_thread::sleep_for(kTick);
  }
  for (std::thread& worker : workers) worker.join();
  hooks.settled();
  const double wall = std::chrono::duration<double>(Clock::now() - started).count();
  const std::size_t done = complete + _finished;

  if (!_failure.empty()) {
    err << kProgram << ": " << _failure << "\n";
    return SweepEnd::Failed;
  }
  if (interrupted && done < selected) {
    err << kProgram << ": interrupted; " << done << " of " << selected << " runs are complete in "
        << Quoted(_options.out) << ", and the same command goes on with the others\n";
    return SweepEnd::Interrupted;
  }
  if (_options.runIndex != 0) {
    if (!_options.quiet) {
      out << "run " << first << " of " << total << (_finished != 0 ? " done: " : " was complete already: ")
          << Folder(first).string() << "\n";
    }
    return SweepEnd::Done;
  }
  std::string error;
  if (!WriteSummary(error)) {
    err << kProgram << ": " << error << "\n";
    return SweepEnd::Failed;
  }
  if (!_options.quiet) {
    out << "runs: " << total << " in " << Quoted(_options.out) << ", " << _finished << " run now, " << complete
        << " complete already\n"
        << "summary: " << (fs::path(_options.out) / kSummaryName).string() << "\n";
    if (threads > 0) out << "wall time: " << wall << " s, " << threads << " runs at a time\n";
  }
  return SweepEnd::Done;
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
  const RunParameters run = _options.grid.Run(k);
  const fs::path folder = Folder(k);
  std::error_code fault;
  fs::remove_all(folder, fault);  // an incomplete run of before
  if (!fault) fs::create_directory(folder, fault);
  if (fault) {
    RecordFailure(k, "cannot create the run folder " + Quoted(folder) + ": " + fault.message());
    return false;
  }
  const fs::path log = folder / kLogFileName;
  const Simulated simulated = Simulate(run, log.string(), _stop);
  if (simulated.stopped) {
    fs::remove_all(folder, fault);
    return false;
  }
  if (simulated.log.fault != LogFault::None) {
    RecordFailure(k, LogFaultText(log.string(), simulated.log));
    return false;
  }

  std::vector<analysis::Onset> onsets;
  std::string error;
  if (!analysis::ReadOnsetLog(log.string(), onsets, error)) {
    RecordFailure(k, error);
    return false;
  }
  const analysis::BandPattern pattern = analysis::GroupBands(onsets);
  const analysis::Laws laws = analysis::FindLaws(pattern);
  if (Result<> written = analysis::WriteAtomically((folder / kBandsName).string(), analysis::BandsCsv(pattern));
      !written) {
    RecordFailure(k, written.Error());
    return false;
  }
  const double wall = std::chrono::duration<double>(Clock::now() - started).count();
  const RunRecord record = MakeRecord(_program, k, run, simulated.time, simulated.log.lines, pattern, laws, wall);
  // Last, once the log and the bands are on the disk: it declares the run complete.
  if (Result<> written = analysis::WriteAtomically((folder / kMetadataName).string(), RecordJson(record)); !written) {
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

bool Sweep::WriteSummary(std::string& error) const {
  std::string csv = SummaryHeader();
  const std::size_t total = _options.grid.Size();
  for (std::size_t k = 1; k <= total; ++k) {
    const fs::path metadata = Folder(k) / kMetadataName;
    RunRecord record;
    std::string reason;
    Result<std::string> text =
        analysis::ReadWholeFile(metadata.string(), kMaxRecordBytes, analysis::Readable::RegularOnly);
    if (!text) reason = text.Error();
    if (!text || !ParseRecord(text.Value(), record, reason)) {
      error = "cannot read " + Quoted(metadata) + " for the summary: " + reason;
      return false;
    }
    csv += SummaryRow(record, Folder(k).filename().string());
  }
  Result<> written = analysis::WriteAtomically((fs::path(_options.out) / kSummaryName).string(), csv);
  if (!written) error = written.Error();
  return written.Ok();
}

}  // namespace

SweepEnd RunSweep(const SweepOptions& options, const std::string& program, const SweepHooks& hooks, std::ostream& out,
                  std::ostream& err) {
  Sweep sweep(options, program);
  return sweep.Run(hooks, out, err);
}

std::string ShellQuoted(const std::string& text) {
  constexpr char kPlain[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./:,=+-@%";
  if (!text.empty() && text.find_first_not_of(kPlain) == std::string::npos) return text;
  std::string quoted = "'";
  for (const char ch : text) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return quoted + "'";
}

std::string EmitCommands(const std::string& invocation, const SweepOptions& options) {
  std::string grid;
  for (const std::string& argument : options.grid.Arguments()) grid += " " + ShellQuoted(argument);
  const std::string prefix = ShellQuoted(invocation) + " sweep" + grid + " --out " + ShellQuoted(options.out);
  std::string commands;
  for (std::size_t k = 1; k <= options.grid.Size(); ++k) {
    commands += prefix + " --run-index " + std::to_string(k) + "\n";
  }
  return commands;
}

}  // namespace quorvel::sweep
