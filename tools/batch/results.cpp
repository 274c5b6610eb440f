#include "tools/batch/results.h"

#include "tools/analysis/figure.h"
#include "tools/analysis/profiles.h"

namespace quorvel::batch {
namespace {

std::unique_ptr<analysis::OutputFile> FileFor(const std::string& path) {
  return path.empty() ? nullptr : std::make_unique<analysis::OutputFile>(path);
}

}  // namespace

ResultFiles::ResultFiles(const ResultPaths& paths)
    : _bands(FileFor(paths.bands)), _profiles(FileFor(paths.profiles)), _figure(FileFor(paths.figure)) {}

bool ResultFiles::Open(std::string& error) {
  for (const auto* file : {&_bands, &_profiles, &_figure}) {
    if (*file && !(*file)->Open(error)) return false;
  }
  return true;
}

bool ResultFiles::Write(const analysis::BandPattern& pattern, const analysis::Laws& laws, const ConcData* snapshot,
                        const std::string& title, std::string& error) {
  if (_bands && !_bands->Commit(analysis::BandsCsv(pattern), error)) return false;
  if (_profiles && snapshot != nullptr && !_profiles->Commit(analysis::ProfilesCsv(*snapshot), error)) return false;
  if (!_figure) return true;
  analysis::FigureFormat format = analysis::FigureFormat::Svg;  // the command line takes .svg and .png only
  analysis::FigureFormatOf(_figure->Path(), format);
  return _figure->Commit(analysis::Figure(format, title, snapshot, pattern, laws), error);
}

}  // namespace quorvel::batch
