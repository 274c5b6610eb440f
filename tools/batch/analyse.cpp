#include <ostream>
#include <vector>

#include "tools/analysis/onsets.h"
#include "tools/analysis/report.h"
#include "tools/batch/commands.h"
#include "tools/batch/results.h"
#include "tools/batch/run.h"

namespace quorvel::batch {

int AnalyseLog(const AnalyseOptions& options, std::ostream& out, std::ostream& err) {
  if (Result<> distinct = CheckDistinct(
          {{"the log", &options.log}, {"--bands", &options.results.bands}, {"--figure", &options.results.figure}});
      !distinct) {
    err << "quorvel-batch: " << distinct.Error() << "\n";
    return kBadInput;
  }
  std::vector<analysis::Onset> onsets;
  std::string error;
  if (!analysis::ReadOnsetLog(options.log, onsets, error)) {
    err << "quorvel-batch: " << error << "\n";
    return kBadInput;
  }
  if (onsets.empty()) {
    err << "quorvel-batch: " << options.log << ": the log is empty, no cell has precipitated: nothing to analyse\n";
    return kBadInput;
  }
  ResultFiles files(options.results);
  if (Result<> opened = files.Open(); !opened) {
    err << "quorvel-batch: " << opened.Error() << "\n";
    return kLogFailed;
  }
  const analysis::BandPattern pattern = analysis::GroupBands(onsets);
  const analysis::Laws laws = analysis::FindLaws(pattern);
  if (Result<> written = files.Write(pattern, laws, nullptr, "band-onset log " + options.log); !written) {
    err << "quorvel-batch: " << written.Error() << "\n";
    return kLogFailed;
  }
  if (!options.quiet) {
    out << "log: " << options.log << ", " << onsets.size() << " lines\n" << analysis::Summary(pattern, laws);
  }
  return 0;
}

}  // namespace quorvel::batch
