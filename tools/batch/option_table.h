#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "tools/batch/options.h"

namespace quorvel::batch {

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
  std::string kernel;
  std::string snapshotEvery;
  std::string fitFrom;
};

// `analyse`'s options that are read once the command line has passed.
struct AnalyseTexts {
  std::string fitFrom;
  std::string model;
  std::string timelimit;
};

// The sweep's options as typed, read into a SweepCommand once they have passed.
struct SweepTexts {
  std::string fitFrom;
  std::string thresholds;
  std::string inConc;
  std::string outConc;
  std::string dc;
  std::string timelimit;
  std::string snapshotEvery;
  std::string model;
  std::vector<std::string> sets;
  std::string refinements = "1";
  std::string jobs;
  std::string runIndex;

  SweepTexts();
};

// The option table: each option with its help and validator, on the program
// itself for a single run and on its subcommands. A new option goes into the
// Add* function of its group, with a field for its text where its value is
// read after the parse (in option_checks.cpp).

// A single run's options, on the program itself; returns them, for a
// subcommand that is given one of them to say so.
std::vector<const CLI::Option*> AddRunOptions(CLI::App& app, RunOptions& run, RunTexts& texts);
CLI::App* AddAnalyse(CLI::App& app, AnalyseOptions& analyse, AnalyseTexts& texts);
CLI::App* AddSweep(CLI::App& app, SweepTexts& texts, SweepCommand& command);

}  // namespace quorvel::batch
