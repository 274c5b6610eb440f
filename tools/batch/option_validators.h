#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "model/result.h"
#include "tools/run/rules.h"

namespace quorvel::batch {

// At most this many runs at a time, and threads of a run.
inline constexpr unsigned kMaxJobs = 1024;

inline constexpr char kThreadsAccepted[] = "a whole number of threads from 1 to 1024, or auto";

// Validators only say whether a text is good; what it means is read from the
// texts once the whole command line has passed. A new option's validator is
// one more function here, on a Read* of its own where its meaning is read
// again later.
template <class Check>
CLI::Validator Validator(Check check) {
  return CLI::Validator(
      [check](std::string& text) {
        const auto checked = check(text);
        return checked ? std::string() : checked.Error();
      },
      "");
}

// A position from the gel surface in millimetres, where the bands begin to
// enter the fits.
Result<double> ReadFitFrom(const std::string& text);
// A whole number from 1 to `max`; fails with "expected ACCEPTED, got 'TEXT'".
Result<unsigned long> ReadWholeNumber(const std::string& text, const char* accepted, unsigned long max);

CLI::Validator Number(const ValueRule& rule);
CLI::Validator Threshold();
CLI::Validator NonEmpty(std::string accepted);
CLI::Validator FitFrom();
CLI::Validator FigurePath();
// p or c as the species' number, which CLI11 reads into the enum.
CLI::Validator Species();
CLI::Validator KymographCrop();
CLI::Validator KymographTime();
CLI::Validator FigureWidth();
CLI::Validator FigureScale();
CLI::Validator FigureHeight();
CLI::Validator FigurePanels();
CLI::Validator KymographOnsets();
CLI::Validator WholeNumber(const char* accepted, unsigned long max);
CLI::Validator Refinement();
CLI::Validator Threads();
// --kernel: a kernel the processor runs, by name, or auto, the fastest.
CLI::Validator Kernel();

// The sweep's lists and ranges.
CLI::Validator GridAxis(const ValueRule& rule);
CLI::Validator Thresholds();
CLI::Validator SetAxis();
CLI::Validator Refinements();

}  // namespace quorvel::batch
