#pragma once

#include <optional>
#include <string>

#include "model/result.h"
#include "model/run.h"

namespace quorvel::python {

// The model of quorvel.run's `model`: a model file or a run's record at
// `path` (as the console runner's --model reads it), or the JSON text of a
// dict of model keys; the built-in model without either. Fails in the model
// file reader's words.
Result<RunParameters> ModelOf(const std::optional<std::string>& path, const std::optional<std::string>& json);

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
  std::optional<std::string> snapshotEvery;
};

struct RunOfArguments {
  RunParameters run;
  std::optional<double> snapshotEvery;  // s
};

// The run: the model with the arguments given over its keys, each checked
// as the console runner checks its option (the rule of its value on the
// model's grid), then the keys together (CheckModel). Fails in its words,
// the argument named: "inconc: expected a concentration greater than 0, got '-1.0'".
Result<RunOfArguments> RunOf(RunParameters model, const RunArguments& arguments);

}  // namespace quorvel::python
