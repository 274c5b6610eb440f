#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/result.h"
#include "model/run.h"

namespace quorvel {

// A number of the model as a model file, a run's record and `sweep --set`
// name it: "inconc", "cells", "theta_time.tau_s" (a key of the theta_time
// object). The three keys whose values are words, "threshold", "reservoir" and "geometry",
// are not among them.
struct ModelKey {
  const char* name;
  const char* accepted;  // "a concentration greater than 0", for messages
  double (*get)(const RunParameters&);
  void (*set)(RunParameters&, double);
  bool whole;           // a whole number
  double lowest;        // the smallest value allowed ...
  bool lowestIncluded;  // ... or only values above it
  double highest;       // inclusive
};

// Every number key, in the order a record writes them.
const std::vector<ModelKey>& NumberKeys();
const ModelKey* FindNumberKey(std::string_view name);

// Every key of a model file: threshold and reservoir, whose values are
// words, then the number keys in their order.
std::vector<std::string> ModelKeyNames();

// "unknown model key 'KEY'", and, where keys among `known` are near enough to
// be what was meant, "; did you mean 'KEY'?" after it.
std::string UnknownModelKey(std::string_view name, const std::vector<std::string>& known = ModelKeyNames());

// The run's values of those keys as "key=value;key=value", each in exact
// numbers; empty for no key.
std::string KeysText(const RunParameters& run, const std::vector<const ModelKey*>& keys);

// Sets a number key within its range; fails with "KEY: expected ..., got
// VALUE", or "unknown model key 'KEY'" for a name that is none.
Result<> SetNumber(RunParameters& run, std::string_view key, double value);

// The checks on the keys together, after each is in its range: the gel and
// the reservoir each hold cells, every diffusion number D·dt/h² on the grid
// the run steps on (refinement applied) is at most MaxDiffusionNumber of its
// geometry, and
// the time limit is a whole number of steps. Fails naming the keys.
// A model file that changes the step but leaves the time limit to the start
// is checked with TimeLimit::AtStart: the front end's time limit, which
// replaces the built-in one, is checked once it is known.
enum class TimeLimit { Now, AtStart };
Result<> CheckModel(const RunParameters& run, TimeLimit timeLimit = TimeLimit::Now);

// Whether the key is one of the start parameters inconc, outconc, dc and
// timelimit_s, which the command line sets with options of their own; the
// others are the model's constants.
bool IsStartParameter(std::string_view key);

// The constants of the run that are not the built-in model's, as a title
// names them: "growth 0.5, time_step_s 0.1, constant reservoir", each in
// exact numbers, but the start parameters, refine and the keys left out
// (those a sweep varies); empty where there is none.
std::string ChangedConstantsText(const RunParameters& run, const std::vector<std::string>& leftOut = {});

// Whether every constant of the model (all but the start parameters
// threshold, inconc, outconc, dc and the time limit) is the built-in one.
bool HasBuiltInConstants(const RunParameters& run);

// The refinements a run can take: the same column on 1, 2, 4 or 8 times as
// many cells, at 1, 8, 64 or 512 times the work.
inline constexpr int kRefinements[] = {1, 2, 4, 8};
// The longest column a run steps on, refinement applied: 8 MB of state.
inline constexpr int kMaxSteppedCells = 131072;

}  // namespace quorvel
