#pragma once

// The command line as the tests give it: parsed as quorvel-batch parses its
// own, and what it asks for, or the one line it is refused with.

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "tools/batch/options.h"
#include "tools/batch/program.h"

namespace quorvel::batch::parsed {

inline CommandLine Parse(const std::vector<std::string>& args) {
  std::vector<const char*> argv{"quorvel-batch"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

// What the command line asks for, or a failed test naming what it asked instead.
template <class Wanted>
Wanted Expect(const CommandLine& cl) {
  if (const auto* wanted = std::get_if<Wanted>(&cl)) return *wanted;
  const auto* exit = std::get_if<ExitRequest>(&cl);
  ADD_FAILURE() << "parsed as another command" << (exit != nullptr ? ": " + exit->error : "");
  return Wanted{};
}

// The one line with which the command line is refused as bad input.
inline std::string RefusalOf(const std::vector<std::string>& args) {
  std::string typed;
  for (const std::string& arg : args) typed += " " + arg;
  const CommandLine cl = Parse(args);
  const ExitRequest* exit = std::get_if<ExitRequest>(&cl);
  if (exit == nullptr || exit->code != kBadInput) {
    ADD_FAILURE() << "not refused as bad input:" << typed;
    return "";
  }
  return exit->error;
}

}  // namespace quorvel::batch::parsed
