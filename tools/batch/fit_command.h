#pragma once

#include <iosfwd>
#include <string>

#include "model/result.h"
#include "tools/fit/fit.h"

namespace CLI {
class App;
}

namespace quorvel::batch {

// `fit`: the constants to vary, the measurement and the fit's folder.
struct FitCommand {
  fit::FitOptions options;
  bool quiet = false;
};

// The subcommand's options as typed, read once the whole command line has passed.
struct FitTexts {
  std::string measured;
  std::string vary;
  std::string model;
  std::string refine;
  std::string timelimit;
  std::string jobs = "1";
  std::string positionSd;
  std::string timeSd;
  std::string maxEvaluations;
  std::string out;
  bool quiet = false;
};

// Adds `fit` and its options to the command line.
CLI::App* AddFit(CLI::App& app, FitTexts& texts);

// The fit of the texts: the model (--model, --refine, --timelimit), the
// varied keys and the measured bands read; fails in the words of the option.
Result<FitCommand> FinishFit(const FitTexts& texts, const CLI::App& sub);

// Runs the fit with a progress bar on a terminal and prints its summary.
// Returns 0, kBadInput for a folder of another fit's evaluations, kLogFailed
// for a file that could not be written, or kInterrupted: run again to resume.
int RunFit(const FitCommand& command, std::ostream& out, std::ostream& err);

}  // namespace quorvel::batch
