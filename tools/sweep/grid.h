#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/run/rules.h"
#include "tools/run/start_parameters.h"

namespace quorvel::sweep {

// The values one start parameter takes in a sweep, given as
//   START:STOP:COUNT      COUNT values from START to STOP, evenly spaced
//   START:STOP:COUNT:log  the same, spaced evenly on a log scale
//   V1,V2,...             a list
//   V                     one value
// A range's values are the doubles of the decimals one writes for them
// (0.024:0.048:5 holds 0.036, not 0.036000000000000004), its ends exactly
// START and STOP.
// `text` is the same in exact numbers: read again it gives the same values.
struct Axis {
  std::vector<double> values;
  std::string text;
};

inline constexpr std::size_t kMaxAxisValues = 10000;

// Every value is checked with the rule of the flag, as for a single run; a
// failure gives the reason, for the caller to name the flag with.
Result<Axis> ParseAxis(const ValueRule& rule, const std::string& text);
Axis SingleValue(double value);

// "time", "classic" or both, comma-separated.
Result<std::vector<Variant>> ParseThresholds(const std::string& text);

// A constant of the model swept, `--set KEY=GRID`: any number key of the
// model but those with options of their own (inconc, outconc, dc,
// timelimit_s; refine, --refine), each value in the key's range.
struct SetAxis {
  std::string key;
  Axis axis;
};
Result<SetAxis> ParseSetAxis(const std::string& text);

// The refinements of --refine, "1,2,4": each of kRefinements, none twice.
Result<std::vector<int>> ParseRefinements(const std::string& text);

// Every combination of the values; run k (from 1) varies the diffusion
// coefficient fastest, then OutConc, then InConc, then the threshold, then
// each set key in the order given, and the refinement slowest of all, so
// that a study's coarse runs come first. Every run has the constants of
// `model` but those the axes give.
struct Grid {
  RunParameters model;
  std::vector<Variant> thresholds{Variant::Time};
  Axis inConc = SingleValue(BuiltInRun().inConc);
  Axis outConc = SingleValue(BuiltInRun().outConc);
  Axis dc = SingleValue(BuiltInRun().dc);
  double timelimit = BuiltInRun().timelimit;
  // Keys swept over more than one value; a key of one value is the model's.
  std::vector<SetAxis> sets;
  std::vector<int> refinements{1};

  std::size_t Size() const;
  RunParameters Run(std::size_t k) const;

  // The options that give this grid, exact, for a command line: the
  // model's constants that are not the built-in ones as --set KEY=VALUE.
  std::vector<std::string> Arguments() const;
  // The keys the folders name beside the start parameters: the set keys,
  // and "refine" when more than one refinement is swept.
  std::vector<std::string> SweptKeys() const;
};

// Adds the set axis to the grid: one of a single value becomes the model's
// constant; fails for a key set twice.
Result<> AddSetAxis(Grid& grid, SetAxis set);

// Adds `--set KEY=GRID` to the grid: a number key's axis, or
// "reservoir=finite|constant", the reservoir of every run.
Result<> AddSet(Grid& grid, const std::string& text);

// The rule of --dc on the grid's model: at most the coefficient whose
// diffusion number is kMaxDiffusionNumber on its grid, or where a set key
// sweeps the spacing, on each run's own, which CheckRuns applies.
ValueRule DcRule(const Grid& grid);

// The rule of a time every run takes, --timelimit or --snapshot-every: the
// model's, a multiple of its time step, or where a set key sweeps the step,
// a multiple of none, and each run's own applies, which CheckRuns checks.
ValueRule TimeRule(const Grid& grid, StartParameter time);

// Every run of the grid obeys CheckModel; fails naming the first that does
// not, its folder and the key.
Result<> CheckRuns(const Grid& grid);

// Whether two grids give the same runs under the same numbers: the same
// values in the same order on every axis, whatever way they were written
// (0.2:0.3:2 and 0.2,0.3 alike), the same time limit and constants, and
// folders of the same names.
bool SameRuns(const Grid& one, const Grid& other);

// The grid as its options, for a message: "--threshold time --inconc 0.036 ...".
std::string GridText(const Grid& grid);

// The record of a sweep's grid in its folder, a JSON object of the options
// that give it, exact (with the number of runs, for its reader), and the
// grid read back from one; a record it cannot be read from fails with the
// reason.
std::string GridRecordJson(const Grid& grid);
Result<Grid> ParseGridRecord(const std::string& text);

// The folder of run k of `total`: its index, padded so that folders sort in
// run order, and its parameters, e.g. "007-classic-in0.036-out0.34-dc1e-11".
std::string FolderName(std::size_t k, std::size_t total, const RunParameters& run);
// The same of run k of the grid, with the value of each swept key after the
// start parameters: "007-classic-in0.036-out0.34-dc1e-11-nucleation0.02-r2".
std::string FolderName(const Grid& grid, std::size_t k);

}  // namespace quorvel::sweep
