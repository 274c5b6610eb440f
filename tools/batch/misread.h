#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace quorvel::batch {

// "--log: an option of a single run, not of 'sweep'; ...": a single run's
// option given to a subcommand.
std::string ForeignOption(const CLI::Option& option, const CLI::App& sub);

// "--OPT=" with nothing after the "=": refused, where CLI11 would take the next argument as its value.
std::optional<std::string> EmptyJoinedValue(int argc, const char* const* argv);

// What the command line says that CLI11 would take wrongly or name by its
// internals, before it parses: a value left out and an option given twice.
std::optional<std::string> MisreadOptions(const CLI::App& app, int argc, const char* const* argv);

// CLI11's own words where they are clear, ours where they name its internals;
// `runOnly`: the options of a single run, named as such when given to a
// subcommand.
std::string Describe(const CLI::ParseError& e, const CLI::App& app, const std::vector<const CLI::Option*>& runOnly);

// The text on one line, without trailing spaces.
std::string OneLine(std::string text);

}  // namespace quorvel::batch
