#include "arguments.h"

#include <cmath>
#include <cstdlib>

#include "tools/sweep/model_keys.h"
#include "tools/sweep/rules.h"

namespace quorvel::python {
namespace {

Result<> SetWord(RunParameters& run, const std::string& key, const std::string& word) {
  if (key == "threshold") {
    const Result<Variant> variant = ParseVariant(word);
    if (!variant) return Fail("threshold: " + variant.Error());
    run.threshold = variant.Value();
    return {};
  }
  if (word == "finite" || word == "constant") {
    run.reservoir = word == "finite" ? Reservoir::Finite : Reservoir::Constant;
    return {};
  }
  return Fail("reservoir: expected 'finite' or 'constant', got '" + word + "'");
}

bool IsWordKey(const std::string& key) { return key == "threshold" || key == "reservoir"; }

// A number as Python's repr writes it, which reads back as the same double.
double Number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// A start parameter given by its argument `name`, the model key `key`.
Result<> SetStart(RunParameters& run, bool builtIn, const char* name, const char* key, const ValueRule& rule,
                  const std::string& text) {
  if (builtIn) {
    const Result<double> read = ReadNumber(rule, text);
    if (!read) return Fail(std::string(name) + ": " + read.Error());
    return SetNumber(run, key, read.Value());
  }
  const Result<> set = SetNumber(run, key, Number(text));
  if (set) return set;
  return Fail(std::string(name) + set.Error().substr(std::string(key).size()));
}

}  // namespace

Result<RunParameters> ModelOf(const std::vector<ModelEntry>& entries) {
  RunParameters run = BuiltInRun();
  for (const ModelEntry& entry : entries) {
    const std::string* word = std::get_if<std::string>(&entry.value);
    if (IsWordKey(entry.key)) {
      if (word == nullptr) return Fail(entry.key + ": expected a word, got a number");
      if (Result<> set = SetWord(run, entry.key, *word); !set) return set.Failed();
      continue;
    }
    if (word != nullptr) {
      if (FindNumberKey(entry.key) == nullptr) return Fail("unknown model key '" + entry.key + "'");
      return Fail(entry.key + ": expected a number, got '" + *word + "'");
    }
    if (Result<> set = SetNumber(run, entry.key, std::get<double>(entry.value)); !set) return set.Failed();
  }
  if (Result<> checked = CheckModel(run); !checked) return checked.Failed();
  return run;
}

Result<RunParameters> RunOf(RunParameters model, const RunArguments& arguments) {
  RunParameters run = model;
  if (arguments.threshold) {
    if (Result<> set = SetWord(run, "threshold", *arguments.threshold); !set) return set.Failed();
  }
  if (arguments.refine) {
    if (Result<> set = SetNumber(run, "refine", Number(*arguments.refine)); !set) return set.Failed();
  }
  const bool builtIn = HasBuiltInConstants(run);
  const struct {
    const char* name;
    const char* key;
    const ValueRule& rule;
    const std::optional<std::string>& value;
  } starts[] = {{"inconc", "inconc", rules::kInConc, arguments.inConc},
                {"outconc", "outconc", rules::kOutConc, arguments.outConc},
                {"dc", "dc", rules::kDc, arguments.dc},
                {"timelimit", "timelimit_s", rules::kTimelimit, arguments.timelimit}};
  for (const auto& start : starts) {
    if (!start.value) continue;
    if (Result<> set = SetStart(run, builtIn, start.name, start.key, start.rule, *start.value); !set) {
      return set.Failed();
    }
  }
  if (Result<> checked = CheckModel(run); !checked) return checked.Failed();
  return run;
}

Result<double> SnapshotInterval(const RunParameters& run, const std::string& text) {
  const ColumnGrid grid = GridOf(run);
  if (HasBuiltInSpacing(grid)) {
    const Result<double> read = ReadNumber(rules::kSnapshotEvery, text);
    if (!read) return Fail("snapshot_every: " + read.Error());
    return read;
  }
  const double every = Number(text);
  const bool fits = std::isfinite(every) && every > 0.0 && every <= kMaxTimelimit;
  if (!fits || std::fmod(every, grid.timeStep) != 0.0) {
    return Fail("snapshot_every: expected a simulated time in seconds, greater than 0, at most " +
                PlainText(kMaxTimelimit) + " and a multiple of the time step " + ExactText(grid.timeStep) +
                " s of the grid the run steps on, got '" + text + "'");
  }
  return every;
}

}  // namespace quorvel::python
