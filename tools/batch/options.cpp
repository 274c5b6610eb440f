#include "tools/batch/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <thread>
#include <tuple>
#include <vector>

#include "tools/analysis/figure.h"

namespace quorvel::batch {
namespace {

constexpr char kProgram[] = "quorvel-batch";
constexpr unsigned kMaxJobs = 1024;

constexpr char kBandRule[] =
    "Bands: a band is a longest run of neighbouring cells in the log, whatever the order of its lines;\n"
    "its onset is the earliest time in it, its centre midway between its first and last cell, its width\n"
    "the cells' extent. Precipitate that begins at or before the gel surface (the first gel cell or the\n"
    "reservoir, at negative positions) is the initial zone, band 0, and left out of the laws. The laws\n"
    "take each band n = 1, 2, ... at its centre x_n and onset t_n: the time law x_n/sqrt(t_n) (mean,\n"
    "spread, and k of x_n ~ t_n^k), the spacing as equal (mean spacing) or geometric (1+p from ln x_n\n"
    "against n, x_(n+1)/x_n), whichever fits, and the width law w_n ~ x_n^a over bands wider than one\n"
    "cell; they need at least 4 bands.";

const ValueRule& Rule(const char* flag) { return *FindRule(flag); }

CLI::Validator PositiveNumber(const char* flag) {
  const ValueRule& rule = Rule(flag);
  return CLI::Validator(
      [&rule](std::string& text) {
        double value = 0.0;
        return CheckNumber(rule, text, value);
      },
      "");
}

CLI::Validator OneOf(const char* flag) {
  const ValueRule& rule = Rule(flag);
  return CLI::Validator(
      [&rule](std::string& text) {
        Variant variant = Variant::Time;
        return ParseVariant(text, variant) ? std::string() : Expected(rule, text);
      },
      "");
}

CLI::Validator NonEmpty(const char* accepted) {
  return CLI::Validator(
      [accepted](std::string& text) {
        return text.empty() ? std::string("expected ") + accepted + ", got ''" : std::string();
      },
      "");
}

CLI::Validator FigurePath() {
  return CLI::Validator(
      [](std::string& text) {
        analysis::FigureFormat format = analysis::FigureFormat::Svg;
        if (analysis::FigureFormatOf(text, format)) return std::string();
        return "expected a file name ending in .svg or .png, got '" + text + "'";
      },
      "");
}

CLI::Validator WholeNumber(const char* accepted, unsigned long max) {
  return CLI::Validator(
      [accepted, max](std::string& text) {
        const bool digits =
            !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
        if (digits && std::stoul(text) >= 1 && std::stoul(text) <= max) return std::string();
        return std::string("expected ") + accepted + ", got '" + text + "'";
      },
      "");
}

CLI::Validator GridAxis(const char* flag, sweep::Axis& axis) {
  const ValueRule& rule = Rule(flag);
  return CLI::Validator([&rule, &axis](std::string& text) { return sweep::ParseAxis(rule, text, axis); }, "");
}

CLI::Validator Thresholds(std::vector<Variant>& thresholds) {
  return CLI::Validator([&thresholds](std::string& text) { return sweep::ParseThresholds(text, thresholds); }, "");
}

void AddResultOptions(CLI::App& app, ResultPaths& results, bool profiles) {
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
                 profiles ? "draw the final profiles and the band diagram in this SVG or PNG file"
                          : "draw the band diagram in this SVG or PNG file")
      ->check(FigurePath())
      ->option_text("FILE.svg|png");
}

std::string OneLine(std::string text) {
  for (char& ch : text) {
    if (ch == '\n') ch = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

const CLI::Option* FindOption(const CLI::App& app, const std::string& flag) {
  if (const CLI::Option* option = app.get_option_no_throw(flag)) return option;
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    if (const CLI::Option* option = sub->get_option_no_throw(flag)) return option;
  }
  return nullptr;
}

// What was left over, in the order typed, and where to look instead: a
// single run's option given to a subcommand is named as such.
std::string Unexpected(const CLI::App& app, const std::vector<const CLI::Option*>& runOnly) {
  const std::vector<CLI::App*> parsed = app.get_subcommands();
  const std::string command = parsed.empty() ? std::string(kProgram) : std::string(kProgram) + " " + parsed[0]->get_name();
  const std::vector<std::string> extras = app.remaining(true);
  if (!parsed.empty()) {
    for (const std::string& extra : extras) {
      for (const CLI::Option* option : runOnly) {
        if (extra.substr(0, extra.find('=')) == option->get_name()) {
          return option->get_name() + ": an option of a single run, not of '" + parsed[0]->get_name() +
                 "'; its options are listed by " + command + " --help";
        }
      }
    }
  }
  std::string joined;
  for (const std::string& extra : extras) joined += (joined.empty() ? "" : " ") + extra;
  return "unexpected argument(s) " + joined + "; the options are listed by " + command + " --help";
}

// CLI11's own words where they are clear, ours where they name its internals.
std::string Describe(const CLI::ParseError& e, const CLI::App& app, const std::vector<const CLI::Option*>& runOnly) {
  const std::string what = OneLine(e.what());
  if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) return Unexpected(app, runOnly);
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr && what.find("missing") != std::string::npos) {
    const std::string flag = what.substr(0, what.find(':'));
    if (const ValueRule* rule = FindRule(flag)) return flag + ": needs a value, " + rule->accepted;
    if (const CLI::Option* option = FindOption(app, flag)) return flag + ": needs a value, " + option->get_option_text();
  }
  return what;
}

CommandLine Exit(CommandLine result, std::string error) {
  result.action = CommandLine::Action::Exit;
  result.exitCode = kBadInput;
  result.error = std::string(kProgram) + ": " + error;
  return result;
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine result;
  result.program = argc > 0 ? argv[0] : kProgram;
  RunOptions& run = result.run;
  std::string threshold = "time";

  CLI::App app{
      "Runs one simulation of periodic precipitation in a gel column and writes its band-onset log;\n"
      "'analyse' reads an existing log instead, 'sweep' runs a grid of start parameters.",
      kProgram};
  app.set_version_flag("--version", std::string(kProgram) + " " + QUORVEL_VERSION);
  app.require_subcommand(0, 1);
  std::vector<const CLI::Option*> runOnly;
  runOnly.push_back(
      app.add_option("--threshold", threshold,
                     "nucleation threshold: 'time' lowers it with simulated time, 'classic' keeps it at 0.018 [time]")
          ->check(OneOf("--threshold"))
          ->option_text("time|classic"));
  runOnly.push_back(app.add_option("--inconc", run.inConc, "inner electrolyte in the gel [0.036]")
                        ->check(PositiveNumber("--inconc"))
                        ->option_text("NUMBER"));
  runOnly.push_back(app.add_option("--outconc", run.outConc, "outer electrolyte in the reservoir [0.34]")
                        ->check(PositiveNumber("--outconc"))
                        ->option_text("NUMBER"));
  runOnly.push_back(
      app.add_option("--dc", run.dc, "diffusion coefficient of the intermediate, m²/s, at most 2e-9 [1e-11]")
          ->check(PositiveNumber("--dc"))
          ->option_text("NUMBER"));
  runOnly.push_back(app.add_option("--timelimit", run.timelimit, "simulated time of the run, s [604800, 7 days]")
                        ->check(PositiveNumber("--timelimit"))
                        ->option_text("NUMBER"));
  runOnly.push_back(app.add_option("--log", run.log, "band-onset log, replaced by the run [ccdata_temp_result.txt]")
                        ->check(NonEmpty(Rule("--log").accepted))
                        ->option_text("PATH"));
  runOnly.push_back(app.add_flag("--quiet", run.quiet, "print nothing but errors"));
  AddResultOptions(app, run.results, true);
  for (const char* flag : {"--bands", "--profiles", "--figure"}) runOnly.push_back(app.get_option(flag));
  app.footer(
      std::string("Each line of the log is one cell's first precipitate: its distance from the gel surface in metres\n"
                  "(negative in the reservoir) and the simulated time in seconds, as \"%f %f\".\n") +
      kBandRule + "\nExit codes: 0 done, 1 a file could not be written, 2 bad input, 130 interrupted.");

  AnalyseOptions& analyse = result.analyse;
  CLI::App* analyseApp = app.add_subcommand(
      "analyse", "Reads a band-onset log, of a run of this program or of the dialog programs, and finds its bands.");
  analyseApp->add_option("log", analyse.log, "the log [ccdata_temp_result.txt]")
      ->check(NonEmpty(Rule("--log").accepted))
      ->option_text("LOG");
  AddResultOptions(*analyseApp, analyse.results, false);
  analyseApp->add_flag("--quiet", analyse.quiet, "print nothing but errors");
  analyseApp->footer(std::string(kBandRule) + "\nExit codes: 0 done, 1 a file could not be written, 2 bad input.");

  sweep::SweepOptions& sweep = result.sweep;
  sweep.jobs = std::max(1u, std::thread::hardware_concurrency());
  std::string thresholds = "time";
  std::string jobs = std::to_string(sweep.jobs);
  std::string runIndex;
  bool emit = false;
  CLI::App* sweepApp = app.add_subcommand(
      "sweep", "Runs every combination of start parameters, each run in a folder of its own, and sums them up.");
  sweepApp->add_option("--threshold", thresholds, "'time', 'classic' or both: time,classic [time]")
      ->check(Thresholds(sweep.grid.thresholds))
      ->option_text("LIST");
  const char* const gridText = "START:STOP:COUNT, START:STOP:COUNT:log, V1,V2,... or V";
  std::string axisTexts[3];  // the validators read them into the grid's axes
  const std::tuple<const char*, sweep::Axis*, const char*> axes[] = {
      {"--inconc", &sweep.grid.inConc, "inner electrolyte in the gel [0.036]"},
      {"--outconc", &sweep.grid.outConc, "outer electrolyte in the reservoir [0.34]"},
      {"--dc", &sweep.grid.dc, "diffusion coefficient of the intermediate, m²/s, at most 2e-9 [1e-11]"}};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& [flag, axis, description] = axes[i];
    sweepApp->add_option(flag, axisTexts[i], description)->check(GridAxis(flag, *axis))->option_text(gridText);
  }
  sweepApp->add_option("--timelimit", sweep.grid.timelimit, "simulated time of every run, s [604800, 7 days]")
      ->check(PositiveNumber("--timelimit"))
      ->option_text("NUMBER");
  sweepApp->add_option("--out", sweep.out, "the sweep's folder, made if need be")
      ->required()
      ->check(NonEmpty("a folder path"))
      ->option_text("DIR");
  sweepApp->add_option("--jobs", jobs, "runs at a time [the machine's cores, " + jobs + "]")
      ->check(WholeNumber("a whole number of runs at a time, from 1 to 1024", kMaxJobs))
      ->option_text("N");
  CLI::Option* indexOption =
      sweepApp->add_option("--run-index", runIndex, "only run K of the grid, from 1, and no summary")
          ->check(WholeNumber("a run of the grid, from 1", sweep::kMaxRuns))
          ->option_text("K");
  sweepApp->add_flag("--emit-commands", emit, "print one command line per run, for a scheduler, and run nothing")
      ->excludes(indexOption);
  sweepApp->add_flag("--quiet", sweep.quiet, "print nothing but errors");
  sweepApp->footer(
      "Runs are numbered from 1, the diffusion coefficient varying fastest, then OutConc, InConc and the\n"
      "threshold. Each run's folder, DIR/<run>-<threshold>-in<InConc>-out<OutConc>-dc<Dc>, holds its log\n"
      "ccdata_temp_result.txt, bands.csv and, written last, run.json: a folder without it is redone when the\n"
      "sweep is run again. DIR/summary.csv has a row per run.\n"
      "Exit codes: 0 done, 1 a file or folder could not be written, 2 bad input, 130 interrupted.");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    result.action = CommandLine::Action::Exit;
    result.output = app.help();
    return result;
  } catch (const CLI::CallForVersion& e) {
    result.action = CommandLine::Action::Exit;
    result.output = std::string(e.what()) + "\n";
    return result;
  } catch (const CLI::ParseError& e) {
    return Exit(result, Describe(e, app, runOnly));
  }

  if (analyseApp->parsed() || sweepApp->parsed()) {
    const char* const name = analyseApp->parsed() ? "analyse" : "sweep";
    for (const CLI::Option* option : runOnly) {
      if (option->count() > 0) {
        return Exit(result, option->get_name() + ": an option of a single run, not of '" + name +
                                "'; its options are listed by " + kProgram + " " + name + " --help");
      }
    }
  }
  if (analyseApp->parsed()) {
    result.action = CommandLine::Action::Analyse;
    return result;
  }
  if (sweepApp->parsed()) {
    result.action = emit ? CommandLine::Action::EmitCommands : CommandLine::Action::Sweep;
    if (emit && sweep.out.find_first_of("\r\n") != std::string::npos) {
      return Exit(result, "--out: a folder path without line breaks, since --emit-commands prints one command per "
                          "line, got '" + OneLine(sweep.out) + "'");
    }
    sweep.jobs = static_cast<unsigned>(std::stoul(jobs));
    const std::size_t size = sweep.grid.Size();
    if (size > sweep::kMaxRuns) {
      return Exit(result, "sweep: the grid has " + std::to_string(size) + " runs, more than the " +
                              std::to_string(sweep::kMaxRuns) + " a sweep can have");
    }
    if (!runIndex.empty()) {
      sweep.runIndex = std::stoul(runIndex);
      if (sweep.runIndex > size) {
        return Exit(result, "--run-index: expected a run of the grid, from 1 to " + std::to_string(size) + ", got '" +
                                runIndex + "'");
      }
    }
    return result;
  }
  ParseVariant(threshold, run.threshold);
  return result;
}

}  // namespace quorvel::batch
