#pragma once

#include <memory>
#include <string>

#include "model/concdata.h"
#include "tools/analysis/bands.h"
#include "tools/analysis/files.h"
#include "tools/analysis/laws.h"
#include "tools/batch/options.h"

namespace quorvel::batch {

// The result files that were asked for. Open makes them before any long
// work, so that a place that cannot take them is known at once; each appears
// under its name only when Write has completed it, and none if the work ends
// early.
class ResultFiles {
 public:
  explicit ResultFiles(const ResultPaths& paths);

  bool Open(std::string& error);

  // The profiles and the figure's profiles need the snapshot; without one
  // the figure has only the band diagram.
  bool Write(const analysis::BandPattern& pattern, const analysis::Laws& laws, const ConcData* snapshot,
             const std::string& title, std::string& error);

 private:
  std::unique_ptr<analysis::OutputFile> _bands;
  std::unique_ptr<analysis::OutputFile> _profiles;
  std::unique_ptr<analysis::OutputFile> _figure;
};

}  // namespace quorvel::batch
