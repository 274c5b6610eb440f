/*
 * Turns the command line of `fit` into a checked command and runs it. The parser only stores
 * texts; once the whole line has passed, FinishFit turns them into options and stops at the first
 * one that fails, so RunFit starts only with a model, keys and measurement that were read. RunFit
 * then hands the options to the fit together with two hooks, one for the progress bar and one for
 * the interrupt flag, and maps the report to an exit code.
 */
#include "tools/batch/fit_command.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <ostream>

#include "tools/batch/console.h"
#include "tools/batch/program.h"
#include "tools/batch/progress.h"
#include "tools/batch/run.h"
#include "tools/run/model_file.h"
#include "tools/run/start_parameters.h"
#include "tools/text/number_text.h"

namespace quorvel::batch {
namespace {

// Both limits fit the narrower types FinishFit casts to, unsigned for the jobs and int for the
// evaluations; a larger limit must still do so.
constexpr unsigned long kMaxJobs = 1024;
constexpr unsigned long kMostEvaluations = 100000;

// The whole text has to be the number: when reading stops before the end, as at a unit typed after
// it, the text is refused. Infinity fails the finite test, and zero and negative values fail the
// last one.
Result<double> PositiveNumber(const std::string& text, const std::string& flag, const char* unit) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  const auto [stop, fault] = ReadDouble(text.data(), end, value);
  if (text.empty() || fault != std::errc() || stop != end || !std::isfinite(value) || !(value > 0.0)) {
    return Fail(flag + ": expected a positive " + unit + ", got '" + text + "'");
  }
  return value;
}

// At most nine digits are taken, so std::stoul cannot overflow and throw, even where unsigned long
// has 32 bits. Signs, blanks and points are no digits and are refused; "0" fails the lower bound,
// and "007" reads as 7.
Result<unsigned long> Whole(const std::string& text, const std::string& flag, unsigned long most) {
  const bool digits = !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
  if (digits && std::stoul(text) >= 1 && std::stoul(text) <= most) return std::stoul(text);
  return Fail(flag + ": expected a whole number from 1 to " + std::to_string(most) + ", got '" + text + "'");
}

}  // namespace

// The options keep references to the fields of `texts`, so it must outlive the parse. All values
// are bound as plain strings, which leaves the complaints about bad numbers to FinishFit.
CLI::App* AddFit(CLI::App& app, FitTexts& texts) {
  CLI::App* sub = app.add_subcommand(
      "fit",
      "Fits constants of the model to an experiment's bands: their values, 95 % intervals and correlations, and the "
      "misfit.");
  sub->add_option("--measured", texts.measured,
                  "the measured bands, a CSV file of position_m and optionally time_s, width_m and position_sd_m")
      ->required()
      ->option_text("FILE.csv");
  sub->add_option("--vary", texts.vary,
                  "the model keys to fit, each with an optional range, KEY[=LOW:HIGH][,KEY...]; a positive key "
                  "without one from a quarter to four times its value")
      ->required()
      ->option_text("KEYS");
  sub->add_option("--model", texts.model, "the model the other constants come from, as a single run's --model reads it")
      ->option_text("FILE.json");
  sub->add_option("--refine", texts.refine, "every run on a grid R times finer: 1, 2, 4 or 8 [1]")->option_text("R");
  sub->add_option("--timelimit", texts.timelimit, "simulated time of every run, s [the model's]")
      ->option_text("NUMBER");
  sub->add_option("--position-sd", texts.positionSd,
                  "the uncertainty of a measured position, m, where the file has no position_sd_m [1e-4]")
      ->option_text("M");
  sub->add_option("--time-sd", texts.timeSd, "the uncertainty of a measured onset, s [3600]")->option_text("S");
  sub->add_option("--max-evaluations", texts.maxEvaluations,
                  "the most runs of the fit's search [500]; the intervals' probes come on top")
      ->option_text("N");
  sub->add_option("--jobs", texts.jobs, "how many runs at a time [1]")->option_text("N");
  sub->add_option("--out", texts.out, "the fit's folder, made if need be; a fit stopped there resumes")
      ->required()
      ->option_text("DIR");
  sub->add_flag("--quiet", texts.quiet, "print no progress and no summary");
  return sub;
}

Result<FitCommand> FinishFit(const FitTexts& texts, const CLI::App& sub) {
  FitCommand command;
  fit::FitOptions& options = command.options;
  command.quiet = texts.quiet;
  // An option can be given and still be empty, which being required does not rule out.
  if (texts.out.empty()) return Fail("--out: expected a folder path, got ''");
  const Result<RunParameters> model =
      GivenModel(texts.model.empty() ? std::nullopt : std::optional<std::string>(texts.model));
  if (!model) return model.Failed();
  // Tells an option left out from one given an empty text: the first becomes nullopt, the second
  // goes on to StartRun as an empty string. The deviations below make no such difference; there an
  // empty text means the default.
  const auto given = [&sub](const char* flag, const std::string& text) {
    return sub.get_option(flag)->count() > 0 ? std::optional<std::string>(text) : std::nullopt;
  };
  StartTexts start;
  start.refine = given("--refine", texts.refine);
  start.timelimit = given("--timelimit", texts.timelimit);
  const Result<StartedRun> started = StartRun(model.Value(), start, kOptionNames);
  if (!started) return started.Failed();
  double positionSd = fit::kDefaultPositionSd;
  if (!texts.positionSd.empty()) {
    const Result<double> read = PositiveNumber(texts.positionSd, "--position-sd", "length in metres");
    if (!read) return read.Failed();
    positionSd = read.Value();
  }
  double timeSd = fit::kDefaultTimeSd;
  if (!texts.timeSd.empty()) {
    const Result<double> read = PositiveNumber(texts.timeSd, "--time-sd", "time in seconds");
    if (!read) return read.Failed();
    timeSd = read.Value();
  }
  // The prepared options replace the whole of command.options, to which `options` refers. The
  // folder, the jobs and the evaluations must therefore be set after this; set earlier, they would
  // be overwritten.
  Result<fit::FitOptions> prepared =
      fit::PrepareFit(started.Value().model, texts.vary, texts.measured, positionSd, timeSd);
  if (!prepared) return prepared.Failed();
  options = std::move(prepared.Value());
  options.out = texts.out;
  // Needs no test for an empty text as the options around it do, since FitTexts starts it at "1".
  const Result<unsigned long> jobs = Whole(texts.jobs, "--jobs", kMaxJobs);
  if (!jobs) return jobs.Failed();
  options.jobs = static_cast<unsigned>(jobs.Value());
  // Without the option, the limit that came with the prepared options stands.
  if (!texts.maxEvaluations.empty()) {
    const Result<unsigned long> most = Whole(texts.maxEvaluations, "--max-evaluations", kMostEvaluations);
    if (!most) return most.Failed();
    options.maxEvaluations = static_cast<int>(most.Value());
  }
  return command;
}

// Being quiet drops the bar and the summary only; warnings, failures and the note on an
// interruption still go to `err`.
int RunFit(const FitCommand& command, std::ostream& out, std::ostream& err) {
  for (const std::string& warning : command.options.measurement.warnings) Complain(err, "warning: " + warning);
  ProgressBar bar(err, !command.quiet && console::ErrorIsTerminal(), static_cast<long>(command.options.maxEvaluations),
                  "runs at most");
  fit::FitHooks hooks;
  // The hook holds the bar by reference, so the bar has to live until Fit returns. The second
  // count is ignored because the bar got its total, the most evaluations, when it was made.
  hooks.progress = [&bar](std::size_t done, std::size_t) { bar.Show(static_cast<long>(done)); };
  hooks.interrupted = [] { return console::Interrupted(); };
  const fit::FitReport report = fit::Fit(command.options, hooks);
  // The bar writes to `err` too, so it is finished before any message follows there.
  bar.Done();
  // Tested before the failure, so a report with both counts as interrupted and returns
  // kInterrupted.
  if (report.interrupted) {
    Complain(err, "interrupted after " + std::to_string(report.evaluations) +
                      " evaluations, each recorded in the fit's evaluations.csv; run the same command again to resume");
    return kInterrupted;
  }
  if (!report.failure.empty()) {
    Complain(err, report.failure);
    // The exit code hangs on the wording of the failure: a text containing "another fit" gives
    // kBadInput, any other kLogFailed. Rewording that message where it is made changes the code
    // returned here.
    return report.failure.find("another fit") != std::string::npos ? kBadInput : kLogFailed;
  }
  if (!command.quiet) out << fit::FitSummary(command.options, report);
  return 0;
}

}  // namespace quorvel::batch
