// quorvel-batch: one simulation on the console, through the same worker
// thread as the dialog programs, with the same band-onset log; the analysis
// of such a log; and sweeps over a grid of start parameters.

#include <iostream>

#include "tools/batch/commands.h"
#include "tools/batch/console.h"
#include "tools/batch/options.h"
#include "tools/batch/run.h"

int main(int argc, char** argv) {
  using namespace quorvel::batch;
  console::FailWritesQuietly();
  const CommandLine commandLine = ParseCommandLine(argc, argv);
  switch (commandLine.action) {
    case CommandLine::Action::Exit:
      std::cout << commandLine.output;
      if (!commandLine.error.empty()) std::cerr << commandLine.error << "\n";
      return commandLine.exitCode;
    case CommandLine::Action::Analyse:
      return AnalyseLog(commandLine.analyse, std::cout, std::cerr);
    case CommandLine::Action::EmitCommands:
      std::cout << quorvel::sweep::EmitCommands(commandLine.program, commandLine.sweep);
      return 0;
    case CommandLine::Action::Sweep:
      console::CatchInterrupt();
      return RunSweep(commandLine.sweep, std::cout, std::cerr);
    case CommandLine::Action::Run:
      break;
  }
  console::CatchInterrupt();
  return RunSimulation(commandLine.run, std::cout, std::cerr);
}
