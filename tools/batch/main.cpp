// quorvel-batch: one simulation on the console, through the same worker
// thread as the dialog programs, with the same band-onset log.

#include <iostream>

#include "tools/batch/console.h"
#include "tools/batch/options.h"
#include "tools/batch/run.h"

int main(int argc, char** argv) {
  using namespace quorvel::batch;
  const CommandLine commandLine = ParseCommandLine(argc, argv);
  if (commandLine.action == CommandLine::Action::Exit) {
    std::cout << commandLine.output;
    if (!commandLine.error.empty()) std::cerr << commandLine.error << "\n";
    return commandLine.exitCode;
  }
  console::CatchInterrupt();
  return RunSimulation(commandLine.run, std::cout, std::cerr);
}
