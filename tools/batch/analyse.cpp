#include <algorithm>
#include <filesystem>
#include <optional>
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
#include "tools/run/snapshots.h"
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

// What an analysis of a log reads: the log, the model file, the records that
// LogModel looks for and the snapshot folder's files. The paths live in
// `paths`, which the caller keeps while it uses the list.
std::vector<NamedFile> Inputs(const AnalyseOptions& options, std::vector<std::string>& paths) {
  paths.clear();
  if (options.log != kStandardStream) {
    paths.push_back((fs::path(options.log).parent_path() / sweep::kMetadataName).string());
  }
  for (const std::string& path : run::SnapshotFolderPaths(options.snapshots)) paths.push_back(path);
  std::vector<NamedFile> inputs{
      {"the log", &options.log}, {"--model", &options.modelFile}, {"--measured", &options.measured}};
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const bool beside = i == 0 && options.log != kStandardStream;
    inputs.push_back({beside ? "the run's record beside the log" : "--snapshots", &paths[i]});
  }
  return inputs;
}

// An experiment's bands, read from their CSV file, instead of a log.
int AnalyseMeasured(const AnalyseOptions& options, std::ostream& out, std::ostream& err) {
  if (Result<> apart = CheckApart({{"--measured", &options.measured}, {"--model", &options.modelFile}},
                                  {{"--bands", &options.results.bands},
                                   {"--figure", &options.results.figure},
                                   {"--laws", &options.results.laws}});
      !apart) {
    Complain(err, apart.Error());
    return kBadInput;
  }
  const Result<analysis::MeasuredFile> measured = analysis::ReadMeasuredFile(options.measured);
  if (!measured) {
    if (console::Interrupted()) {
      Complain(err, "interrupted while reading " + options.measured + "; nothing was analysed");
      return kInterrupted;
    }
    Complain(err, measured.Error());
    return kBadInput;
  }
  for (const std::string& warning : measured.Value().warnings) Complain(err, "warning: " + warning);
  ResultFiles files(options.results, options.model);
  if (Result<> opened = files.Open(); !opened) {
    Complain(err, opened.Error());
    return kLogFailed;
  }
  const analysis::BandPattern pattern = analysis::MeasuredPattern(measured.Value().bands);
  analysis::Laws laws = analysis::FindMeasuredLaws(pattern, options.fitFrom);
  if (!measured.Value().timed) {
    laws.time.reset();
    laws.timeNotTested = "no times: the file has no time_s";
  }
  const std::string title = "measured bands " + std::filesystem::path(options.measured).filename().string();
  if (Result<> written = files.Write(pattern, laws, nullptr, title); !written) {
    if (console::Interrupted()) {
      Complain(err, "interrupted; the result files not yet complete were not written");
      return kInterrupted;
    }
    Complain(err, written.Error());
    return kLogFailed;
  }
  if (!options.quiet) {
    out << "measured: " << options.measured << ", " << Counted(measured.Value().bands.size(), "band") << "\n"
        << analysis::Summary(pattern, laws);
  }
  return 0;
}

// A log's onsets, on the grid of the model of the run that wrote it.
struct ReadLog {
  std::optional<RunParameters> model;
  ColumnGrid grid = kBuiltInGrid;
  std::vector<analysis::Onset> onsets;
};

// The log of `options`, read on its run's grid; 0, or the exit code of why
// not. An empty log is refused unless it is compared with an experiment:
// a run in which nothing precipitated misfits it with every band unmatched.
int ReadAnalysedLog(const AnalyseOptions& options, const std::string& logName, ReadLog& read, std::ostream& err) {
  const bool fromInput = options.log == kStandardStream;
  const Result<std::optional<RunParameters>> model = LogModel(options);
  if (!model) {
    Complain(err, model.Error());
    return kBadInput;
  }
  read.model = model.Value();
  read.grid = read.model ? GridOf(*read.model) : kBuiltInGrid;
  Result<std::vector<analysis::Onset>> onsets =
      read.model ? (fromInput ? analysis::ReadOnsetLogFromStandardInput(read.grid)
                              : analysis::ReadOnsetLog(options.log, read.grid))
                 : (fromInput ? analysis::ReadLogOfUnknownGridFromStandardInput(kGiveTheModel)
                              : analysis::ReadLogOfUnknownGrid(options.log, kGiveTheModel));
  if (!onsets) {
    // A pipe, a FIFO or standard input that was waited for in vain.
    if (console::Interrupted()) {
      Complain(err, "interrupted while reading " + logName + "; nothing was analysed");
      return kInterrupted;
    }
    Complain(err, onsets.Error());
    return kBadInput;
  }
  if (onsets.Value().empty() && options.measured.empty()) {
    Complain(err, logName + ": the log is empty, no cell has precipitated: nothing to analyse");
    return kBadInput;
  }
  read.onsets = std::move(onsets).Value();
  return 0;
}

// An interrupt ends the work between rows and between files; the files not
// yet complete go with their temporary names.
bool Interrupted(std::ostream& err) {
  if (!console::Interrupted()) return false;
  Complain(err, "interrupted; the result files not yet complete were not written");
  return true;
}

// The rows of the snapshots folder into the space-time picture, a row at a
// time; 0, or the exit code of why not.
int ReadSpaceTime(analysis::SnapshotReader& snapshots, analysis::SpaceTime& spaceTime, std::ostream& err) {
  analysis::SnapshotRow row;
  for (;;) {
    if (Interrupted(err)) return kInterrupted;
    const Result<bool> next = snapshots.Next(row);
    if (!next) {
      Complain(err, next.Error());
      return kBadInput;
    }
    if (!next.Value()) return 0;
    spaceTime.Add(row.time, row.values[3], row.values[2]);
  }
}

// The figures' title: the log's name alone, for the folders of the machine
// it ran on tell a reader nothing, with the run's parameters wherever they
// are known, so that the runs of a sweep tell apart.
std::string AnalysedTitle(const AnalyseOptions& options, const std::optional<RunParameters>& model) {
  const std::string logTitle = options.log == kStandardStream
                                   ? "band-onset log from standard input"
                                   : "band-onset log " + std::filesystem::path(options.log).filename().string();
  return model ? RunTitle(*model, ", time limit " + Elapsed(model->timelimit) + "; " + logTitle) : logTitle;
}

// The result files of the log's bands and laws, and the kymograph of the snapshots.
int WriteAnalysed(const AnalyseOptions& options, ResultFiles& files, const ReadLog& read,
                  const analysis::SpaceTime& spaceTime, const analysis::BandPattern& pattern,
                  const analysis::Laws& laws, std::ostream& err) {
  const std::string title = AnalysedTitle(options, read.model);
  if (Result<> written = files.Write(pattern, laws, nullptr, title); !written) {
    if (Interrupted(err)) return kInterrupted;
    Complain(err, written.Error());
    return kLogFailed;
  }
  if (options.snapshots.empty()) return 0;
  if (Interrupted(err)) return kInterrupted;
  if (Result<> written = files.WriteKymograph(spaceTime, read.onsets, title); !written) {
    if (Interrupted(err)) return kInterrupted;
    Complain(err, written.Error());
    return kLogFailed;
  }
  return 0;
}

}  // namespace

int AnalyseLog(const AnalyseOptions& options, std::ostream& out, std::ostream& err) {
  if (!options.measured.empty() && !options.logGiven) return AnalyseMeasured(options, out, err);
  const std::string logName = options.log == kStandardStream ? analysis::kStandardInputName : options.log;
  std::vector<std::string> inputPaths;
  if (Result<> apart = CheckApart(Inputs(options, inputPaths), {{"--bands", &options.results.bands},
                                                                {"--figure", &options.results.figure},
                                                                {"--laws", &options.results.laws},
                                                                {"--kymograph", &options.results.kymograph}});
      !apart) {
    Complain(err, apart.Error());
    return kBadInput;
  }
  // The experiment the log's run is compared with, read before the log, as a run reads it before it starts.
  std::optional<fit::Measurement> measured;
  if (!options.measured.empty()) {
    if (const int code = ReadMeasured(options.measured, measured, err); code != 0) return code;
  }
  ReadLog read;
  if (const int code = ReadAnalysedLog(options, logName, read, err); code != 0) return code;
  // The run's own time limit, as its misfit was told at its end: --timelimit's,
  // else its model's; the built-in run's for a log of no known run.
  const double timeLimit = options.timelimit ? *options.timelimit
                           : read.model      ? read.model->timelimit
                                             : RunParameters().timelimit;
  // p, and c for its picture: the folder is checked whole before anything
  // is created, then read a row at a time, into at most the picture's rows.
  const bool ofC = options.results.kymographOf == analysis::KymographSpecies::Intermediate;
  const bool wanted[] = {false, false, ofC, true};
  analysis::SnapshotReader snapshots(options.snapshots, wanted, read.grid.cells);
  if (!options.snapshots.empty()) {
    if (Result<> opened = snapshots.Open(); !opened) {
      Complain(err, opened.Error());
      return kBadInput;
    }
  }
  ResultFiles files(options.results, read.model);
  if (Result<> opened = files.Open(); !opened) {
    Complain(err, opened.Error());
    return kLogFailed;
  }
  if (measured) files.Compare(*measured, timeLimit);
  analysis::SpaceTime spaceTime(analysis::kKymographRows, read.grid);
  if (!options.snapshots.empty()) {
    if (const int code = ReadSpaceTime(snapshots, spaceTime, err); code != 0) return code;
  }
  if (Interrupted(err)) return kInterrupted;
  const analysis::BandPattern pattern = analysis::GroupBands(read.onsets, read.grid);
  const analysis::Laws laws = analysis::FindLaws(pattern, options.fitFrom);
  if (const int code = WriteAnalysed(options, files, read, spaceTime, pattern, laws, err); code != 0) return code;
  if (!options.quiet) {
    out << "log: " << logName << ", " << Counted(read.onsets.size(), "line") << "\n"
        << analysis::Summary(pattern, laws);
    if (measured) {
      out << MisfitText(options.measured, pattern, *measured, timeLimit);
      // A run compares its bands at their precipitate's centroid; a log has none.
      if (std::any_of(pattern.bands.begin(), pattern.bands.end(),
                      [](const analysis::Band& band) { return band.Extent() > 1; })) {
        out << "  the log holds no precipitate: its bands of more than one cell are compared at their middle, where "
               "the run that wrote it took their precipitate's centroid\n";
      }
    }
  }
  return 0;
}

}  // namespace quorvel::batch
