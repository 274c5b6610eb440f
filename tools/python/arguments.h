#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/result.h"
#include "model/run.h"

namespace quorvel::python {

// One key of a model as a model file spells it ("inconc", "theta_time.tau_s",
// "threshold"), with a number or, for "threshold" and "reservoir", a word.
struct ModelEntry {
  std::string key;
  std::variant<double, std::string> value;
};

// The model of the entries, each onto the built-in run in turn; fails naming
// the key as SetNumber does, or with "KEY: expected a word" / "expected a
// number" for a value of the other kind.
Result<RunParameters> ModelOf(const std::vector<ModelEntry>& entries);

// The start parameters of quorvel.run, each number as Python writes it
// (repr), so that a message quotes it as the caller sees it; those not
// given are the model's.
struct RunArguments {
  std::optional<std::string> threshold;
  std::optional<std::string> inConc;
  std::optional<std::string> outConc;
  std::optional<std::string> dc;
  std::optional<std::string> timelimit;
  std::optional<std::string> refine;
};

// The run: the model with the arguments given. On the built-in model each
// start parameter obeys the console runner's rule (rules::kInConc and so on)
// and fails in its words, "inconc: expected a concentration greater than 0,
// got '-1.0'"; on any other, its model key's range (SetNumber). Then the keys
// together (CheckModel).
Result<RunParameters> RunOf(RunParameters model, const RunArguments& arguments);

// Seconds between two snapshot rows: a positive multiple of the step of the
// grid the run steps on (rules::kSnapshotEvery's words on the built-in grid).
Result<double> SnapshotInterval(const RunParameters& run, const std::string& every);

}  // namespace quorvel::python
