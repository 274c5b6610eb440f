#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "model/elapsed.h"
#include "tools/analysis/measured.h"
#include "tools/analysis/npy.h"
#include "tools/analysis/onsets.h"
#include "tools/analysis/report.h"
#include "tools/batch/commands.h"
#include "tools/batch/console.h"
#include "tools/batch/program.h"
#include "tools/batch/results.h"
#include "tools/batch/run.h"
#include "tools/run/log_record.h"
#include "tools/run/model_file.h"
#include "tools/sweep/sweep.h"
#include "tools/text/words.h"

namespace quorvel::batch {

namespace {

namespace fs = std::filesystem;

std::string Elapsed(double time) {
  char text[64];
  FormatElapsed(text, sizeof text, time);
  return text;
}

// What a refusal of a log of unknown grid advises.
constexpr char kGiveTheModel[] = "give the run's model with --model (its model file, or a record of its run)";

// The model of the run that wrote the log, whose grid it is on: --model's;
// else the record a run writes beside its log, the record of a sweep's run
// folder that holds the log, or that of the snapshots folder given with it;
// none where there is none, and the log must be plainly of the built-in grid.
Result<std::optional<RunParameters>> LogModel(const AnalyseOptions& options) {
  if (options.model) return options.model;
  if (options.log != kStandardStream) {
    const Result<std::optional<RunParameters>> recorded = ReadLogRecord(options.log);
    if (!recorded) return Fail(recorded.Error() + "; " + kGiveTheModel);
    if (recorded.Value()) return recorded;
  }
  std::vector<fs::path> records;
  if (options.log != kStandardStream) records.push_back(fs::path(options.log).parent_path() / sweep::kMetadataName);
  if (!options.snapshots.empty()) records.push_back(fs::path(options.snapshots) / sweep::kMetadataName);
  for (const fs::path& record : records) {
    std::error_code fault;
    if (!fs::is_regular_file(record, fault)) continue;
    const Result<RunParameters> model = ReadRecordModel(record.string());
    if (!model) return Fail(model.Error() + "; " + kGiveTheModel);
    return std::optional<RunParameters>(model.Value());
  }
  return std::optional<RunParameters>();
}

// An experiment's bands, read from their CSV file, instead of a log.
int AnalyseMeasured(const AnalyseOptions& options, std::ostream& out, std::ostream& err) {
  if (Result<> distinct = CheckDistinct({{"--measured", &options.measured},
                                         {"--bands", &options.results.bands},
                                         {"--figure", &options.results.figure},
                                         {"--laws", &options.results.laws}});
      !distinct) {
    Complain(err, distinct.Error());
    return kBadInput;
  }
  const Result<std::vector<analysis::MeasuredBand>> measured = analysis::ReadMeasuredBands(options.measured);
  if (!measured) {
    Complain(err, measured.Error());
    return kBadInput;
  }
  ResultFiles files(options.results, options.model);
  if (Result<> opened = files.Open(); !opened) {
    Complain(err, opened.Error());
    return kLogFailed;
  }
  const analysis::BandPattern pattern = analysis::MeasuredPattern(measured.Value());
  const analysis::Laws laws = analysis::FindMeasuredLaws(pattern, options.fitFrom);
  const std::string title = "measured bands " + std::filesystem::path(options.measured).filename().string();
  if (Result<> written = files.Write(pattern, laws, nullptr, title); !written) {
    Complain(err, written.Error());
    return kLogFailed;
  }
  if (!options.quiet) {
    out << "measured: " << options.measured << ", " << Counted(measured.Value().size(), "band") << "\n"
        << analysis::Summary(pattern, laws);
  }
  return 0;
}

}  // namespace

int AnalyseLog(const AnalyseOptions& options, std::ostream& out, std::ostream& err) {
  if (!options.measured.empty()) return AnalyseMeasured(options, out, err);
  const bool fromInput = options.log == kStandardStream;
  const std::string logName = fromInput ? analysis::kStandardInputName : options.log;
  if (Result<> distinct = CheckDistinct({{"the log", &options.log},
                                         {"--bands", &options.results.bands},
                                         {"--figure", &options.results.figure},
                                         {"--laws", &options.results.laws},
                                         {"--kymograph", &options.results.kymograph}});
      !distinct) {
    Complain(err, distinct.Error());
    return kBadInput;
  }
  const Result<std::optional<RunParameters>> model = LogModel(options);
  if (!model) {
    Complain(err, model.Error());
    return kBadInput;
  }
  const ColumnGrid grid = model.Value() ? GridOf(*model.Value()) : kBuiltInGrid;
  const Result<std::vector<analysis::Onset>> onsets =
      model.Value()
          ? (fromInput ? analysis::ReadOnsetLogFromStandardInput(grid) : analysis::ReadOnsetLog(options.log, grid))
          : (fromInput ? analysis::ReadLogOfUnknownGridFromStandardInput(kGiveTheModel)
                       : analysis::ReadLogOfUnknownGrid(options.log, kGiveTheModel));
  if (!onsets) {
    Complain(err, onsets.Error());
    return kBadInput;
  }
  if (onsets.Value().empty()) {
    Complain(err, logName + ": the log is empty, no cell has precipitated: nothing to analyse");
    return kBadInput;
  }
  // p, and c for its picture: the folder is checked whole before anything
  // is created, then read a row at a time, into at most the picture's rows.
  const bool ofC = options.results.kymographOf == analysis::KymographSpecies::Intermediate;
  const bool wanted[] = {false, false, ofC, true};
  analysis::SnapshotReader snapshots(options.snapshots, wanted, grid.cells);
  if (!options.snapshots.empty()) {
    if (Result<> opened = snapshots.Open(); !opened) {
      Complain(err, opened.Error());
      return kBadInput;
    }
  }
  ResultFiles files(options.results, model.Value());
  if (Result<> opened = files.Open(); !opened) {
    Complain(err, opened.Error());
    return kLogFailed;
  }
  // An interrupt ends the work between rows and between files; the files
  // not yet complete go with their temporary names.
  const auto interrupted = [&err] {
    if (!console::Interrupted()) return false;
    Complain(err, "interrupted; the result files not yet complete were not written");
    return true;
  };
  analysis::SpaceTime spaceTime(analysis::kKymographRows, grid);
  if (!options.snapshots.empty()) {
    analysis::SnapshotRow row;
    for (;;) {
      if (interrupted()) return kInterrupted;
      const Result<bool> next = snapshots.Next(row);
      if (!next) {
        Complain(err, next.Error());
        return kBadInput;
      }
      if (!next.Value()) break;
      spaceTime.Add(row.time, row.values[3], row.values[2]);
    }
  }
  if (interrupted()) return kInterrupted;
  const analysis::BandPattern pattern = analysis::GroupBands(onsets.Value(), grid);
  const analysis::Laws laws = analysis::FindLaws(pattern, options.fitFrom);
  // The name alone: the folders of the machine it ran on tell a reader nothing.
  const std::string logTitle = fromInput ? "band-onset log from standard input"
                                         : "band-onset log " + std::filesystem::path(options.log).filename().string();
  // The run's parameters wherever they are known, so that the runs of a sweep tell apart.
  const std::string title =
      model.Value() ? RunTitle(*model.Value(), ", time limit " + Elapsed(model.Value()->timelimit) + "; " + logTitle)
                    : logTitle;
  if (Result<> written = files.Write(pattern, laws, nullptr, title); !written) {
    Complain(err, written.Error());
    return kLogFailed;
  }
  if (!options.snapshots.empty()) {
    if (interrupted()) return kInterrupted;
    if (Result<> written = files.WriteKymograph(spaceTime, onsets.Value(), title); !written) {
      Complain(err, written.Error());
      return kLogFailed;
    }
  }
  if (!options.quiet) {
    out << "log: " << logName << ", " << Counted(onsets.Value().size(), "line") << "\n"
        << analysis::Summary(pattern, laws);
  }
  return 0;
}

}  // namespace quorvel::batch
