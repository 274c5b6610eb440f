// quorvel-batch: one simulation on the console, through the same worker
// thread as the dialog programs, with the same band-onset log; the analysis
// of such a log; and sweeps over a grid of start parameters.

#include <iostream>
#include <variant>

#include "tools/batch/commands.h"
#include "tools/batch/console.h"
#include "tools/batch/options.h"
#include "tools/batch/run.h"

namespace {

using namespace quorvel::batch;

int Exit(const ExitRequest& request) {
  std::cout << request.output;
  if (!request.error.empty()) std::cerr << request.error << "\n";
  return request.code;
}

int Analyse(const AnalyseOptions& options) {
  console::CatchInterrupt();
  return AnalyseLog(options, std::cout, std::cerr);
}

int Sweep(const SweepCommand& command) {
  if (command.emitCommands) {
    std::cout << quorvel::sweep::EmitCommands(command.program, command.options);
    return 0;
  }
  if (!command.emitSlurm.empty()) return EmitSlurm(command, std::cout, std::cerr);
  console::CatchInterrupt();
  return RunSweep(command, std::cout, std::cerr);
}

int Fit(const FitCommand& command) {
  console::CatchInterrupt();
  return RunFit(command, std::cout, std::cerr);
}

int Run(const RunOptions& options) {
  console::CatchInterrupt();
  // A log on standard output has it to itself.
  return RunSimulation(options, options.log == quorvel::kStandardStream ? std::cerr : std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
  console::FailWritesQuietly();
  console::ShowUtf8();
  const CommandLine commandLine = ParseCommandLine(argc, argv);
  if (const auto* request = std::get_if<ExitRequest>(&commandLine)) return Exit(*request);
  if (const auto* options = std::get_if<AnalyseOptions>(&commandLine)) return Analyse(*options);
  if (const auto* command = std::get_if<SweepCommand>(&commandLine)) return Sweep(*command);
  if (const auto* command = std::get_if<FitCommand>(&commandLine)) return Fit(*command);
  return Run(std::get<RunOptions>(commandLine));
}
