#pragma once

#include <algorithm>
#include <memory>
#include <string>

#include "model/calculator.h"
#include "model/run.h"
#include "support/scratch.h"

namespace quorvel::batch::stepped {

// The log of the calculator stepped by hand until it leaves the model's
// valid range or reaches its time limit: what a run of these parameters must
// log, line for line, however it is run.
inline std::string SteppedLog(const RunParameters& run, const std::string& path) {
  WithThreshold(run, [&](auto threshold) {
    auto calc = std::make_unique<Calculator<decltype(threshold)>>(run, path.c_str());
    while (!calc->Finished() && !calc->LeftValidRange()) {
      calc->Do();
      calc->Swap();
    }
  });
  return quorvel::test::ReadFile(path);
}

inline long LineCount(const std::string& text) { return static_cast<long>(std::count(text.begin(), text.end(), '\n')); }

}  // namespace quorvel::batch::stepped
