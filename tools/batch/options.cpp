#include "tools/batch/options.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "tools/batch/help_format.h"
#include "tools/batch/misread.h"
#include "tools/batch/option_checks.h"
#include "tools/batch/option_help.h"
#include "tools/batch/option_table.h"
#include "tools/batch/program.h"

namespace quorvel::batch {

// The parts of the command line, each in a file of its own: the option
// table with each option's help and validator (option_table.cpp), the
// validators (option_validators.cpp), the help's texts and footers
// (option_help.cpp), the checks between options and the reading of the
// texts (option_checks.cpp), and the telling of what was misread
// (misread.cpp).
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
  const std::vector<const CLI::Option*> runOnly = AddRunOptions(app, run, runTexts);
  AnalyseOptions analyse;
  AnalyseTexts analyseTexts;
  CLI::App* analyseApp = AddAnalyse(app, analyse, analyseTexts);
  SweepTexts sweepTexts;
  SweepCommand sweep;
  sweep.program = argc > 0 ? argv[0] : kProgram;
  CLI::App* sweepApp = AddSweep(app, sweepTexts, sweep);
  FitTexts fitTexts;
  CLI::App* fitApp = AddFit(app, fitTexts);

  if (const std::optional<std::string> refusal = EmptyJoinedValue(argc, argv)) return BadInput(*refusal);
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

  const CLI::App& given = sweepApp->parsed()     ? *sweepApp
                          : analyseApp->parsed() ? *analyseApp
                          : fitApp->parsed()     ? *fitApp
                                                 : app;
  // A sweep names no result files: a run's given before it are checked as the run's.
  const ResultPaths& results = analyseApp->parsed() ? analyse.results : run.results;
  if (const std::optional<std::string> refusal = CheckBetween(given, results, runOnly)) return BadInput(*refusal);
  if (analyseApp->parsed()) return FinishAnalyse(analyseTexts, std::move(analyse), *analyseApp);
  if (sweepApp->parsed()) return FinishSweep(sweepTexts, std::move(sweep), *sweepApp);
  if (fitApp->parsed()) {
    Result<FitCommand> fit = FinishFit(fitTexts, *fitApp);
    if (!fit) return BadInput(fit.Error());
    return std::move(fit.Value());
  }
  return FinishRun(runTexts, std::move(run), app);
}

}  // namespace quorvel::batch
