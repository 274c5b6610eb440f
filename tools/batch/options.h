#pragma once

#include <string>

#include "model/logfile.h"

namespace quorvel::batch {

enum class Variant { Time, Classic };

// One run's start parameters; the defaults are those of the dialog programs.
struct RunOptions {
  Variant threshold = Variant::Time;
  double inConc = 0.036;
  double outConc = 0.34;
  double dc = 1e-11;          // m²/s
  double timelimit = 604800.0;  // s
  std::string log = kLogFileName;
  bool quiet = false;
};

struct CommandLine {
  enum class Action { Run, Exit };
  Action action = Action::Run;
  int exitCode = 0;     // for Exit: 0 after --help or --version, 2 after bad input
  std::string output;   // for standard output (help, version)
  std::string error;    // one line for standard error
  RunOptions run;
};

inline constexpr int kBadInput = 2;

// Reads the command line; never touches the file system.
CommandLine ParseCommandLine(int argc, const char* const* argv);

}  // namespace quorvel::batch
