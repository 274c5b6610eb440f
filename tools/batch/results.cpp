/*
 * Keeps a command's files from overwriting one another, words the text that describes a run, and
 * turns a finished analysis into its result files. A caller checks the paths with CheckApart,
 * builds ResultFiles and opens it before the long work, then calls Write and, for the space-time
 * picture, WriteKymograph. What Write adds beyond its arguments comes from members: the model
 * given at construction, the precipitate's law and the measured bands, so those last two must be
 * set before it. Failures travel back as a Result, except in ReadMeasured, which prints them
 * itself and returns an exit code.
 */
#include "tools/batch/results.h"

#include <cstdio>

#include "tools/analysis/laws_json.h"
#include "tools/analysis/profiles.h"
#include "tools/batch/program.h"
#include "tools/figures/dish.h"
#include "tools/figures/figure.h"
#include "tools/run/model_file.h"
#include "tools/run/model_keys.h"
#include "tools/text/number_text.h"

namespace quorvel::batch {
namespace {

// A null pointer stands for a file that was not asked for; the methods below test the pointer
// instead of the path.
std::unique_ptr<analysis::OutputFile> FileFor(const std::string& path) {
  return path.empty() ? nullptr : std::make_unique<analysis::OutputFile>(path);
}

// Empty: not asked for; kStandardStream: a stream, no file that another could overwrite.
bool IsNoFile(const NamedFile& file) { return file.path->empty() || *file.path == kStandardStream; }

// Succeeds when either side is no file, so two empty paths or two standard streams do not clash.
// The message puts `later` first, as the option to change.
Result<> Clash(const NamedFile& later, const NamedFile& earlier) {
  if (IsNoFile(later) || IsNoFile(earlier) || !analysis::SameFile(*earlier.path, *later.path)) return {};
  return Fail(std::string(later.option) + ": the same file as " + earlier.option + ", '" + *later.path + "'");
}

}  // namespace

// Takes each pair once, the earlier file as the one already claimed: three files are compared as
// 0-1, 0-2, 1-2. The first clash found is the one returned, so the list's order decides which
// option is named.
Result<> CheckDistinct(const std::vector<NamedFile>& files) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    for (std::size_t j = i + 1; j < files.size(); ++j) {
      if (Result<> apart = Clash(files[j], files[i]); !apart) return apart;
    }
  }
  return {};
}

Result<> CheckApart(const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs) {
  // Outputs are compared among themselves first, so a clash between two of them is told ahead of
  // one with an input.
  if (Result<> distinct = CheckDistinct(outputs); !distinct) return distinct;
  for (const NamedFile& output : outputs) {
    for (const NamedFile& input : inputs) {
      if (Result<> apart = Clash(output, input); !apart) return apart;
    }
  }
  return {};
}

// On failure `measured` is left as it was.
int ReadMeasured(const std::string& path, std::optional<fit::Measurement>& measured, std::ostream& err) {
  Result<fit::Measurement> read = fit::ReadMeasurement(path);
  if (!read) {
    Complain(err, read.Error());
    return kBadInput;
  }
  // The warnings are told before the move below empties the result they are read from.
  for (const std::string& warning : read.Value().warnings) Complain(err, "warning: " + warning);
  measured = std::move(read.Value());
  return 0;
}

std::string MisfitText(const std::string& path, const analysis::BandPattern& pattern, const fit::Measurement& measured,
                       double timeLimit) {
  return "misfit to " + path + ": " + fit::MisfitLine(fit::MisfitOf(pattern, measured, timeLimit)) + " (position sd " +
         PlainText(fit::kDefaultPositionSd) + " m where the file gives none" +
         (measured.timed ? ", time sd " + PlainText(measured.timeSd) + " s" : std::string()) + ")\n";
}

std::string RunTitle(const RunParameters& run, const std::string& after) {
  char text[200];
  // snprintf cuts the text at 199 characters instead of overrunning; the parts of open length are
  // appended to the string afterwards.
  std::snprintf(text, sizeof text, "%s threshold, InConc %g, OutConc %g, Dc %g m²/s", VariantName(run.threshold),
                run.inConc, run.outConc, run.dc);
  std::string title = text;
  if (const std::string changed = ChangedConstantsText(run); !changed.empty()) title += ", " + changed;
  if (run.refine != 1) title += ", grid refined " + std::to_string(run.refine) + " times";
  return title + after;
}

ResultFiles::ResultFiles(const ResultPaths& paths, const std::optional<RunParameters>& model)
    : _bands(FileFor(paths.bands)),
      _profiles(FileFor(paths.profiles)),
      _figure(FileFor(paths.figure)),
      _laws(FileFor(paths.laws)),
      _kymograph(FileFor(paths.kymograph)),
      _kymographOf(paths.kymographOf),
      _kymographView(paths.kymographView),
      _dish(FileFor(paths.dish)),
      _dishOf(paths.dishOf),
      _figureSize(paths.figureSize),
      _figurePanels(paths.figurePanels),
      _model(model) {}

Result<> ResultFiles::Open() {
  // Tested before any file is opened, so a refused dish leaves nothing begun. The missing model
  // comes first in the condition, since the geometry may be read only from a model that is there.
  if (_dish && (!_model || _model->geometry == Geometry::Column)) {
    return Fail(
        "--dish: the run is a column, which has no rings to draw; give its model \"geometry\": \"disc\" "
        "or \"sphere\"");
  }
  for (const auto* file : {&_bands, &_profiles, &_figure, &_laws, &_kymograph, &_dish}) {
    if (!*file) continue;
    if (Result<> opened = (*file)->Open(); !opened) return opened;
  }
  return {};
}

// Each file is committed on its own: the first failure returns at once, the files before it stay
// written and those after it are not.
Result<> ResultFiles::Write(const analysis::BandPattern& pattern, const analysis::Laws& laws,
                            const analysis::ColumnState* snapshot, const std::string& title) {
  if (_bands) {
    if (Result<> written = _bands->Commit(analysis::BandsCsv(pattern, laws.fit)); !written) return written;
  }
  if (_profiles && snapshot != nullptr) {
    if (Result<> written = _profiles->Commit(analysis::ProfilesCsv(*snapshot)); !written) return written;
  }
  if (_laws) {
    std::string json = analysis::LawsJson(pattern, laws);
    // The law goes into the JSON before the model is added around or beside it, and only if
    // SetPrecipitateLaw was called earlier.
    if (_precipitateLaw) json = analysis::WithPrecipitateLaw(json, *_precipitateLaw);
    if (Result<> written = _laws->Commit(_model ? WithModel(json, *_model) : json); !written) return written;
  }
  if (_dish && snapshot != nullptr && _model) {
    const Result<analysis::FigureFormat> format = analysis::FigureFormatOf(_dish->Path());
    if (!format) return Fail("cannot write \"" + _dish->Path() + "\": " + format.Error());
    const std::string picture =
        analysis::Dish(format.Value(), title, *snapshot, _model->geometry, _dishOf, _figureSize);
    if (Result<> written = _dish->Commit(picture); !written) return written;
  }
  // The figure comes last, so this return skips nothing else; another output has to be written
  // above it.
  if (!_figure) return {};
  const Result<analysis::FigureFormat> format = analysis::FigureFormatOf(_figure->Path());
  if (!format) return Fail("cannot write \"" + _figure->Path() + "\": " + format.Error());
  if (!_measured) {
    return _figure->Commit(
        analysis::Figure(format.Value(), title, snapshot, pattern, laws, "", _figureSize, _figurePanels));
  }
  // The misfit is worked out again here for its shift alone, with the time limit Compare stored.
  const analysis::MeasuredOverlay overlay{_measured->bands, _measured->timed,
                                          fit::MisfitOf(pattern, *_measured, _timeLimit).shift};
  return _figure->Commit(
      analysis::Figure(format.Value(), title, snapshot, pattern, laws, "", _figureSize, _figurePanels, &overlay));
}

// Keeps a copy, so the caller's measurement need not outlive the call.
void ResultFiles::Compare(const fit::Measurement& measured, double timeLimit) {
  _measured = measured;
  _timeLimit = timeLimit;
}

// Succeeds without doing anything when no kymograph was asked for, so callers need not check
// first.
Result<> ResultFiles::WriteKymograph(const analysis::SpaceTime& data, const std::vector<analysis::Onset>& onsets,
                                     const std::string& title) {
  if (!_kymograph) return {};
  const Result<analysis::FigureFormat> format = analysis::FigureFormatOf(_kymograph->Path());
  if (!format) return Fail("cannot write \"" + _kymograph->Path() + "\": " + format.Error());
  return _kymograph->Commit(
      analysis::Kymograph(format.Value(), title, data, onsets, _kymographOf, "", _kymographView, _figureSize));
}

}  // namespace quorvel::batch
