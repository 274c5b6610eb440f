/*
 * Turns optional text arguments into a checked run. ModelOf gives the parameters to start from,
 * and RunOf lays the given arguments over them one by one, returning at the first that fails with
 * a message that names it. An absent argument leaves the model's own value in place.
 */
#include "arguments.h"

#include "tools/sweep/grid.h"
#include "tools/sweep/model_file.h"
#include "tools/sweep/model_keys.h"
#include "tools/sweep/rules.h"

namespace quorvel::python {
namespace {

// The value of an argument by the rule of its option, its failure naming the argument.
Result<double> Read(const char* name, const ValueRule& rule, const std::string& text) {
  const Result<double> read = ReadNumber(rule, text);
  if (!read) return Fail(std::string(name) + ": " + read.Error());
  return read;
}

}  // namespace

Result<RunParameters> ModelOf(const std::optional<std::string>& path, const std::optional<std::string>& json) {
  // The path wins when both are given, and the JSON text is then not looked at.
  if (path) return ReadModelFile(*path, BuiltInRun());
  if (json) return ParseModel(*json, BuiltInRun());
  return BuiltInRun();
}

// In the order of the console runner's: the grid first, whose spacing the
// rules of dc and of the times follow.
Result<RunOfArguments> RunOf(RunParameters model, const RunArguments& arguments) {
  // `model` is a copy, so a failure halfway leaves the caller's parameters unchanged.
  if (arguments.threshold) {
    const Result<Variant> threshold = ParseVariant(*arguments.threshold);
    if (!threshold) return Fail("threshold: " + Expected(rules::kThreshold, *arguments.threshold));
    model.threshold = threshold.Value();
  }
  if (arguments.inConc) {
    const Result<double> read = Read("inconc", rules::kInConc, *arguments.inConc);
    if (!read) return read.Failed();
    model.inConc = read.Value();
  }
  if (arguments.outConc) {
    const Result<double> read = Read("outconc", rules::kOutConc, *arguments.outConc);
    if (!read) return read.Failed();
    model.outConc = read.Value();
  }
  if (arguments.refine) {
    const Result<std::vector<int>> refine = sweep::ParseRefinements(*arguments.refine);
    // The parser takes a list of refinements, but a run has one grid, so a list of two is refused
    // although it parses.
    if (!refine || refine.Value().size() != 1) {
      return Fail("refine: expected 1, 2, 4 or 8, got '" + *arguments.refine + "'");
    }
    model.refine = refine.Value()[0];
  }
  if (arguments.dc) {
    // GridOf reads the refinement set just above; moved before it, this check would hold dc
    // against the model's earlier grid.
    const Result<double> read = Read("dc", DcOnGrid(GridOf(model)), *arguments.dc);
    if (!read) return read.Failed();
    model.dc = read.Value();
  }
  if (arguments.timelimit) {
    const Result<double> read = Read("timelimit", OnTimeStep(rules::kTimelimit, model.timeStep), *arguments.timelimit);
    if (!read) return read.Failed();
    model.timelimit = read.Value();
  }
  RunOfArguments run;
  if (arguments.snapshotEvery) {
    const Result<double> read =
        Read("snapshot_every", OnTimeStep(rules::kSnapshotEvery, model.timeStep), *arguments.snapshotEvery);
    if (!read) return read.Failed();
    run.snapshotEvery = read.Value();
  }
  // The reads above see one value each, while this looks at the model as a whole, including values
  // that no argument replaced.
  if (Result<> checked = CheckModel(model); !checked) return checked.Failed();
  run.run = model;
  return run;
}

}  // namespace quorvel::python
