#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "tools/run/snapshots.h"
#include "tools/sweep/grid.h"

namespace quorvel::sweep {

// A run folder holds the run's band-onset log, its bands and, written last,
// its metadata: a folder with run.json is a complete run, any other is redone.
inline constexpr char kBandsName[] = "bands.csv";
inline constexpr char kMetadataName[] = "run.json";
inline constexpr char kSummaryName[] = "summary.csv";
// The sweep folder's grid, written when its first sweep or task begins: a
// sweep of another grid would number other runs into the same folder.
inline constexpr char kGridRecordName[] = "sweep.json";

struct SweepOptions {
  Grid grid;
  std::string out;           // the sweep's folder
  unsigned jobs = 1;         // runs at the same time
  std::size_t runIndex = 0;  // only this run (from 1) and no summary; 0 for every run
  bool quiet = false;
  // mm, as typed: the bands from there on enter each run's fits, instead of the rule
  std::optional<double> fitFromMm;
  // Each run's state over time in RUNFOLDER/snapshots, a row every so many
  // seconds of simulated time.
  bool snapshots = false;
  double snapshotEvery = run::kDefaultSnapshotEvery;

  std::optional<double> FitFrom() const;  // in metres, for the laws
};

// How the caller follows a sweep: `interrupted` is asked every 50 ms,
// `progress` told the number of complete runs of those selected, and
// `settled` called once no run is going on, before the reports.
struct SweepHooks {
  std::function<bool()> interrupted = [] { return false; };
  std::function<void(std::size_t done, std::size_t total)> progress = [](std::size_t, std::size_t) {};
  std::function<void()> settled = [] {};
};

enum class SweepEnd {
  Done,
  Failed,       // a folder or file could not be made or written; the complete runs stand
  Foreign,      // the folder is another grid's or holds runs that are not this grid's; nothing was run
  Interrupted,  // the complete runs stand, the others are removed
};

// What a sweep did, for its front end to tell.
struct SweepReport {
  SweepEnd end = SweepEnd::Done;
  std::string message;       // what went wrong, when it Failed or found a Foreign folder
  std::size_t total = 0;     // runs of the grid
  std::size_t selected = 0;  // runs this sweep was to make complete: all, or the one of runIndex
  std::size_t complete = 0;  // of those, complete already before it began
  std::size_t runNow = 0;    // of those, completed by it
  std::size_t invalid = 0;   // of the runs summed up (or the one of runIndex), those that left the model's valid range
  unsigned threads = 0;      // runs at a time, 0 when none was to run
  double wall = 0.0;         // s, of the runs
  std::string runFolder;     // with runIndex: the run's folder
  std::string summary;       // without: the summary file it wrote
  // and the Matalon–Packter law's CSV file (beside its figures), when a group
  // of runs qualified for it, with the number of those groups
  std::string matalonPackter;
  std::size_t matalonPackterGroups = 0;
  std::string reportPage;   // without runIndex: the page of the sweep, beside the summary
  std::string convergence;  // and its convergence.csv, when its runs are of more than one refinement
  // Of the points' figures some run measures, those whose grid term is not
  // measured (a grid lacks the figure: its status says why), and all.
  std::size_t gridNotMeasured = 0;
  std::size_t gridFigures = 0;
};

// Runs every run of the grid (or the one selected) that is not complete in
// the sweep's folder, `jobs` at a time, each in a folder of its own, then
// writes the summary of all runs. `program` names the program and its
// version in the metadata, `version` the version alone.
SweepReport RunSweep(const SweepOptions& options, const std::string& program, const std::string& version,
                     const SweepHooks& hooks);

// The command line of the whole sweep, `invocation` being the program to
// call: the grid in exact numbers and every argument quoted for a POSIX
// shell. Run after the runs, it only sums them up.
std::string SweepCommandLine(const std::string& invocation, const SweepOptions& options);

// One command line per run, `invocation` being the program to call: each
// runs exactly that run into its folder, for a scheduler to spread. The
// grid is given in exact numbers and every argument quoted for a POSIX shell.
std::string EmitCommands(const std::string& invocation, const SweepOptions& options);

std::string ShellQuoted(const std::string& text);

}  // namespace quorvel::sweep
