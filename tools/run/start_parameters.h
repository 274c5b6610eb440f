#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/grid.h"
#include "model/result.h"
#include "model/run.h"
#include "tools/run/rules.h"

namespace quorvel {

// The start parameters a user gives a run, each with the rule of its value.
enum class StartParameter { Threshold, InConc, OutConc, Refine, Dc, Timelimit, SnapshotEvery };

// The rule of a start parameter's value on the grid of `model`: the
// diffusion coefficient at most the one whose diffusion number on the grid
// is kMaxDiffusionNumber, the time limit and the snapshots' interval whole
// multiples of the model's time step. Refine and Threshold have words, not
// numbers: their rules only name what they accept.
ValueRule StartRule(StartParameter parameter, const RunParameters& model);

// One refinement of kRefinements: "1", "2", "4" or "8"; fails with
// "expected 1, 2, 4 or 8, got 'TEXT'".
Result<int> ParseRefinement(std::string_view text);

// The start parameters as a front end took them, each the text the user
// typed (as Python writes a number, for the Python module); absent where
// not given, the model's value then stands.
struct StartTexts {
  std::optional<std::string> threshold;
  std::optional<std::string> inConc;
  std::optional<std::string> outConc;
  std::optional<std::string> refine;
  std::optional<std::string> dc;
  std::optional<std::string> timelimit;
  std::optional<std::string> snapshotEvery;
};

// How a front end names each start parameter in its messages: "--dc" on the
// command line and the page, "dc" in Python.
struct StartNames {
  const char* threshold;
  const char* inConc;
  const char* outConc;
  const char* refine;
  const char* dc;
  const char* timelimit;
  const char* snapshotEvery;
};
extern const StartNames kOptionNames;    // "--threshold", "--inconc", ...
extern const StartNames kArgumentNames;  // "threshold", "inconc", ..., "snapshot_every"

// A run as its start parameters make it: the model, the grid it steps on
// (refinement applied), computed once here and passed along with the run,
// and the interval of its snapshots where one was given.
struct StartedRun {
  RunParameters model;
  ColumnGrid grid;
  std::optional<double> snapshotEvery;  // s
};

// The run of `model` with the texts given applied over its keys, in the
// order of StartParameter (the grid first, whose spacing the rules of dc and
// of the times follow), each read by its StartRule, then the keys together
// (CheckModel). Fails with "NAME: " and the reason for a start parameter,
// with CheckModel's words for the keys together.
Result<StartedRun> StartRun(RunParameters model, const StartTexts& texts, const StartNames& names);

}  // namespace quorvel
