/*
 * Turns the texts that the command line left behind into finished options, or into an ExitRequest
 * that says what is wrong with them. CheckBetween holds the options against one another, while
 * FinishRun, FinishAnalyse and FinishSweep read the values. A run and a sweep load the model
 * first, because the rules for some values depend on it and on what the other options made of it.
 * The helpers hand back the first refusal they meet, as a text or a failed Result, and the Finish
 * functions pass it through BadInput.
 */
#include "tools/batch/option_checks.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "model/clock.h"
#include "model/split_run.h"
#include "model/step.h"
#include "tools/batch/cores.h"
#include "tools/batch/misread.h"
#include "tools/batch/option_validators.h"
#include "tools/batch/program.h"
#include "tools/run/model_file.h"
#include "tools/run/rules.h"
#include "tools/run/start_parameters.h"
#include "tools/text/number_text.h"

namespace quorvel::batch {
namespace {

// The millimetres of --fit-from, which its validator has passed, in metres.
std::optional<double> FitFromMetres(const std::string& text) {
  // No text leaves the value unset; a text of 5 gives 0.005.
  if (text.empty()) return std::nullopt;
  return ReadFitFrom(text).Value() * 1e-3;
}

// The model of --model, or the built-in one.
Result<RunParameters> ModelOf(const std::string& path) {
  return GivenModel(path.empty() ? std::nullopt : std::optional<std::string>(path));
}

// "-" is a stream only where the log goes to standard output or comes from
// standard input; a result file there would make it a file of that name
// or mix two files in one stream.
std::optional<std::string> CheckStreams(const ResultPaths& results) {
  for (const auto& [flag, path] : {std::pair<const char*, const std::string*>{"--bands", &results.bands},
                                   {"--profiles", &results.profiles},
                                   {"--figure", &results.figure},
                                   {"--laws", &results.laws},
                                   {"--kymograph", &results.kymograph},
                                   {"--dish", &results.dish}}) {
    // The whole path is compared, so ./- passes as the name of a file.
    if (*path == kStandardStream) {
      return std::string(flag) + ": - (standard output) is only for the log of --log; name a file, ./- for one named -";
    }
  }
  return std::nullopt;
}

// The options that say something about another option's output, without it.
std::optional<std::string> CheckNeeds(const CLI::App& command) {
  // An option that the command does not have counts as not given, so the same checks serve
  // commands with different options.
  const auto count = [&command](const char* flag) {
    const CLI::Option* option = command.get_option_no_throw(flag);
    return option != nullptr ? option->count() : 0;
  };
  if (count("--snapshot-every") > 0 && count("--snapshots") == 0) {
    return std::string("--snapshot-every: needs --snapshots, which says that snapshots are written");
  }
  for (const auto& [flag, what] : {std::pair{"--kymograph-of", "what to shade in"},
                                   std::pair{"--kymograph-crop", "what part of the column to show"},
                                   std::pair{"--kymograph-time", "how to draw the time"},
                                   std::pair{"--kymograph-onsets", "whether to mark the onsets"}}) {
    if (count(flag) > 0 && count("--kymograph") == 0) {
      return std::string(flag) + ": needs --kymograph, the picture it says " + what + " in";
    }
  }
  if (count("--dish-of") > 0 && count("--dish") == 0) {
    return std::string("--dish-of: needs --dish, the picture it says what to shade in");
  }
  if (count("--figure-panels") > 0 && count("--figure") == 0) {
    return std::string("--figure-panels: needs --figure, the picture whose panels it chooses");
  }
  for (const char* flag : {"--figure-width", "--figure-height", "--figure-scale"}) {
    // One of the two pictures is enough, since the sizes apply to both.
    if (count(flag) > 0 && count("--figure") == 0 && count("--kymograph") == 0) {
      return std::string(flag) + ": needs --figure or --kymograph, the pictures it sizes";
    }
  }
  // Width and height may come together; the scale excludes either of them.
  if ((count("--figure-width") > 0 || count("--figure-height") > 0) && count("--figure-scale") > 0) {
    return std::string(
        "--figure-scale: give it or --figure-width and --figure-height, not both: either sizes the "
        "pictures");
  }
  return std::nullopt;
}

// What `analyse` reads beside its log, and --measured instead of one.
std::optional<std::string> CheckAnalyseInputs(const AnalyseOptions& analyse, const CLI::App& sub) {
  // The snapshots and the picture drawn from them are accepted only as a pair: this test refuses
  // the picture without its folder, the next one the folder without its picture.
  if (!analyse.results.kymograph.empty() && analyse.snapshots.empty()) {
    return std::string(
        "--kymograph: needs --snapshots DIR, the state over time that a run's --snapshots wrote; "
        "a log alone has only the onsets");
  }
  if (analyse.results.kymograph.empty() && !analyse.snapshots.empty()) {
    return std::string("--snapshots: read only for --kymograph FILE.svg|png, the picture drawn from them");
  }
  const std::vector<analysis::FigurePanel>& panels = analyse.results.figurePanels;
  // Panels that show a state are refused only when --figure-panels was typed; if they merely stand
  // in the options as a default, they pass here.
  if (std::any_of(panels.begin(), panels.end(), analysis::ShowsState) &&
      sub.get_option("--figure-panels")->count() > 0) {
    return std::string(
        "--figure-panels: a log has no final state for profiles or precipitate; analyse draws bands "
        "and spacing");
  }
  // From here on the checks concern --measured alone, so an analysis without it is done.
  if (analyse.measured.empty()) return std::nullopt;
  if (analyse.measured == kStandardStream) {
    return std::string("--measured: - is no file; name a file, ./- for one named -");
  }
  // With a log, the experiment is what the log's run is compared with.
  if (sub.get_option("log")->count() > 0) return std::nullopt;
  // Reached only without a log: measured bands by themselves cannot supply what a picture over
  // time needs.
  if (!analyse.results.kymograph.empty() || !analyse.snapshots.empty()) {
    return std::string("--measured: measured bands have no state over time for --kymograph or --snapshots");
  }
  return std::nullopt;
}

// The number of runs of the grid; none where it would overflow.
std::optional<std::size_t> CountRuns(const sweep::Grid& grid) {
  // One size for each axis of the grid; the --set axes follow, as many as were given.
  std::vector<std::size_t> sizes{grid.thresholds.size(), grid.refinements.size(), grid.inConc.values.size(),
                                 grid.outConc.values.size(), grid.dc.values.size()};
  for (const sweep::SetAxis& set : grid.sets) sizes.push_back(set.axis.values.size());
  std::size_t runs = 1;
  for (const std::size_t size : sizes) {
    // The division tests for overflow before the product is formed, as an unsigned product would
    // wrap silently. An axis without values skips the test, which would divide by zero, and makes
    // the count 0.
    if (size != 0 && runs > std::numeric_limits<std::size_t>::max() / size) return std::nullopt;
    runs *= size;
  }
  return runs;
}

// Each --set key once, on the grid.
Result<> AddSets(const std::vector<std::string>& sets, sweep::Grid& grid) {
  std::vector<std::string> keys;
  for (const std::string& set : sets) {
    // The key is what stands before the first '='; a text without one is taken whole and goes on
    // to AddSet as it is.
    const std::string key = set.substr(0, set.find('='));
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
      return Fail("--set: " + key + " is set twice; set it once");
    }
    keys.push_back(key);
    // A failure here leaves the earlier keys on the grid, so the caller must drop the grid, as
    // FinishSweep does by returning the error.
    if (Result<> added = sweep::AddSet(grid, set); !added) return Fail("--set: " + added.Error());
  }
  return {};
}

// The sweep's axes, the model's values where an option is not given; dc's
// rule and the time limit's follow the grid of the model and the refinements.
Result<> ReadSweepGrid(const SweepTexts& texts, const CLI::App& sub, sweep::Grid& grid) {
  const Result<RunParameters> model = ModelOf(texts.model);
  if (!model) return model.Failed();
  grid.model = model.Value();
  // Value() is taken without a test here and for the concentrations and refinements below, so a
  // text that was given must already have passed its validator. An axis that was not given gets
  // the model's value as its single entry.
  grid.thresholds = Given(sub, "--threshold") ? sweep::ParseThresholds(texts.thresholds).Value()
                                              : std::vector<Variant>{grid.model.threshold};
  grid.inConc = Given(sub, "--inconc") ? sweep::ParseAxis(rules::kInConc, texts.inConc).Value()
                                       : sweep::SingleValue(grid.model.inConc);
  grid.outConc = Given(sub, "--outconc") ? sweep::ParseAxis(rules::kOutConc, texts.outConc).Value()
                                         : sweep::SingleValue(grid.model.outConc);
  if (Result<> added = AddSets(texts.sets, grid); !added) return added;
  grid.refinements =
      Given(sub, "--refine") ? sweep::ParseRefinements(texts.refinements).Value() : std::vector<int>{grid.model.refine};
  if (Given(sub, "--dc")) {
    // DcRule takes the grid as filled so far, so the --set axes and the refinements must stand in
    // it by now. For the same reason the text can fail here for the first time, and the result is
    // tested.
    const Result<sweep::Axis> dc = sweep::ParseAxis(sweep::DcRule(grid), texts.dc);
    if (!dc) return Fail("--dc: " + dc.Error());
    grid.dc = dc.Value();
  } else {
    grid.dc = sweep::SingleValue(grid.model.dc);
  }
  grid.timelimit = grid.model.timelimit;
  if (Given(sub, "--timelimit")) {
    // The rule for the time limit is likewise made from the grid, so this comes after the axes;
    // moved further up, it would judge the text by an unfinished grid.
    const Result<double> timelimit = ReadNumber(sweep::TimeRule(grid, StartParameter::Timelimit), texts.timelimit);
    if (!timelimit) return Fail("--timelimit: " + timelimit.Error());
    grid.timelimit = timelimit.Value();
  }
  return {};
}

// The grid's runs together: not too many, each a valid model, each stepping
// to the snapshots' times.
Result<> CheckSweepRuns(const sweep::SweepOptions& options) {
  const sweep::Grid& grid = options.grid;
  const std::optional<std::size_t> counted = CountRuns(grid);
  // The count comes before anything that goes through the runs, so that a huge grid is refused at
  // once and the loop below has at most kMaxRuns rounds. An overflowing count has no number to
  // print, hence "too many".
  if (!counted || *counted > run::kMaxRuns) {
    return Fail("sweep: the grid has " + (counted ? std::to_string(*counted) : std::string("too many")) +
                " runs, more than the " + std::to_string(run::kMaxRuns) + " a sweep can have");
  }
  if (Result<> checked = sweep::CheckRuns(grid); !checked) return Fail("sweep: " + checked.Error());
  // Without snapshots the interval plays no part, and a mismatch with a time step is no reason to
  // refuse the sweep.
  if (!options.snapshots) return {};
  // Runs are numbered from 1, as in the message. Each is tested by its own time step: an interval
  // of 10 s suits a run that steps 2 s, but not one that steps 3 s.
  for (std::size_t k = 1; k <= *counted; ++k) {
    const double runStep = grid.Run(k).timeStep;
    if (!IsWholeSteps(options.snapshotEvery, runStep)) {
      return Fail("--snapshot-every: " + ShortestText(options.snapshotEvery) + " s is not a multiple of run " +
                  std::to_string(k) + "'s time_step_s " + ShortestText(runStep) + " s");
    }
  }
  return {};
}

// The paths printed for a scheduler, each command on one line.
Result<> CheckEmitted(const SweepCommand& command) {
  const sweep::SweepOptions& options = command.options;
  // A line break in the folder's name would split one printed command into two lines. OneLine
  // keeps the message itself on one line.
  if (command.emitCommands && options.out.find_first_of("\r\n") != std::string::npos) {
    return Fail(
        "--out: a folder path without line breaks, since --emit-commands prints one command per line, "
        "got '" +
        OneLine(options.out) + "'");
  }
  if (command.emitSlurm.empty()) return {};
  if (command.emitSlurm == kStandardStream) {
    return Fail("--emit-slurm: a file for sbatch to read, not - (standard output); ./- for one named -");
  }
  // Both paths are held to the rule of one line for each command; the first that breaks it is
  // named by its flag.
  for (const auto& [flag, path] :
       {std::pair<const char*, const std::string*>{"--out", &options.out}, {"--emit-slurm", &command.emitSlurm}}) {
    if (path->find_first_of("\r\n") != std::string::npos) {
      return Fail(std::string(flag) + ": a path without line breaks, since --emit-slurm writes each command " +
                  "on one line, got '" + OneLine(*path) + "'");
    }
  }
  return {};
}

// How the sweep is run: the jobs, the fits, what is emitted, the run of --run-index.
Result<> ReadSweepRunning(const SweepTexts& texts, SweepCommand& command) {
  sweep::SweepOptions& options = command.options;
  // std::stoul throws on a text that does not start with a number, so the jobs text must hold one
  // even when the option was left out.
  options.jobs = static_cast<unsigned>(std::stoul(texts.jobs));
  // The sweep keeps millimetres, where a run and an analysis store metres through FitFromMetres.
  if (!texts.fitFrom.empty()) options.fitFromMm = ReadFitFrom(texts.fitFrom).Value();
  if (Result<> emitted = CheckEmitted(command); !emitted) return emitted;
  const std::size_t size = options.grid.Size();
  if (!texts.runIndex.empty()) {
    options.runIndex = std::stoul(texts.runIndex);
    // The upper end is known only once the grid is filled: with 12 runs, 12 is accepted and 13
    // refused.
    if (options.runIndex > size) {
      return Fail("--run-index: expected a run of the grid, from 1 to " + std::to_string(size) + ", got '" +
                  texts.runIndex + "'");
    }
  }
  return {};
}

}  // namespace

// The empty text is the request's output, so a refusal leaves standard output untouched; the
// message goes to standard error, where main adds the line break.
ExitRequest BadInput(const std::string& error) { return {kBadInput, "", std::string(kProgram) + ": " + error}; }

// Asks whether the option was parsed, not whether its text is filled, so a default held in the
// text does not count as given. An option that the command lacks is simply not given.
bool Given(const CLI::App& app, const char* flag) {
  const CLI::Option* option = app.get_option_no_throw(flag);
  return option != nullptr && option->count() > 0;
}

std::optional<std::string> CheckBetween(const CLI::App& command, const ResultPaths& results,
                                        const std::vector<const CLI::Option*>& runOnly) {
  if (std::optional<std::string> stream = CheckStreams(results)) return stream;
  // A command with a parent is a subcommand. The options of a single run can still have been
  // parsed before its name, where they would go unheeded, so the first one found is refused by
  // name.
  if (command.get_parent() != nullptr) {
    for (const CLI::Option* option : runOnly) {
      if (option->count() > 0) return ForeignOption(*option, command);
    }
  }
  return CheckNeeds(command);
}

// --threads auto: one per core idle when the run starts, at most one per
// useful share of the column's cells.
unsigned AutoThreads(int cells) { return std::min(IdleCores(), static_cast<unsigned>(UsefulThreads(cells))); }

// The model is read first, then StartRun lays the given start values over it and works out the
// grid; the threads and the snapshot interval are settled last, as they need its result.
CommandLine FinishRun(const RunTexts& texts, RunOptions run, const CLI::App& app) {
  const Result<RunParameters> read = ModelOf(texts.model);
  if (!read) return BadInput(read.Error());
  run.modelFile = texts.model;
  // An option that was not typed is passed as nothing rather than as its default text, so that
  // StartRun can tell the two apart.
  const auto given = [&app](const char* flag, const std::string& text) {
    return Given(app, flag) ? std::optional<std::string>(text) : std::nullopt;
  };
  // The fields are filled by position, so this order must stay that of StartTexts.
  const StartTexts start{given("--threshold", texts.threshold),
                         given("--inconc", texts.inConc),
                         given("--outconc", texts.outConc),
                         given("--refine", texts.refine),
                         given("--dc", texts.dc),
                         given("--timelimit", texts.timelimit),
                         given("--snapshot-every", texts.snapshotEvery)};
  const Result<StartedRun> started = StartRun(read.Value(), start, kOptionNames);
  if (!started) return BadInput(started.Error());
  const RunParameters& model = started.Value().model;
  if (Given(app, "--threads")) {
    // "auto" has to be caught before std::stoul, which would throw on it. The number of cells
    // comes from the started run, so this cannot move above StartRun.
    run.threads = texts.threads == "auto" ? AutoThreads(started.Value().grid.cells)
                                          : static_cast<unsigned>(std::stoul(texts.threads));
  }
  if (Given(app, "--kernel")) run.kernel = StepKernelOf(texts.kernel);
  // An interval that was given replaces the one already in the options. Otherwise that one stays,
  // and it is held against the model's time step only if snapshots are to be written.
  if (started.Value().snapshotEvery) {
    run.snapshotEvery = *started.Value().snapshotEvery;
  } else if (!run.snapshots.empty() && !IsWholeSteps(run.snapshotEvery, model.timeStep)) {
    return BadInput("--snapshots: the rows' " + ShortestText(run.snapshotEvery) +
                    " s are not a multiple of time_step_s " + ShortestText(model.timeStep) +
                    " s; give --snapshot-every");
  }
  run.fitFrom = FitFromMetres(texts.fitFrom);
  run.model = model;
  run.grid = started.Value().grid;
  return run;
}

CommandLine FinishAnalyse(const AnalyseTexts& texts, AnalyseOptions analyse, const CLI::App& sub) {
  // The inputs are checked against one another before the model file is read, so a wrong
  // combination is reported ahead of a fault in that file.
  if (std::optional<std::string> refusal = CheckAnalyseInputs(analyse, sub)) return BadInput(*refusal);
  analyse.fitFrom = FitFromMetres(texts.fitFrom);
  analyse.logGiven = sub.get_option("log")->count() > 0;
  if (Given(sub, "--timelimit")) {
    // The limit belongs to the comparison of a log's run with measured bands, so it needs both of
    // them.
    if (analyse.measured.empty() || !analyse.logGiven) {
      return BadInput("--timelimit: the time limit of the log's run, for its misfit; give it with LOG and --measured");
    }
    // Any time that a run could have: the misfit needs no whole steps of it, and the grid is not known yet.
    ValueRule rule = rules::kTimelimit;
    // The rule is a copy, so dropping the step here leaves the shared rule as it is for runs and
    // sweeps.
    rule.step = 0.0;
    const Result<double> timelimit = ReadNumber(rule, texts.timelimit);
    if (!timelimit) return BadInput("--timelimit: " + timelimit.Error());
    analyse.timelimit = timelimit.Value();
  }
  // Without --model the analysis gets no model here, where a run or a sweep would take the
  // built-in one.
  if (!texts.model.empty()) {
    const Result<RunParameters> model = ModelOf(texts.model);
    if (!model) return BadInput(model.Error());
    analyse.model = model.Value();
    analyse.modelFile = texts.model;
  }
  return analyse;
}

CommandLine FinishSweep(const SweepTexts& texts, SweepCommand command, const CLI::App& sub) {
  // A reference into the command, so what is filled in through it is part of what is returned.
  sweep::SweepOptions& options = command.options;
  if (Result<> read = ReadSweepGrid(texts, sub, options.grid); !read) return BadInput(read.Error());
  command.modelFile = texts.model;
  if (Given(sub, "--snapshot-every")) {
    // The rule is made from the grid, which must be complete by now. Without the option, the
    // interval already in the options stays and is checked with the runs below.
    const Result<double> every =
        ReadNumber(sweep::TimeRule(options.grid, StartParameter::SnapshotEvery), texts.snapshotEvery);
    if (!every) return BadInput("--snapshot-every: " + every.Error());
    options.snapshotEvery = every.Value();
  }
  // The grid is checked as a whole before the run index is held against its size.
  if (Result<> checked = CheckSweepRuns(options); !checked) return BadInput(checked.Error());
  if (Result<> read = ReadSweepRunning(texts, command); !read) return BadInput(read.Error());
  return command;
}

}  // namespace quorvel::batch
