#pragma once

#include <string>

#include "model/logfile.h"
#include "tools/sweep/parameters.h"
#include "tools/sweep/sweep.h"

namespace quorvel::batch {

// Result files of an analysis; an empty path is not written.
struct ResultPaths {
  std::string bands;
  std::string profiles;
  std::string figure;

  bool Any() const { return !bands.empty() || !profiles.empty() || !figure.empty(); }
};

// One run: its start parameters, its log and what to make of it.
struct RunOptions : RunParameters {
  std::string log = kLogFileName;
  bool quiet = false;
  ResultPaths results;
};

// `analyse`: an existing log instead of a run.
struct AnalyseOptions {
  std::string log = kLogFileName;
  bool quiet = false;
  ResultPaths results;  // no profiles: a log has none
};

struct CommandLine {
  enum class Action { Run, Analyse, Sweep, EmitCommands, Exit };
  Action action = Action::Run;
  int exitCode = 0;     // for Exit: 0 after --help or --version, 2 after bad input
  std::string output;   // for standard output (help, version)
  std::string error;    // one line for standard error
  std::string program;  // the program as it was called, for the commands of a sweep
  RunOptions run;
  AnalyseOptions analyse;
  sweep::SweepOptions sweep;
};

inline constexpr int kBadInput = 2;

// Reads the command line; never touches the file system.
CommandLine ParseCommandLine(int argc, const char* const* argv);

}  // namespace quorvel::batch
