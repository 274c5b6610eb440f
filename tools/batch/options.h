#pragma once

#include <optional>
#include <string>
#include <variant>

#include "model/logfile.h"
#include "model/run.h"
#include "model/step.h"
#include "tools/batch/fit_command.h"
#include "tools/figures/kymograph.h"
#include "tools/run/snapshots.h"
#include "tools/sweep/sweep.h"

namespace quorvel::batch {

// Result files of an analysis; an empty path is not written.
struct ResultPaths {
  std::string bands;
  std::string profiles;
  std::string figure;
  std::string laws;
  std::string kymograph;  // the space-time picture, of p or, with kymographOf, of c
  analysis::KymographSpecies kymographOf = analysis::KymographSpecies::Precipitate;
  analysis::KymographView kymographView;                                   // its crop and its time axis
  analysis::FigureSize figureSize;                                         // of --figure's and --kymograph's pictures
  std::vector<analysis::FigurePanel> figurePanels = analysis::kAllPanels;  // those --figure draws
  std::string dish;  // a disc's or a sphere's final state from above, of p or, with dishOf, of c
  analysis::KymographSpecies dishOf = analysis::KymographSpecies::Precipitate;

  bool Any() const {
    return !bands.empty() || !profiles.empty() || !figure.empty() || !laws.empty() || !kymograph.empty() ||
           !dish.empty();
  }

  // What the laws are reported in, the summary printed with them.
  bool Analysed() const { return !bands.empty() || !figure.empty() || !laws.empty(); }
};

// One run: its model, the start parameters applied, its log and what to
// make of it.
struct RunOptions {
  RunParameters model;
  ColumnGrid grid = GridOf(model);  // the model's, refinement applied: set with the model
  std::string log = kLogFileName;
  bool quiet = false;
  ResultPaths results;
  std::optional<double> fitFrom;                      // m: the bands from there on enter the fits, instead of the rule
  std::string snapshots;                              // the folder of the state over time; empty for none
  double snapshotEvery = run::kDefaultSnapshotEvery;  // s of simulated time between its rows
  unsigned threads = 1;                               // threads that step the run, each a part of the column
  const StepKernel* kernel = nullptr;                 // --kernel's, else the fastest
  std::string modelFile;  // the file of --model, read already, which no output may replace; empty for none
  std::string measured;   // a CSV file of an experiment's bands, the run's misfit to them printed; empty for none
};

// `analyse`: an existing log instead of a run.
struct AnalyseOptions {
  std::string log = kLogFileName;
  bool quiet = false;
  ResultPaths results;    // no profiles: a log has none
  std::string snapshots;  // the folder of a run's --snapshots, which the kymograph is drawn from
  std::optional<double> fitFrom;
  // A CSV file of an experiment's bands: with a LOG named, the log's misfit
  // to them is printed and its figure draws them; alone, they are analysed
  // instead of a log. Empty for none.
  std::string measured;
  bool logGiven = false;               // LOG was named, not the default taken
  std::optional<double> timelimit;     // s, of the log's run for its misfit, instead of its record's or model's
  std::optional<RunParameters> model;  // of --model: the run that wrote the log, its grid above all; in the laws file
  std::string modelFile;               // the file of --model, which no output may replace; empty for none
};

// `sweep`: the grid and its folder, run here or printed as a command per run.
struct SweepCommand {
  sweep::SweepOptions options;
  bool emitCommands = false;
  std::string emitSlurm;  // the file of a Slurm job array to write instead of running; empty for none
  std::string program;    // the program as it was called, for the printed commands
  std::string modelFile;  // the file of --model, read already, which the sweep may not replace; empty for none
};

// Nothing to run: help or the version (code 0, `output` for standard
// output), or bad input (kBadInput, one line of `error`).
struct ExitRequest {
  int code = 0;
  std::string output;
  std::string error;
};

using CommandLine = std::variant<RunOptions, AnalyseOptions, SweepCommand, FitCommand, ExitRequest>;

inline constexpr int kBadInput = 2;

// Reads the command line; of the file system, only the model file of --model.
CommandLine ParseCommandLine(int argc, const char* const* argv);

}  // namespace quorvel::batch
