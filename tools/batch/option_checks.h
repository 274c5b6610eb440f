#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

#include "tools/batch/option_table.h"
#include "tools/batch/options.h"

namespace quorvel::batch {

// The checks between options, once CLI11 has parsed them and each has
// passed its validator, and the reading of the texts into a command. A new
// check between options goes into CheckBetween (all commands) or the
// Finish* of its command.

// "quorvel-batch: ERROR", exit code kBadInput.
ExitRequest BadInput(const std::string& error);

// Whether the command line gave the option.
bool Given(const CLI::App& app, const char* flag);

// The options given to `command` that only go with another: "-" where a
// result file goes, a single run's option given to a subcommand, an option
// without the one it says something about, two that say the same. `results`:
// those of the command parsed.
std::optional<std::string> CheckBetween(const CLI::App& command, const ResultPaths& results,
                                        const std::vector<const CLI::Option*>& runOnly);

// The texts of each command, which the validators have passed, read on its
// model: the options given override the model file's keys.
CommandLine FinishRun(const RunTexts& texts, RunOptions run, const CLI::App& app);
CommandLine FinishAnalyse(const AnalyseTexts& texts, AnalyseOptions analyse, const CLI::App& sub);
CommandLine FinishSweep(const SweepTexts& texts, SweepCommand command, const CLI::App& sub);

}  // namespace quorvel::batch
