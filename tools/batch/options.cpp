#include "tools/batch/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "model/split_run.h"
#include "model/step.h"
#include "tools/batch/cores.h"
#include "tools/batch/help_format.h"
#include "tools/batch/program.h"
#include "tools/batch/words.h"
#include "tools/figures/figure.h"
#include "tools/run/model_file.h"
#include "tools/run/model_keys.h"
#include "tools/run/start_parameters.h"
#include "tools/text/number_text.h"

namespace quorvel::batch {
namespace {

constexpr unsigned kMaxJobs = 1024;

constexpr char kVersionHelp[] = "print the version, the commit and the build type, and exit";

constexpr char kBandRule[] =
    "Bands: a band is a longest run of neighbouring cells in the log, whatever the order of its lines;\n"
    "its onset is the earliest time in it, its centre midway between its first and last cell, its width\n"
    "the cells' extent. Precipitate that begins at or before the gel surface (the first gel cell or the\n"
    "reservoir, at negative positions) is the initial zone, band 0, and left out of the laws. So are\n"
    "the bands at the front that lie at most 5 cells (0.5 mm) from the one before (spacing at the\n"
    "scale of the grid), unless --fit-from says from where bands enter the fits. The laws take each\n"
    "band n at its centre x_n and onset t_n, by least squares with standard errors, standard errors\n"
    "for correlated residuals, R² and an uncertainty all told (the correlated error and the spread of\n"
    "the law refitted from later bands): the spacing as equal (d of x_n against n) or geometric (1+p\n"
    "from ln x_n against n), whichever misfits less, in metres, and by at most half the mean spacing,\n"
    "else revert (a shrinking spacing), a transition from one law to the other, or irregular; the\n"
    "time law x_n = A sqrt(t_n) + x0 with k of x_n ~ t_n^k, which holds when R² >= 0.99 and k is 1/2\n"
    "within twice its uncertainty; the width law w_n ~ x_n^a\n"
    "over bands wider than one cell. They need at least 4 bands in the fits.";

// The descriptions of the start parameters, with the built-in run's values.
std::string InConcHelp() { return "inner electrolyte in the gel [" + PlainText(BuiltInRun().inConc) + "]"; }
std::string OutConcHelp() { return "outer electrolyte in the reservoir [" + PlainText(BuiltInRun().outConc) + "]"; }
std::string DcHelp() {
  return "diffusion coefficient of the intermediate, m²/s, at most " + PlainText(kMaxDc) + " [" +
         PlainText(BuiltInRun().dc) + "]";
}
std::string TimelimitHelp(const char* whose) {
  const double limit = BuiltInRun().timelimit;
  return std::string("simulated time of ") + whose + ", s, a multiple of the time step (" + PlainText(kTimeStep) +
         " s built in) [" + PlainText(limit) + ", " + PlainText(limit / 86400.0) + " days]";
}

std::string SnapshotEveryHelp() {
  return "simulated time between two snapshots, s, a multiple of the time step (" + PlainText(kTimeStep) +
         " s built in) [" + PlainText(sweep::kDefaultSnapshotEvery) + ", an hour]";
}

constexpr char kModelHelp[] =
    "read the model's constants from this JSON file, each key optional, or from a run's record (run.json, a "
    "--laws file) that holds them under \"model\"; the options given beside it override its keys";

// What a refinement costs, measured on the built-in 7-day run.
constexpr char kRefineCost[] =
    "the work grows as R³, 8, 64 and 512 times that of R = 1 (about 1 s for a built-in 7-day run)";

std::string RefineHelp() {
  return std::string(
             "the same column on a grid R times finer: R times the cells, the time step over R²; 1, 2, 4 "
             "or 8 [1]; ") +
         kRefineCost;
}

constexpr char kSnapshotFormat[] =
    "t.npy holds the times in s, shape (n,), and a.npy, b.npy, c.npy and p.npy the amounts, shape\n"
    "(n, cells), 1800 cells on the built-in grid, little-endian doubles in NumPy's .npy format; x.npy\n"
    "the cells' positions from the gel surface in m, shape (cells,); run.json, written last, the run's\n"
    "parameters, its whole model, the grid and how it ended.";

// Validators only say whether a text is good; what it means is read from the
// texts once the whole command line has passed.
template <class Check>
CLI::Validator Validator(Check check) {
  return CLI::Validator(
      [check](std::string& text) {
        const auto checked = check(text);
        return checked ? std::string() : checked.Error();
      },
      "");
}

CLI::Validator Number(const ValueRule& rule) {
  return Validator([&rule](const std::string& text) { return ReadNumber(rule, text); });
}

CLI::Validator Threshold() {
  return Validator([](const std::string& text) -> Result<Variant> {
    if (Result<Variant> variant = ParseVariant(text)) return variant;
    return Fail(Expected(rules::kThreshold, text));
  });
}

CLI::Validator NonEmpty(std::string accepted) {
  return Validator([accepted](const std::string& text) -> Result<> {
    if (text.empty()) return Fail("expected " + accepted + ", got ''");
    return {};
  });
}

// A position from the gel surface in millimetres, where the bands begin to
// enter the fits.
Result<double> ReadFitFrom(const std::string& text) {
  errno = 0;
  char* end = nullptr;
  const double read = std::strtod(text.c_str(), &end);
  const bool whole = !text.empty() && end == text.c_str() + text.size() && errno != ERANGE;
  if (whole && std::isfinite(read) && read >= 0.0) return read;
  return Fail("expected a position in millimetres from the gel surface, 0 or more, got '" + text + "'");
}

CLI::Validator FitFrom() {
  return Validator([](const std::string& text) { return ReadFitFrom(text); });
}

CLI::Validator FigurePath() {
  return Validator([](const std::string& text) { return analysis::FigureFormatOf(text); });
}

// p or c as the species' number, which CLI11 reads into the enum.
CLI::Validator Species() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        using analysis::KymographSpecies;
        if (text != "p" && text != "c") {
          return "expected p, the precipitate, or c, the intermediate, got '" + text + "'";
        }
        const KymographSpecies species = text == "p" ? KymographSpecies::Precipitate : KymographSpecies::Intermediate;
        text = std::to_string(static_cast<int>(species));
        return "";
      },
      "");
}

Result<unsigned long> ReadWholeNumber(const std::string& text, const char* accepted, unsigned long max) {
  const bool digits = !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
  if (digits && std::stoul(text) >= 1 && std::stoul(text) <= max) return std::stoul(text);
  return Fail(std::string("expected ") + accepted + ", got '" + text + "'");
}

CLI::Validator WholeNumber(const char* accepted, unsigned long max) {
  return Validator([accepted, max](const std::string& text) { return ReadWholeNumber(text, accepted, max); });
}

CLI::Validator GridAxis(const ValueRule& rule) {
  return Validator([&rule](const std::string& text) { return sweep::ParseAxis(rule, text); });
}

CLI::Validator Thresholds() {
  return Validator([](const std::string& text) { return sweep::ParseThresholds(text); });
}

// --fit-from and the result files; returns the options, for a subcommand
// that is given one of the run's to say so.
std::vector<const CLI::Option*> AddResultOptions(CLI::App& app, ResultPaths& results, std::string& fitFrom,
                                                 bool profiles) {
  app.add_option("--bands", results.bands, "write the bands, one row each, to this CSV file")
      ->check(NonEmpty("a file path"))
      ->option_text("FILE.csv");
  if (profiles) {
    app.add_option("--profiles", results.profiles,
                   "write a, b, c, p and the threshold per cell at the end to this CSV file")
        ->check(NonEmpty("a file path"))
        ->option_text("FILE.csv");
  }
  app.add_option("--figure", results.figure,
                 profiles ? "draw the final profiles, the band diagram and the spacing in this SVG or PNG file"
                          : "draw the band diagram and the spacing in this SVG or PNG file")
      ->check(FigurePath())
      ->option_text("FILE.svg|png");
  app.add_option("--kymograph", results.kymograph,
                 profiles ? "draw the run's space-time picture, the position along the column against time shaded by "
                            "p (or c), with the log's band onsets, in this SVG or PNG file"
                          : "draw the space-time picture of the run of --snapshots, the position along the column "
                            "against time shaded by p (or c), with the log's band onsets, in this SVG or PNG file")
      ->check(FigurePath())
      ->option_text("FILE.svg|png");
  app.add_option("--kymograph-of", results.kymographOf,
                 "what the space-time picture shades: p, the precipitate, or c, the intermediate [p]")
      ->transform(Species())
      ->option_text("p|c");
  app.add_option_function<std::string>(
         "--kymograph-crop",
         [&results](const std::string& text) {
           const bool rootTime = results.kymographView.rootTime;
           results.kymographView = analysis::ReadKymographCrop(text).Value();
           results.kymographView.rootTime = rootTime;
         },
         "the part of the column the space-time picture shows: auto, the banded zone and a margin, or FROM:TO in mm "
         "from the gel surface [the dialog's length, or the whole column where anything lies beyond it]")
      ->check(Validator([](const std::string& text) { return analysis::ReadKymographCrop(text); }))
      ->option_text("auto|MM:MM");
  app.add_option_function<std::string>(
         "--kymograph-time",
         [&results](const std::string& text) {
           results.kymographView.rootTime = analysis::ReadKymographTime(text).Value();
         },
         "the space-time picture's time axis: t, the time in hours, or sqrt, its square root in √s, where the onsets "
         "of "
         "bands that keep the time law lie on a straight line [t]")
      ->check(Validator([](const std::string& text) { return analysis::ReadKymographTime(text); }))
      ->option_text("t|sqrt");
  app.add_option("--figure-width", results.figureSize.width,
                 "draw the pictures of --figure and --kymograph this many pixels wide, their marks and text scaled "
                 "alike, for a slide [960]")
      ->check(Validator([](const std::string& text) -> Result<unsigned long> {
        const Result<unsigned long> read = ReadWholeNumber(text, "a width in pixels, 100 to 4000", 4000);
        if (read && read.Value() < 100) return Fail("expected a width in pixels, 100 to 4000, got '" + text + "'");
        return read;
      }))
      ->option_text("PX");
  app.add_option("--figure-scale", results.figureSize.scale,
                 "draw the pictures of --figure and --kymograph this many times their size, 0.25 to 4 [1]")
      ->check(Validator([](const std::string& text) -> Result<double> {
        char* end = nullptr;
        const double read = std::strtod(text.c_str(), &end);
        if (!text.empty() && end == text.c_str() + text.size() && read >= 0.25 && read <= 4.0) return read;
        return Fail("expected a scale from 0.25 to 4, got '" + text + "'");
      }))
      ->option_text("S");
  app.add_option("--laws", results.laws, "write every figure of the laws, with its standard error, to this JSON file")
      ->check(NonEmpty("a file path"))
      ->option_text("FILE.json");
  app.add_option("--fit-from", fitFrom,
                 "the bands whose centre lies this far from the gel surface or further enter the fits, instead "
                 "of those beyond the grid-scale alternation at the front")
      ->check(FitFrom())
      ->option_text("MM");
  std::vector<const CLI::Option*> options;
  for (const char* flag : {"--bands", "--profiles", "--figure", "--laws", "--kymograph", "--kymograph-of",
                           "--kymograph-crop", "--kymograph-time", "--figure-width", "--figure-scale", "--fit-from"}) {
    if (const CLI::Option* option = app.get_option_no_throw(flag)) options.push_back(option);
  }
  return options;
}

// The millimetres of --fit-from, which its validator has passed, in metres.
std::optional<double> FitFromMetres(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return ReadFitFrom(text).Value() * 1e-3;
}

// A single run's start parameters and model as typed, read once the model
// file is.
struct RunTexts {
  std::string threshold;
  std::string inConc;
  std::string outConc;
  std::string dc;
  std::string timelimit;
  std::string model;
  std::string refine;
  std::string threads;
  std::string snapshotEvery;
};

CLI::Validator Refinement() {
  return Validator([](const std::string& text) -> Result<> {
    const Result<int> read = ParseRefinement(text);
    if (!read) return read.Failed();
    return {};
  });
}

constexpr char kThreadsAccepted[] = "a whole number of threads from 1 to 1024, or auto";

CLI::Validator Threads() {
  return Validator([](const std::string& text) -> Result<> {
    if (text == "auto") return {};
    if (const Result<unsigned long> read = ReadWholeNumber(text, kThreadsAccepted, kMaxJobs); !read) {
      return Fail(read.Error());
    }
    return {};
  });
}

std::string ThreadsHelp() {
  return "step the run on N threads, each a part of the column (at most one per " + std::to_string(kSplitHalo) +
         " cells), with the same log and state whatever N; worth it on refined grids; auto: one per core this "
         "process may use (" +
         std::to_string(UsableCores()) + ") [1]";
}

// The step kernels of this build, and the one this processor runs.
std::string StepKernelLine() {
  const StepKernels kernels = AvailableStepKernels();
  std::string line = "Step kernels this processor runs: ";
  for (int k = 0; k < kernels.count; ++k) line += std::string(k == 0 ? "" : ", ") + kernels.list[k].name;
  return line + "; every run steps with the fastest, " + FastestStepKernel().name +
         ", and every kernel stores the same doubles.";
}

// A single run's options, on the program itself; returns them, for a
// subcommand that is given one of them to say so.
std::vector<const CLI::Option*> AddRunOptions(CLI::App& app, RunOptions& run, RunTexts& texts, std::string& fitFrom) {
  std::vector<const CLI::Option*> options;
  options.push_back(
      app.add_option("--threshold", texts.threshold,
                     "nucleation threshold: 'time' lowers it with simulated time, 'classic' keeps it at 0.018 [time]")
          ->check(Threshold())
          ->option_text("time|classic"));
  options.push_back(
      app.add_option("--inconc", texts.inConc, InConcHelp())->check(Number(rules::kInConc))->option_text("NUMBER"));
  options.push_back(
      app.add_option("--outconc", texts.outConc, OutConcHelp())->check(Number(rules::kOutConc))->option_text("NUMBER"));
  // Their rules follow the model's grid: read once the model is.
  options.push_back(app.add_option("--dc", texts.dc, DcHelp())->option_text("NUMBER"));
  options.push_back(app.add_option("--timelimit", texts.timelimit, TimelimitHelp("the run"))->option_text("NUMBER"));
  options.push_back(
      app.add_option("--model", texts.model, kModelHelp)->check(NonEmpty("a file path"))->option_text("FILE.json"));
  options.push_back(app.add_option("--refine", texts.refine, RefineHelp())->check(Refinement())->option_text("R"));
  options.push_back(app.add_option("--threads", texts.threads, ThreadsHelp())->check(Threads())->option_text("N|auto"));
  options.push_back(app.add_option("--log", run.log,
                                   "band-onset log, replaced by the run; - for standard output, and what the run "
                                   "tells at its end then goes to standard error [ccdata_temp_result.txt]")
                        ->check(NonEmpty(rules::kLog.accepted))
                        ->option_text("PATH"));
  options.push_back(app.add_flag("--quiet", run.quiet, "print nothing but errors"));
  for (const CLI::Option* option : AddResultOptions(app, run.results, fitFrom, true)) options.push_back(option);
  options.push_back(app.add_option("--measured", run.measured,
                                   "print the run's misfit to the measured bands of this CSV file, as fit defines it")
                        ->option_text("FILE.csv"));
  options.push_back(app.add_option("--snapshots", run.snapshots,
                                   "write the state of the column from the start, every --snapshot-every and at "
                                   "the end, into this folder, made if need be")
                        ->check(NonEmpty("a folder path"))
                        ->option_text("DIR"));
  options.push_back(
      app.add_option("--snapshot-every", texts.snapshotEvery, SnapshotEveryHelp())->option_text("NUMBER"));
  app.footer(
      std::string("Each line of the log is one cell's first precipitate: its distance from the gel surface in metres\n"
                  "(negative in the reservoir) and the simulated time in seconds, as \"%f %f\" (\"%.9f %.9f\" on any\n"
                  "grid but the built-in 0.1 mm and 2.5 s).\n") +
      kBandRule +
      "\nWith --snapshots DIR the run writes its state from t = 0, every --snapshot-every and at its end:\n" +
      kSnapshotFormat +
      "\nExit codes: 0 done, 1 a file could not be written, 2 bad input, 3 the run left the model's valid range "
      "(negative or non-finite amounts; its results are not physical), 130 interrupted.\n" +
      StepKernelLine());
  return options;
}

CLI::App* AddAnalyse(CLI::App& app, AnalyseOptions& analyse, std::string& fitFrom, std::string& modelPath) {
  CLI::App* sub = app.add_subcommand(
      "analyse", "Reads a band-onset log, of a run of this program or of the dialog programs, and finds its bands.");
  sub->add_option("log", analyse.log, "the log, - for standard input [ccdata_temp_result.txt]")
      ->check(NonEmpty(rules::kLog.accepted))
      ->option_text("LOG");
  AddResultOptions(*sub, analyse.results, fitFrom, false);
  sub->add_option("--snapshots", analyse.snapshots,
                  "the folder of a run's --snapshots, which --kymograph draws the state over time from")
      ->check(NonEmpty("a folder path"))
      ->option_text("DIR");
  sub->add_option("--measured", analyse.measured,
                  "fit the laws to an experiment's bands instead of a log: a CSV file with a header naming "
                  "position_m and time_s (and optionally width_m), one band a row, on no grid")
      ->check(NonEmpty("a file path"))
      ->option_text("FILE.csv");
  sub->add_option("--model", modelPath,
                  "the model of the run that wrote the log, its grid above all: a model file or a run's record "
                  "(run.json), as a run's --model takes it")
      ->check(NonEmpty("a file path"))
      ->option_text("FILE.json");
  sub->add_flag("--quiet", analyse.quiet, "print nothing but errors");
  sub->set_version_flag("--version", VersionLine(), kVersionHelp);
  sub->footer(std::string(kBandRule) + "\nExit codes: 0 done, 1 a file could not be written, 2 bad input.");
  return sub;
}

// The sweep's options as typed, read into a SweepCommand once they have passed.
struct SweepTexts {
  std::string fitFrom;
  std::string thresholds = "time";
  std::string inConc = ShortestText(BuiltInRun().inConc);
  std::string outConc = ShortestText(BuiltInRun().outConc);
  std::string dc = ShortestText(BuiltInRun().dc);
  std::string timelimit = ShortestText(BuiltInRun().timelimit);
  std::string snapshotEvery = ShortestText(sweep::kDefaultSnapshotEvery);
  std::string model;
  std::vector<std::string> sets;
  std::string refinements = "1";
  std::string jobs = std::to_string(UsableCores());
  std::string runIndex;
};

CLI::Validator SetAxis() {
  return Validator([](const std::string& text) {
    sweep::Grid scratch;
    return sweep::AddSet(scratch, text);
  });
}

CLI::Validator Refinements() {
  return Validator([](const std::string& text) { return sweep::ParseRefinements(text); });
}

CLI::App* AddSweep(CLI::App& app, SweepTexts& texts, SweepCommand& command) {
  sweep::SweepOptions& options = command.options;
  CLI::App* sub = app.add_subcommand(
      "sweep", "Runs every combination of start parameters, each run in a folder of its own, and sums them up.");
  sub->add_option("--threshold", texts.thresholds, "'time', 'classic' or both: time,classic [time]")
      ->check(Thresholds())
      ->option_text("LIST");
  const char* const gridText = "START:STOP:COUNT, START:STOP:COUNT:log, V1,V2,... or V";
  sub->add_option("--inconc", texts.inConc, InConcHelp())->check(GridAxis(rules::kInConc))->option_text(gridText);
  sub->add_option("--outconc", texts.outConc, OutConcHelp())->check(GridAxis(rules::kOutConc))->option_text(gridText);
  // Their rules follow the model's grid: read once the model is.
  sub->add_option("--dc", texts.dc, DcHelp())->option_text(gridText);
  sub->add_option("--timelimit", texts.timelimit, TimelimitHelp("every run"))->option_text("NUMBER");
  sub->add_option("--model", texts.model, "the model of every run, as a single run's --model reads it")
      ->check(NonEmpty("a file path"))
      ->option_text("FILE.json");
  sub->add_option("--set", texts.sets,
                  "sweep a constant of the model too, KEY=VALUES in the syntax of --inconc, again for each key: any "
                  "number key of the model file but inconc, outconc, dc, timelimit_s and refine, which have options "
                  "of their own; reservoir=finite|constant sets every run's reservoir")
      ->check(SetAxis())
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->option_text("KEY=VALUES");
  sub->add_option("--refine", texts.refinements,
                  std::string("run every point at each of these refinements, a list of 1, 2, 4 and 8, in the "
                              "order the runs take them, the coarse first [1]; ") +
                      kRefineCost)
      ->check(Refinements())
      ->option_text("LIST");
  sub->add_option("--out", options.out, "the sweep's folder, made if need be")
      ->required()
      ->check(NonEmpty("a folder path"))
      ->option_text("DIR");
  sub->add_option("--jobs", texts.jobs,
                  "how many runs at a time [one per core: " + Counted(std::stoul(texts.jobs), "run") + "]")
      ->check(WholeNumber("a whole number of runs at a time, from 1 to 1024", kMaxJobs))
      ->option_text("N");
  CLI::Option* indexOption =
      sub->add_option("--run-index", texts.runIndex, "only run K of the grid, from 1, and no summary")
          ->check(WholeNumber("a run of the grid, from 1", sweep::kMaxRuns))
          ->option_text("K");
  CLI::Option* commandsOption = sub->add_flag("--emit-commands", command.emitCommands,
                                              "print one command line per run, for a scheduler, and run nothing")
                                    ->excludes(indexOption);
  sub->add_option("--emit-slurm", command.emitSlurm,
                  "write a Slurm job script to this file, an array of one task per run, print the two commands "
                  "that submit it and the summary after it, and run nothing")
      ->check(NonEmpty("a file path"))
      ->option_text("FILE")
      ->excludes(indexOption)
      ->excludes(commandsOption);
  sub->add_option("--fit-from", texts.fitFrom,
                  "in every run, the bands whose centre lies this far from the gel surface or further enter the "
                  "fits, instead of those beyond the grid-scale alternation at the front")
      ->check(FitFrom())
      ->option_text("MM");
  sub->add_flag("--snapshots", options.snapshots,
                "write each run's state of the column over time into its folder, RUNFOLDER/snapshots");
  sub->add_option("--snapshot-every", texts.snapshotEvery, SnapshotEveryHelp())->option_text("NUMBER");
  sub->add_flag("--quiet", options.quiet, "print nothing but errors");
  // Asked for before the options it needs, such as --out.
  sub->set_version_flag("--version", VersionLine(), kVersionHelp);
  sub->footer(
      "Runs are numbered from 1, the diffusion coefficient varying fastest, then OutConc, InConc, the\n"
      "threshold, each --set key in the order given and the refinement slowest. Each run's folder,\n"
      "DIR/<run>-<threshold>-in<InConc>-out<OutConc>-dc<Dc>, followed by each --set key of more than one\n"
      "value and its value (-nucleation0.02) and by -r<R> where --refine lists more than one, holds its log\n"
      "ccdata_temp_result.txt, bands.csv and, written last, run.json: a folder without it is redone when the\n"
      "sweep is run again. DIR/summary.csv has a row per run; DIR/matalon_packter.csv (with its figure in\n"
      ".svg and .png) fits p = F + G b0/a0 where at least three valid geometric runs share threshold, InConc\n"
      "and Dc. DIR/sweep.json records the grid: a sweep of another grid into DIR is refused.\n"
      "With --snapshots each run writes its state over time into RUNFOLDER/snapshots, before its own\n"
      "run.json: " +
      std::string(kSnapshotFormat) +
      "\n"
      "Exit codes: 0 done, 1 a file or folder could not be written, 2 bad input, 130 interrupted.");
  return sub;
}

ExitRequest BadInput(const std::string& error) { return {kBadInput, "", std::string(kProgram) + ": " + error}; }

std::string OneLine(std::string text) {
  for (char& ch : text) {
    if (ch == '\n') ch = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Whether the command line gave the option.
bool Given(const CLI::App& app, const char* flag) {
  const CLI::Option* option = app.get_option_no_throw(flag);
  return option != nullptr && option->count() > 0;
}

// The model of --model, or the built-in one.
Result<RunParameters> ModelOf(const std::string& path) {
  return GivenModel(path.empty() ? std::nullopt : std::optional<std::string>(path));
}

// The number of runs of the grid; none where it would overflow.
std::optional<std::size_t> CountRuns(const sweep::Grid& grid) {
  std::vector<std::size_t> sizes{grid.thresholds.size(), grid.refinements.size(), grid.inConc.values.size(),
                                 grid.outConc.values.size(), grid.dc.values.size()};
  for (const sweep::SetAxis& set : grid.sets) sizes.push_back(set.axis.values.size());
  std::size_t runs = 1;
  for (const std::size_t size : sizes) {
    if (size != 0 && runs > std::numeric_limits<std::size_t>::max() / size) return std::nullopt;
    runs *= size;
  }
  return runs;
}

// The sweep's texts, which the validators have passed, as its grid: the
// model's values where an option is not given.
CommandLine FinishSweep(const SweepTexts& texts, SweepCommand command, const CLI::App& sub) {
  sweep::SweepOptions& options = command.options;
  sweep::Grid& grid = options.grid;
  const Result<RunParameters> model = ModelOf(texts.model);
  if (!model) return BadInput(model.Error());
  grid.model = model.Value();
  grid.thresholds = Given(sub, "--threshold") ? sweep::ParseThresholds(texts.thresholds).Value()
                                              : std::vector<Variant>{grid.model.threshold};
  grid.inConc = Given(sub, "--inconc") ? sweep::ParseAxis(rules::kInConc, texts.inConc).Value()
                                       : sweep::SingleValue(grid.model.inConc);
  grid.outConc = Given(sub, "--outconc") ? sweep::ParseAxis(rules::kOutConc, texts.outConc).Value()
                                         : sweep::SingleValue(grid.model.outConc);
  std::vector<std::string> keys;
  for (const std::string& set : texts.sets) {
    const std::string key = set.substr(0, set.find('='));
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
      return BadInput("--set: " + key + " is set twice; set it once");
    }
    keys.push_back(key);
    if (Result<> added = sweep::AddSet(grid, set); !added) return BadInput("--set: " + added.Error());
  }
  grid.refinements =
      Given(sub, "--refine") ? sweep::ParseRefinements(texts.refinements).Value() : std::vector<int>{grid.model.refine};
  if (Given(sub, "--dc")) {
    const Result<sweep::Axis> dc = sweep::ParseAxis(sweep::DcRule(grid), texts.dc);
    if (!dc) return BadInput("--dc: " + dc.Error());
    grid.dc = dc.Value();
  } else {
    grid.dc = sweep::SingleValue(grid.model.dc);
  }
  grid.timelimit = grid.model.timelimit;
  if (Given(sub, "--timelimit")) {
    const Result<double> timelimit = ReadNumber(sweep::TimeRule(grid, StartParameter::Timelimit), texts.timelimit);
    if (!timelimit) return BadInput("--timelimit: " + timelimit.Error());
    grid.timelimit = timelimit.Value();
  }
  if (Given(sub, "--snapshot-every")) {
    const Result<double> every = ReadNumber(sweep::TimeRule(grid, StartParameter::SnapshotEvery), texts.snapshotEvery);
    if (!every) return BadInput("--snapshot-every: " + every.Error());
    options.snapshotEvery = every.Value();
  }
  const std::optional<std::size_t> counted = CountRuns(grid);
  if (!counted || *counted > sweep::kMaxRuns) {
    return BadInput("sweep: the grid has " + (counted ? std::to_string(*counted) : std::string("too many")) +
                    " runs, more than the " + std::to_string(sweep::kMaxRuns) + " a sweep can have");
  }
  const std::size_t runs = *counted;
  if (Result<> checked = sweep::CheckRuns(grid); !checked) return BadInput("sweep: " + checked.Error());
  if (options.snapshots) {
    for (std::size_t k = 1; k <= runs; ++k) {
      const double runStep = grid.Run(k).timeStep;
      if (std::fmod(options.snapshotEvery, runStep) != 0.0) {
        return BadInput("--snapshot-every: " + ShortestText(options.snapshotEvery) + " s is not a multiple of run " +
                        std::to_string(k) + "'s time_step_s " + ShortestText(runStep) + " s");
      }
    }
  }
  options.jobs = static_cast<unsigned>(std::stoul(texts.jobs));
  if (!texts.fitFrom.empty()) options.fitFromMm = ReadFitFrom(texts.fitFrom).Value();
  if (command.emitCommands && options.out.find_first_of("\r\n") != std::string::npos) {
    return BadInput(
        "--out: a folder path without line breaks, since --emit-commands prints one command per line, "
        "got '" +
        OneLine(options.out) + "'");
  }
  if (!command.emitSlurm.empty()) {
    if (command.emitSlurm == kStandardStream) {
      return BadInput("--emit-slurm: a file for sbatch to read, not - (standard output); ./- for one named -");
    }
    for (const auto& [flag, path] :
         {std::pair<const char*, const std::string*>{"--out", &options.out}, {"--emit-slurm", &command.emitSlurm}}) {
      if (path->find_first_of("\r\n") != std::string::npos) {
        return BadInput(std::string(flag) + ": a path without line breaks, since --emit-slurm writes each command " +
                        "on one line, got '" + OneLine(*path) + "'");
      }
    }
  }
  const std::size_t size = options.grid.Size();
  if (!texts.runIndex.empty()) {
    options.runIndex = std::stoul(texts.runIndex);
    if (options.runIndex > size) {
      return BadInput("--run-index: expected a run of the grid, from 1 to " + std::to_string(size) + ", got '" +
                      texts.runIndex + "'");
    }
  }
  return command;
}

// The single run's texts, which the validators have passed, on its model:
// the options given override the model file's keys.
CommandLine FinishRun(const RunTexts& texts, RunOptions run, const CLI::App& app) {
  const Result<RunParameters> read = ModelOf(texts.model);
  if (!read) return BadInput(read.Error());
  if (Given(app, "--threads")) {
    run.threads = texts.threads == "auto" ? UsableCores() : static_cast<unsigned>(std::stoul(texts.threads));
  }
  const auto given = [&app](const char* flag, const std::string& text) {
    return Given(app, flag) ? std::optional<std::string>(text) : std::nullopt;
  };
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
  if (started.Value().snapshotEvery) {
    run.snapshotEvery = *started.Value().snapshotEvery;
  } else if (!run.snapshots.empty() && std::fmod(run.snapshotEvery, model.timeStep) != 0.0) {
    return BadInput("--snapshots: the rows' " + ShortestText(run.snapshotEvery) +
                    " s are not a multiple of time_step_s " + ShortestText(model.timeStep) +
                    " s; give --snapshot-every");
  }
  static_cast<RunParameters&>(run) = model;
  run.results.model = model;
  return run;
}

const CLI::Option* FindOption(const CLI::App& app, const std::string& flag) {
  if (const CLI::Option* option = app.get_option_no_throw(flag)) return option;
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    if (const CLI::Option* option = sub->get_option_no_throw(flag)) return option;
  }
  return nullptr;
}

std::string ForeignOption(const CLI::Option& option, const CLI::App& sub) {
  return option.get_name() + ": an option of a single run, not of '" + sub.get_name() +
         "'; its options are listed by " + kProgram + " " + sub.get_name() + " --help";
}

// A token typed where an option's name would go; "-1" is a number.
bool IsOptionName(const std::string& token) {
  return token.size() > 1 && token[0] == '-' && std::isdigit(static_cast<unsigned char>(token[1])) == 0 &&
         token[1] != '.';
}

// An option's name as typed without its dashes and any "=value".
std::string Undashed(const std::string& typed) {
  const std::string name = typed.substr(0, typed.find('='));
  return name.substr(std::min(name.find_first_not_of('-'), name.size()));
}

// The options of `command` whose names are nearest to what was typed:
// -threshold and --threshhold=time both mean --threshold.
std::vector<std::string> NearestOptions(const CLI::App& command, const std::string& typed) {
  std::vector<std::string> names;
  for (const CLI::Option* option : command.get_options()) {
    for (const std::string& longName : option->get_lnames()) names.push_back(longName);
  }
  std::vector<std::string> nearest = Nearest(Undashed(typed), names);
  for (std::string& option : nearest) option = "--" + option;
  return nearest;
}

// What was left over, and where to look instead: a single run's option given
// to a subcommand is named as such, a misspelt subcommand or option with what
// it is nearest to, and anything else in the order typed.
std::string Unexpected(const CLI::App& app, const std::vector<const CLI::Option*>& runOnly) {
  const std::vector<CLI::App*> parsed = app.get_subcommands();
  const CLI::App& used = parsed.empty() ? app : *parsed[0];
  const std::string command = parsed.empty() ? std::string(kProgram) : std::string(kProgram) + " " + used.get_name();
  const std::string listed = "options are listed by " + command + " --help";
  const std::vector<std::string> extras = app.remaining(true);
  if (!parsed.empty()) {
    for (const std::string& extra : extras) {
      for (const CLI::Option* option : runOnly) {
        if (extra.substr(0, extra.find('=')) == option->get_name()) return ForeignOption(*option, *parsed[0]);
      }
    }
  } else {
    std::vector<std::string> subcommands;
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
      subcommands.push_back(sub->get_name());
    }
    for (const std::string& extra : extras) {
      if (IsOptionName(extra)) continue;
      const std::vector<std::string> nearest = Nearest(extra, subcommands);
      if (!nearest.empty()) {
        return "unknown subcommand '" + extra + "'; did you mean " + Listed(nearest, "or", "'") + "?";
      }
    }
    // A subcommand typed as an option, --sweep: a name this near is taken
    // for nothing else.
    for (const std::string& extra : extras) {
      if (!IsOptionName(extra)) continue;
      for (const std::string& sub : subcommands) {
        if (EditDistance(Undashed(extra), sub) <= 1) {
          return "unknown option " + extra + "; did you mean the subcommand '" + sub + "'?";
        }
      }
    }
  }
  for (const std::string& extra : extras) {
    if (!IsOptionName(extra)) continue;
    const std::string unknown = "unknown option " + extra.substr(0, extra.find('='));
    const std::vector<std::string> nearest = NearestOptions(used, extra);
    if (nearest.empty()) return unknown + "; the " + listed;
    return unknown + "; did you mean " + Listed(nearest, "or") + "? The " + listed;
  }
  for (const std::string& extra : extras) {
    const std::vector<std::string> nearest = NearestOptions(used, extra);
    if (!nearest.empty()) {
      return "unexpected argument " + extra + "; did you mean " + Listed(nearest, "or") + "? The " + listed;
    }
  }
  std::string joined;
  for (const std::string& extra : extras) joined += (joined.empty() ? "" : " ") + (extra.empty() ? "''" : extra);
  return "unexpected argument(s) " + joined + "; the " + listed;
}

// CLI11's own words where they are clear, ours where they name its internals.
std::string Describe(const CLI::ParseError& e, const CLI::App& app, const std::vector<const CLI::Option*>& runOnly) {
  const std::string what = OneLine(e.what());
  if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) return Unexpected(app, runOnly);
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr && what.find("missing") != std::string::npos) {
    const std::string flag = what.substr(0, what.find(':'));
    if (const ValueRule* rule = FindRule(flag)) return flag + ": needs a value, " + rule->accepted;
    if (const CLI::Option* option = FindOption(app, flag))
      return flag + ": needs a value, " + option->get_option_text();
  }
  return what;
}

// A value that reads as an option's name instead: "--quiet", "-q". A negative
// number ("-1", "-.5") is a value, for its option's rule to judge.
bool LooksLikeOption(const std::string& token) {
  return token.size() > 1 && token[0] == '-' &&
         (token[1] == '-' || std::isalpha(static_cast<unsigned char>(token[1])) != 0);
}

// What an option takes, in a word, from the name of its value in the help.
std::string Noun(const CLI::Option& option) {
  const std::string text = option.get_option_text();
  if (text == "DIR") return "a folder";
  if (text == "PATH" || text == "LOG" || text.rfind("FILE", 0) == 0) return "a file";
  if (text == "NUMBER" || text == "N" || text == "K" || text == "MM") return "a number";
  if (text == "time|classic") return "a threshold, time or classic";
  if (text == "LIST") return "a list of thresholds";
  if (text == "p|c") return "a species, p or c";
  if (text.find("START:STOP:COUNT") != std::string::npos) return "a value, a list or a range";
  return "a value";
}

// What the command line says that CLI11 would take wrongly or name by its
// internals: an option that takes a value, followed by an option of its own
// (the value was left out, and --snapshots --quiet would make a folder
// '--quiet'; given as --snapshots=--quiet, it is meant), and an option given
// twice, whose values CLI11 would only count.
std::optional<std::string> MisreadOptions(const CLI::App& app, int argc, const char* const* argv) {
  const CLI::App* command = &app;
  std::vector<const CLI::Option*> given;
  for (int i = 1; i < argc; ++i) {
    const std::string token = argv[i];
    if (token == "--") return std::nullopt;  // the rest is positional
    if (command == &app && !LooksLikeOption(token)) {
      for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
        if (sub->get_name() == token) command = sub;
      }
      continue;
    }
    if (token.rfind("--", 0) != 0) continue;
    const std::string name = token.substr(0, token.find('='));
    const CLI::Option* option = command->get_option_no_throw(name);
    // A flag said twice is still said once.
    if (option == nullptr || option->get_expected_min() == 0) continue;
    // --set is given once for each key.
    const bool repeatable = option->get_multi_option_policy() == CLI::MultiOptionPolicy::TakeAll;
    if (!repeatable && std::find(given.begin(), given.end(), option) != given.end()) {
      return name + " is given twice; give it once";
    }
    given.push_back(option);
    if (name.size() != token.size() || i + 1 == argc) continue;
    const std::string value = argv[++i];
    if (!LooksLikeOption(value)) continue;
    const std::string noun = Noun(*option);
    std::string refusal = token + " takes " + noun + "; got the option " + value;
    if (noun == "a file" || noun == "a folder") {
      refusal += " (" + token + "=" + value + " for " + noun + " of that name)";
    }
    return refusal;
  }
  return std::nullopt;
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CLI::App app{
      "Runs one simulation of periodic precipitation in a gel column and writes its band-onset log;\n"
      "'analyse' reads an existing log instead, 'sweep' runs a grid of start parameters, 'fit' fits the\n"
      "model's constants to measured bands.",
      kProgram};
  // Set before the subcommands are added, which take them over.
  app.formatter(std::make_shared<HelpFormatter>());
  app.set_help_flag("-h,--help", "print this help and exit");
  app.set_version_flag("--version", VersionLine(), kVersionHelp);
  app.require_subcommand(0, 1);

  RunOptions run;
  RunTexts runTexts;
  std::string runFitFrom;
  const std::vector<const CLI::Option*> runOnly = AddRunOptions(app, run, runTexts, runFitFrom);
  AnalyseOptions analyse;
  std::string analyseFitFrom;
  std::string analyseModel;
  CLI::App* analyseApp = AddAnalyse(app, analyse, analyseFitFrom, analyseModel);
  SweepTexts sweepTexts;
  SweepCommand sweep;
  sweep.program = argc > 0 ? argv[0] : kProgram;
  CLI::App* sweepApp = AddSweep(app, sweepTexts, sweep);
  FitTexts fitTexts;
  CLI::App* fitApp = AddFit(app, fitTexts);

  if (const std::optional<std::string> refusal = MisreadOptions(app, argc, argv)) return BadInput(*refusal);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    return ExitRequest{0, app.help(), ""};
  } catch (const CLI::CallForVersion& e) {
    return ExitRequest{0, std::string(e.what()) + "\n", ""};
  } catch (const CLI::ParseError& e) {
    return BadInput(Describe(e, app, runOnly));
  }

  // "-" is a stream only where the log goes to standard output or comes from
  // standard input; a result file there would make it a file of that name
  // or mix two files in one stream.
  const ResultPaths& results = analyseApp->parsed() ? analyse.results : run.results;
  for (const auto& [flag, path] : {std::pair<const char*, const std::string*>{"--bands", &results.bands},
                                   {"--profiles", &results.profiles},
                                   {"--figure", &results.figure},
                                   {"--laws", &results.laws},
                                   {"--kymograph", &results.kymograph}}) {
    if (*path == kStandardStream) {
      return BadInput(std::string(flag) +
                      ": - (standard output) is only for the log of --log; name a file, ./- for one named -");
    }
  }

  for (const CLI::App* sub : {analyseApp, sweepApp, fitApp}) {
    if (!sub->parsed()) continue;
    for (const CLI::Option* option : runOnly) {
      if (option->count() > 0) return BadInput(ForeignOption(*option, *sub));
    }
  }
  const CLI::App& given = sweepApp->parsed() ? *sweepApp : analyseApp->parsed() ? *analyseApp : app;
  const auto count = [&given](const char* flag) {
    const CLI::Option* option = given.get_option_no_throw(flag);
    return option != nullptr ? option->count() : 0;
  };
  if (count("--snapshot-every") > 0 && count("--snapshots") == 0) {
    return BadInput("--snapshot-every: needs --snapshots, which says that snapshots are written");
  }
  for (const auto& [flag, what] : {std::pair{"--kymograph-of", "what to shade in"},
                                   std::pair{"--kymograph-crop", "what part of the column to show"},
                                   std::pair{"--kymograph-time", "how to draw the time"}}) {
    if (count(flag) > 0 && count("--kymograph") == 0) {
      return BadInput(std::string(flag) + ": needs --kymograph, the picture it says " + what + " in");
    }
  }
  for (const char* flag : {"--figure-width", "--figure-scale"}) {
    if (count(flag) > 0 && count("--figure") == 0 && count("--kymograph") == 0) {
      return BadInput(std::string(flag) + ": needs --figure or --kymograph, the pictures it sizes");
    }
  }
  if (count("--figure-width") > 0 && count("--figure-scale") > 0) {
    return BadInput("--figure-scale: give it or --figure-width, not both: either sizes the pictures");
  }
  if (analyseApp->parsed()) {
    if (!analyse.results.kymograph.empty() && analyse.snapshots.empty()) {
      return BadInput(
          "--kymograph: needs --snapshots DIR, the state over time that a run's --snapshots wrote; "
          "a log alone has only the onsets");
    }
    if (analyse.results.kymograph.empty() && !analyse.snapshots.empty()) {
      return BadInput("--snapshots: read only for --kymograph FILE.svg|png, the picture drawn from them");
    }
    if (!analyse.measured.empty()) {
      if (analyseApp->get_option("log")->count() > 0) {
        return BadInput("--measured: the bands come from its file; a log '" + analyse.log + "' cannot be read too");
      }
      if (!analyse.results.kymograph.empty() || !analyse.snapshots.empty()) {
        return BadInput("--measured: measured bands have no state over time for --kymograph or --snapshots");
      }
      if (analyse.measured == kStandardStream) {
        return BadInput("--measured: - is no file; name a file, ./- for one named -");
      }
    }
    analyse.fitFrom = FitFromMetres(analyseFitFrom);
    if (!analyseModel.empty()) {
      const Result<RunParameters> model = ModelOf(analyseModel);
      if (!model) return BadInput(model.Error());
      analyse.model = model.Value();
      analyse.results.model = analyse.model;
    }
    return analyse;
  }
  if (sweepApp->parsed()) return FinishSweep(sweepTexts, std::move(sweep), *sweepApp);
  if (fitApp->parsed()) {
    Result<FitCommand> fit = FinishFit(fitTexts, *fitApp);
    if (!fit) return BadInput(fit.Error());
    return std::move(fit.Value());
  }
  run.fitFrom = FitFromMetres(runFitFrom);
  return FinishRun(runTexts, std::move(run), app);
}

}  // namespace quorvel::batch
