/*
 * Turns the texts of a run's start parameters into a model, its grid and an optional snapshot
 * interval. StartRun applies one text after another to its own copy of the model and stops at the
 * first failure. The order matters: refinement comes before dc because dc's limit is taken from
 * the grid of the model as it then stands.
 */
#include "tools/run/start_parameters.h"

#include <string>

#include "tools/run/model_keys.h"

namespace quorvel {

// The initialisers are positional, so their order must follow the fields of StartNames; a swap
// would compile and put the wrong name in messages.
const StartNames kOptionNames{"--threshold", "--inconc",    "--outconc",       "--refine",
                              "--dc",        "--timelimit", "--snapshot-every"};
const StartNames kArgumentNames{"threshold", "inconc", "outconc", "refine", "dc", "timelimit", "snapshot_every"};

namespace {

const ValueRule kRefine{"--refine", "1, 2, 4 or 8", 0.0};

}  // namespace

ValueRule StartRule(StartParameter parameter, const RunParameters& model) {
  switch (parameter) {
    case StartParameter::Threshold:
      return rules::kThreshold;
    case StartParameter::InConc:
      return rules::kInConc;
    case StartParameter::OutConc:
      return rules::kOutConc;
    case StartParameter::Refine:
      return kRefine;
    case StartParameter::Dc:
      return DcOnGrid(GridOf(model));
    case StartParameter::Timelimit:
      return OnTimeStep(rules::kTimelimit, model.timeStep);
    case StartParameter::SnapshotEvery:
      return OnTimeStep(rules::kSnapshotEvery, model.timeStep);
  }
  // Reached only by a value outside the enumeration. The switch has no default, so compilers can
  // warn of an unhandled parameter.
  return rules::kThreshold;
}

Result<int> ParseRefinement(std::string_view text) {
  for (const int r : kRefinements) {
    // Compares whole texts, so "4" passes while "04", "+4" and "4.0" fail.
    if (text == std::to_string(r)) return r;
  }
  return Fail(Expected(kRefine, std::string(text)));
}

namespace {

// Reads a number by its rule on the model as it stands, naming the parameter on failure.
Result<> Apply(double& value, StartParameter parameter, const RunParameters& model, const char* name,
               const std::optional<std::string>& text) {
  if (!text) return {};
  const Result<double> read = ReadNumber(StartRule(parameter, model), *text);
  if (!read) return Fail(std::string(name) + ": " + read.Error());
  // Written only after a successful read. In StartRun `value` is often a field of `model` itself,
  // so the rule above still sees the old value.
  value = read.Value();
  return {};
}

}  // namespace

Result<StartedRun> StartRun(RunParameters model, const StartTexts& texts, const StartNames& names) {
  if (texts.threshold) {
    const Result<Variant> threshold = ParseVariant(*texts.threshold);
    if (!threshold) return Fail(std::string(names.threshold) + ": " + Expected(rules::kThreshold, *texts.threshold));
    model.threshold = threshold.Value();
  }
  if (Result<> applied = Apply(model.inConc, StartParameter::InConc, model, names.inConc, texts.inConc); !applied) {
    return applied.Failed();
  }
  if (Result<> applied = Apply(model.outConc, StartParameter::OutConc, model, names.outConc, texts.outConc); !applied) {
    return applied.Failed();
  }
  if (texts.refine) {
    const Result<int> refine = ParseRefinement(*texts.refine);
    if (!refine) return Fail(std::string(names.refine) + ": " + refine.Error());
    model.refine = refine.Value();
  }
  if (Result<> applied = Apply(model.dc, StartParameter::Dc, model, names.dc, texts.dc); !applied) {
    return applied.Failed();
  }
  if (Result<> applied = Apply(model.timelimit, StartParameter::Timelimit, model, names.timelimit, texts.timelimit);
      !applied) {
    return applied.Failed();
  }
  // Taken after the last change to the model, so the run's model and grid agree.
  StartedRun run{model, GridOf(model), std::nullopt};
  if (texts.snapshotEvery) {
    double every = 0.0;
    if (Result<> applied = Apply(every, StartParameter::SnapshotEvery, model, names.snapshotEvery, texts.snapshotEvery);
        !applied) {
      return applied.Failed();
    }
    run.snapshotEvery = every;
  }
  if (Result<> checked = CheckModel(model); !checked) return checked.Failed();
  return run;
}

}  // namespace quorvel
