#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/sweep/rules.h"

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
inline constexpr std::size_t kMaxRuns = 100000;

// Every value is checked with the rule of the flag, as for a single run; a
// failure gives the reason, for the caller to name the flag with.
Result<Axis> ParseAxis(const ValueRule& rule, const std::string& text);
Axis SingleValue(double value);

// "time", "classic" or both, comma-separated.
Result<std::vector<Variant>> ParseThresholds(const std::string& text);

// Every combination of the values; run k (from 1) varies the diffusion
// coefficient fastest, then OutConc, then InConc, then the threshold.
struct Grid {
  std::vector<Variant> thresholds{Variant::Time};
  Axis inConc = SingleValue(BuiltInRun().inConc);
  Axis outConc = SingleValue(BuiltInRun().outConc);
  Axis dc = SingleValue(BuiltInRun().dc);
  double timelimit = BuiltInRun().timelimit;

  std::size_t Size() const;
  RunParameters Run(std::size_t k) const;

  // The options that give this grid, exact, for a command line.
  std::vector<std::string> Arguments() const;
};

// Whether two grids give the same runs under the same numbers: the same
// values in the same order on every axis, whatever way they were written
// (0.2:0.3:2 and 0.2,0.3 alike), and the same time limit.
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

}  // namespace quorvel::sweep
