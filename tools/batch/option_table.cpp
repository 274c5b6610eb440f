/*
 * Declares on CLI11 the options of a single run, of analyse and of sweep, each with its help, its
 * check and the place its value goes. Some values are written straight into the options structs;
 * others, those that wait for the model among them, stay as text in RunTexts, AnalyseTexts or
 * SweepTexts and are read after the parse. CLI11 keeps references to these objects, so the caller
 * must keep them alive until the parse is over. A run and analyse share AddResultOptions, whose
 * flag leaves out what needs a final state.
 */
#include "tools/batch/option_table.h"

#include "tools/batch/cores.h"
#include "tools/batch/option_help.h"
#include "tools/batch/option_validators.h"
#include "tools/batch/program.h"
#include "tools/figures/kymograph.h"
#include "tools/run/rules.h"
#include "tools/text/number_text.h"
#include "tools/text/words.h"

namespace quorvel::batch {

// Holds the defaults as text, so that an option left out still has something to read after the
// parse; the strings of RunTexts start empty instead. Members not listed here start empty too,
// except refinements, which the header sets to 1. jobs must be a number from the start, as
// AddSweepScheduler passes it to std::stoul.
SweepTexts::SweepTexts()
    : thresholds("time"),
      inConc(ShortestText(BuiltInRun().inConc)),
      outConc(ShortestText(BuiltInRun().outConc)),
      dc(ShortestText(BuiltInRun().dc)),
      timelimit(ShortestText(BuiltInRun().timelimit)),
      snapshotEvery(ShortestText(run::kDefaultSnapshotEvery)),
      jobs(std::to_string(UsableCores())) {}

namespace {

// The tables of bands and profiles.
void AddTables(CLI::App& app, ResultPaths& results, bool profiles) {
  app.add_option("--bands", results.bands, "write the bands, one row each, to this CSV file")
      ->check(NonEmpty("a file path"))
      ->option_text("FILE.csv");
  // False for analyse, which reads a log and has no final amounts to tabulate.
  if (profiles) {
    app.add_option("--profiles", results.profiles,
                   "write a, b, c, p and the threshold per cell at the end to this CSV file")
        ->check(NonEmpty("a file path"))
        ->option_text("FILE.csv");
  }
}

// The figure, the space-time picture, the dish and how they are drawn: a
// list of option declarations, longer than the others' but with no logic to
// split, in the order --help lists them.
void AddPictures(CLI::App& app, ResultPaths& results, bool profiles) {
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
  // A transform and not a check, since Species rewrites the text: p or c becomes the number of its
  // enumerator, which CLI11 then converts for the field.
  app.add_option("--kymograph-of", results.kymographOf,
                 "what the space-time picture shades: p, the precipitate, or c, the intermediate [p]")
      ->transform(Species())
      ->option_text("p|c");
  // CLI11 runs the check before the callback, and KymographCrop calls the same reader, so Value()
  // has a result to give.
  app.add_option_function<std::string>(
         "--kymograph-crop",
         [&results](const std::string& text) {
           // The reader returns a whole view, and assigning it replaces every member. rootTime
           // belongs to --kymograph-time, so it is set aside and put back.
           const bool rootTime = results.kymographView.rootTime;
           results.kymographView = analysis::ReadKymographCrop(text).Value();
           results.kymographView.rootTime = rootTime;
         },
         "the part of the column the space-time picture shows: auto, the banded zone and a margin; column, the "
         "dialog's length, or the whole column where anything lies beyond it; or FROM:TO in mm from the gel surface "
         "[auto]")
      ->check(KymographCrop())
      ->option_text("auto|column|MM:MM");
  // Its place after --kymograph-crop matters: CLI11 runs callbacks in the order of declaration,
  // not of typing, and the crop's callback replaces the view, onsets included. Declared in this
  // order, "--kymograph-onsets off --kymograph-crop column" keeps the dots off. The check passes
  // on and off alone, so a text other than "on" means off here.
  app.add_option_function<std::string>(
         "--kymograph-onsets", [&results](const std::string& text) { results.kymographView.onsets = text == "on"; },
         "the log's band onsets on the space-time picture: on, a red dot at each, or off, so that each band's "
         "start shows [on]")
      ->check(KymographOnsets())
      ->option_text("on|off");
  app.add_option_function<std::string>(
         "--kymograph-time",
         [&results](const std::string& text) {
           // Sets one member, so the crop and the onsets chosen by the callbacks above stay.
           results.kymographView.rootTime = analysis::ReadKymographTime(text).Value();
         },
         "the space-time picture's time axis: t, the time in hours, or sqrt, its square root in √s, where the onsets "
         "of "
         "bands that keep the time law lie on a straight line [t]")
      ->check(KymographTime())
      ->option_text("t|sqrt");
  // The dish shows the final state, which a log does not hold, so analyse gets neither option.
  if (profiles) {
    app.add_option("--dish", results.dish,
                   "draw a disc's or a sphere's final state from above, concentric rings shaded by p (or c) about "
                   "the well, with a scale bar in mm, in this SVG or PNG file")
        ->check(FigurePath())
        ->option_text("FILE.svg|png");
    app.add_option("--dish-of", results.dishOf, "what the dish's picture shades: p, the precipitate, or c [p]")
        ->transform(Species())
        ->option_text("p|c");
  }
  app.add_option("--figure-width", results.figureSize.width,
                 "draw the pictures of --figure and --kymograph this many pixels wide, their marks and text scaled "
                 "alike, for a slide [960]")
      ->check(FigureWidth())
      ->option_text("PX");
  app.add_option("--figure-height", results.figureSize.height,
                 "draw the pictures of --figure and --kymograph this many pixels high; with --figure-width the run's "
                 "figure fills both, its panels sharing the height, and the space-time picture fits within them, e.g. "
                 "1920 by 1080 for a slide")
      ->check(FigureHeight())
      ->option_text("PX");
  // FigurePanels has already read the text with the same reader when this callback runs, so
  // Value() has a list to give.
  app.add_option_function<std::string>(
         "--figure-panels",
         [&results](const std::string& text) { results.figurePanels = analysis::ReadFigurePanels(text).Value(); },
         "the panels --figure draws, one or several joined by commas: profiles (a, b, c and θ), precipitate (p), "
         "bands (the band diagram), spacing; analyse has no final state for the first two "
         "[profiles,precipitate,bands,spacing]")
      ->check(FigurePanels())
      ->option_text("LIST");
  app.add_option("--figure-scale", results.figureSize.scale,
                 "draw the pictures of --figure and --kymograph this many times their size, 0.25 to 4 [1]")
      ->check(FigureScale())
      ->option_text("S");
}

// The laws file and the bands that enter its fits.
void AddFits(CLI::App& app, ResultPaths& results, std::string& fitFrom) {
  app.add_option("--laws", results.laws, "write every figure of the laws, with its standard error, to this JSON file")
      ->check(NonEmpty("a file path"))
      ->option_text("FILE.json");
  // Kept as text: the check only tests it, and a string still empty after the parse means that the
  // option was not given.
  app.add_option("--fit-from", fitFrom,
                 "the bands whose centre lies this far from the gel surface or further enter the fits, instead "
                 "of those beyond the grid-scale alternation at the front")
      ->check(FitFrom())
      ->option_text("MM");
}

// --fit-from and the result files; returns the options, for a subcommand
// that is given one of the run's to say so.
std::vector<const CLI::Option*> AddResultOptions(CLI::App& app, ResultPaths& results, std::string& fitFrom,
                                                 bool profiles) {
  // These calls come first because the loop below looks up the flags they declare. Their order is
  // also the order in --help.
  AddTables(app, results, profiles);
  AddPictures(app, results, profiles);
  AddFits(app, results, fitFrom);
  std::vector<const CLI::Option*> options;
  // A new result option has to be named here as well as declared, or it is missing from the
  // returned list and a subcommand given it cannot tell that it is a run's.
  for (const char* flag :
       {"--bands", "--profiles", "--figure", "--laws", "--kymograph", "--kymograph-of", "--kymograph-crop",
        "--kymograph-time", "--kymograph-onsets", "--figure-width", "--figure-height", "--figure-panels",
        "--figure-scale", "--fit-from", "--dish", "--dish-of"}) {
    // Null for a flag this command lacks: with `profiles` false, --profiles, --dish and --dish-of
    // are skipped and 13 of the 16 remain.
    if (const CLI::Option* option = app.get_option_no_throw(flag)) options.push_back(option);
  }
  return options;
}

// The start parameters, the model and how the run is stepped.
void AddStartParameters(CLI::App& app, RunTexts& texts, std::vector<const CLI::Option*>& options) {
  // CLI11 allocates each option separately, so the addresses collected here stay valid while the
  // app lives, however many options are added later.
  options.push_back(
      app.add_option("--threshold", texts.threshold,
                     "nucleation threshold: 'time' lowers it with simulated time, 'classic' keeps it at 0.018 [time]")
          ->check(Threshold())
          ->option_text("time|classic"));
  // Number keeps a reference to the rule, so a rule passed here must outlive the app.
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
  options.push_back(app.add_option("--kernel", texts.kernel, KernelHelp())
                        ->check(Kernel())
                        ->option_text("plain|sse2|avx2|avx512|auto"));
}

// The sweep's grid: the start parameters' lists and ranges, the model and its keys.
void AddSweepGrid(CLI::App& sub, SweepTexts& texts) {
  sub.add_option("--threshold", texts.thresholds, "'time', 'classic' or both: time,classic [time]")
      ->check(Thresholds())
      ->option_text("LIST");
  const char* const gridText = "START:STOP:COUNT, START:STOP:COUNT:log, V1,V2,... or V";
  sub.add_option("--inconc", texts.inConc, InConcHelp())->check(GridAxis(rules::kInConc))->option_text(gridText);
  sub.add_option("--outconc", texts.outConc, OutConcHelp())->check(GridAxis(rules::kOutConc))->option_text(gridText);
  // Their rules follow the model's grid: read once the model is.
  sub.add_option("--dc", texts.dc, DcHelp())->option_text(gridText);
  // One number and not an axis: the time limit is the same for the whole sweep.
  sub.add_option("--timelimit", texts.timelimit, TimelimitHelp("every run"))->option_text("NUMBER");
  sub.add_option("--model", texts.model, "the model of every run, as a single run's --model reads it")
      ->check(NonEmpty("a file path"))
      ->option_text("FILE.json");
  // expected(1) makes each --set take one word, where CLI11 lets a vector option take several;
  // TakeAll then gathers the repeats instead of refusing them. "--set nucleation=0.01,0.02 --set
  // reservoir=finite" thus leaves two entries in sets, in the order typed, which the numbering of
  // the runs follows.
  sub.add_option("--set", texts.sets,
                 "sweep a constant of the model too, KEY=VALUES in the syntax of --inconc, again for each key: any "
                 "number key of the model file but inconc, outconc, dc, timelimit_s and refine, which have options "
                 "of their own; geometry=column|disc|sphere the shape of every run; reservoir=finite|constant sets "
                 "every run's reservoir")
      ->check(SetAxis())
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->option_text("KEY=VALUES");
  sub.add_option("--refine", texts.refinements,
                 std::string("run every point at each of these refinements, a list of 1, 2, 4 and 8, in the "
                             "order the runs take them, the coarse first [1]; ") +
                     kRefineCost)
      ->check(Refinements())
      ->option_text("LIST");
}

// Where the sweep goes, how many runs at a time, and what is run of it: all,
// one (--run-index) or none, for a scheduler to run.
void AddSweepScheduler(CLI::App& sub, SweepTexts& texts, SweepCommand& command) {
  sub.add_option("--out", command.options.out, "the sweep's folder, made if need be")
      ->required()
      ->check(NonEmpty("a folder path"))
      ->option_text("DIR");
  // std::stoul reads the default left by the constructor of SweepTexts, so the help names this
  // machine's cores. It would throw on a text that is no number.
  sub.add_option("--jobs", texts.jobs,
                 "how many runs at a time [one per core: " + Counted(std::stoul(texts.jobs), "run") + "]")
      ->check(WholeNumber("a whole number of runs at a time, from 1 to 1024", kMaxJobs))
      ->option_text("N");
  // The check knows only the largest grid allowed; whether run K exists in this grid depends on
  // the axes, which are read later.
  CLI::Option* indexOption =
      sub.add_option("--run-index", texts.runIndex, "only run K of the grid, from 1, and no summary")
          ->check(WholeNumber("a run of the grid, from 1", run::kMaxRuns))
          ->option_text("K");
  // CLI11 makes an exclusion hold both ways, so the three excludes here and below cover each pair
  // of --run-index, --emit-commands and --emit-slurm: at most one of them can be given.
  CLI::Option* commandsOption = sub.add_flag("--emit-commands", command.emitCommands,
                                             "print one command line per run, for a scheduler, and run nothing")
                                    ->excludes(indexOption);
  sub.add_option("--emit-slurm", command.emitSlurm,
                 "write a Slurm job script to this file, an array of one task per run, print the two commands "
                 "that submit it and the summary after it, and run nothing")
      ->check(NonEmpty("a file path"))
      ->option_text("FILE")
      ->excludes(indexOption)
      ->excludes(commandsOption);
}

// What every run of the sweep writes beside its log.
void AddSweepOutputs(CLI::App& sub, SweepTexts& texts, sweep::SweepOptions& options) {
  sub.add_option("--fit-from", texts.fitFrom,
                 "in every run, the bands whose centre lies this far from the gel surface or further enter the "
                 "fits, instead of those beyond the grid-scale alternation at the front")
      ->check(FitFrom())
      ->option_text("MM");
  sub.add_flag("--snapshots", options.snapshots,
               "write each run's state of the column over time into its folder, RUNFOLDER/snapshots");
  // Has no check here because the interval must be a multiple of the time step, which the model
  // may change.
  sub.add_option("--snapshot-every", texts.snapshotEvery, SnapshotEveryHelp())->option_text("NUMBER");
  sub.add_flag("--quiet", options.quiet, "print nothing but errors");
}

}  // namespace

// The order of the calls is the order in --help. An option declared here has to be pushed into the
// list too, or a subcommand given it could not recognise it as a single run's.
std::vector<const CLI::Option*> AddRunOptions(CLI::App& app, RunOptions& run, RunTexts& texts) {
  std::vector<const CLI::Option*> options;
  AddStartParameters(app, texts, options);
  options.push_back(app.add_option("--log", run.log,
                                   "band-onset log, replaced by the run; - for standard output, and what the run "
                                   "tells at its end then goes to standard error [ccdata_temp_result.txt]")
                        ->check(NonEmpty(rules::kLog.accepted))
                        ->option_text("PATH"));
  options.push_back(app.add_flag("--quiet", run.quiet, "print nothing but errors"));
  // True because a run ends with a state of its own, from which the profile table and the dish are
  // made.
  for (const CLI::Option* option : AddResultOptions(app, run.results, texts.fitFrom, true)) options.push_back(option);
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
  app.footer(RunFooter());
  return options;
}

// `app` owns the subcommand; the pointer returned lets the caller ask after the parse whether it
// was chosen and which options it got.
CLI::App* AddAnalyse(CLI::App& app, AnalyseOptions& analyse, AnalyseTexts& texts) {
  CLI::App* sub = app.add_subcommand(
      "analyse", "Reads a band-onset log, of a run of this program or of the dialog programs, and finds its bands.");
  // A name without dashes makes CLI11 take it by position. It is not required, since --measured
  // can stand in for a log.
  sub->add_option("log", analyse.log, "the log, - for standard input [ccdata_temp_result.txt]")
      ->check(NonEmpty(rules::kLog.accepted))
      ->option_text("LOG");
  // The returned list is dropped: it serves to recognise a run's options on a subcommand, and
  // these are analyse's own.
  AddResultOptions(*sub, analyse.results, texts.fitFrom, false);
  sub->add_option("--snapshots", analyse.snapshots,
                  "the folder of a run's --snapshots, which --kymograph draws the state over time from")
      ->check(NonEmpty("a folder path"))
      ->option_text("DIR");
  sub->add_option("--measured", analyse.measured,
                  "an experiment's bands, a CSV file with a header naming position_m and optionally time_s, "
                  "width_m and position_sd_m, one band a row, on no grid: with LOG, print the log's misfit to "
                  "them as fit defines it and draw them on --figure; alone, fit the laws to them instead of a log")
      ->check(NonEmpty("a file path"))
      ->option_text("FILE.csv");
  sub->add_option("--model", texts.model,
                  "the model of the run that wrote the log, its grid above all: a model file or a run's record "
                  "(run.json), as a run's --model takes it")
      ->check(NonEmpty("a file path"))
      ->option_text("FILE.json");
  // Left empty when not given, so that the time of the record, of the model or of the built-in run
  // can be taken instead.
  sub->add_option("--timelimit", texts.timelimit,
                  "with LOG and --measured: the simulated time of the log's run, s, by which a measured band "
                  "it has no counterpart of had not formed [its record's or --model's, else the built-in 7 days]")
      ->option_text("NUMBER");
  sub->add_flag("--quiet", analyse.quiet, "print nothing but errors");
  // CLI11 hands the help flag down to a subcommand but not the version flag, so it is declared
  // again.
  sub->set_version_flag("--version", VersionLine(), kVersionHelp);
  sub->footer(AnalyseFooter());
  return sub;
}

// What depends on the grid or the model goes into `texts`, the folder and the flags straight into
// `command`. `texts` must still hold its constructor's defaults, as the help of --jobs shows them.
CLI::App* AddSweep(CLI::App& app, SweepTexts& texts, SweepCommand& command) {
  CLI::App* sub = app.add_subcommand(
      "sweep", "Runs every combination of start parameters, each run in a folder of its own, and sums them up.");
  AddSweepGrid(*sub, texts);
  AddSweepScheduler(*sub, texts, command);
  AddSweepOutputs(*sub, texts, command.options);
  // Asked for before the options it needs, such as --out.
  sub->set_version_flag("--version", VersionLine(), kVersionHelp);
  sub->footer(SweepFooter());
  return sub;
}

}  // namespace quorvel::batch
