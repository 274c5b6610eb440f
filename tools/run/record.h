#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "model/validity.h"
#include "tools/analysis/bands.h"
#include "tools/analysis/laws.h"
#include "tools/run/rules.h"

namespace quorvel::run {

// The most runs a sweep has; a record's run is numbered from 1 to this.
inline constexpr std::size_t kMaxRuns = 100000;

// Where and when a run was made: for its reader, never part of what makes
// two runs the same. A record of an earlier version has only the program; the
// others are empty then.
struct Provenance {
  std::string program;  // the program and its version, "quorvel-batch 1.0.0"
  std::string version;  // "1.0.0"
  std::string kernel;   // the step kernel that ran it, StepKernel::name
  std::string date;     // when it began, UtcDate
};

// The program's provenance for a run that begins now, on the kernel a
// calculator built now steps with.
Provenance ProvenanceNow(const std::string& program, const std::string& version);

// The figures of a run's laws that its row of the summary shows.
struct LawFigures {
  int bandsUsed = 0;
  std::optional<double> fitFrom;        // m, the centre of the first band used
  std::optional<double> chosenFitFrom;  // m, the position --fit-from gave, if any
  std::string pattern;                  // SpacingVerdict
  // Each figure with its standard error and its uncertainty all told
  // (absent from the records of earlier versions).
  std::optional<double> onePlusP;
  std::optional<double> onePlusPSe;
  std::optional<double> onePlusPUncertainty;
  std::optional<double> spacing;  // m
  std::optional<double> spacingSe;
  std::optional<double> spacingUncertainty;
  std::optional<double> spacingR2;
  std::optional<double> lastRatioMean;
  std::optional<double> lastRatioSd;
  std::optional<double> transitionBand;
  std::string timeLaw;                 // TimeLawVerdict
  std::optional<double> timeConstant;  // A, m/√s
  std::optional<double> timeConstantSe;
  std::optional<double> timeConstantUncertainty;
  std::optional<double> timeOffset;  // x0, m
  std::optional<double> timeOffsetSe;
  std::optional<double> timeOffsetUncertainty;
  std::optional<double> timeR2;
  std::optional<double> timeExponent;
  std::optional<double> timeExponentSe;
  std::optional<double> timeExponentUncertainty;
  std::optional<double> widthExponent;
};

// What a run folder's metadata file holds: the run's parameters (its whole
// model, under "model", beside the start parameters), the program
// that made it, and its result, the laws as the --laws file of a run has
// them. Figures that do not apply to the pattern are absent (null in the
// file, empty in the summary).
struct RunRecord {
  Provenance provenance;
  std::size_t run = 0;
  RunParameters parameters;
  double simulated = 0.0;  // s
  long logLines = 0;
  // Whether the run stayed within the model's valid range; unknown for a
  // record of an earlier version, which did not check.
  std::optional<bool> valid;
  std::optional<Violation> invalid;  // where it left that range, which ended it
  int bands = 0;
  int zoneCells = 0;
  std::string laws;    // LawsJson
  LawFigures figures;  // read from it
  double wall = 0.0;   // s
  // s between the snapshots in the run folder; none without them, and for a
  // record of an earlier version
  std::optional<double> snapshotEvery;
  // Over refinements, what the finest run of a point says of the grid term
  // its uncertainties carry ("measured", or "not measured: one_plus_p (no
  // law at R = 4: spacing transition)"), summary.csv's `grid`; empty for the
  // other runs. The summary's, not the run's: not in run.json.
  std::string grid;
};

// An invalid run keeps its counts but gets no laws: its bands are no result
// of the model.
RunRecord MakeRecord(const Provenance& provenance, std::size_t run, const RunParameters& parameters, double simulated,
                     long logLines, const analysis::BandPattern& pattern, const analysis::Laws& laws,
                     const std::optional<Violation>& invalid, double wall);

std::string RecordJson(const RunRecord& record);

// A record is a few hundred bytes: a file far longer is none.
inline constexpr std::size_t kMaxRecordBytes = std::size_t{1} << 20;

// Fails with the reason when the text is not such a record, also when a
// count is beyond what a run can have (a record edited by hand, say). A
// record of an earlier version, without "model", is of a run of the
// built-in constants.
Result<RunRecord> ParseRecord(const std::string& text);

// How a run with snapshots ended, as their run.json tells it.
enum class RunEnd { Complete, Interrupted, LeftValidRange, LogFailed };
const char* RunEndName(RunEnd end);  // "complete", "interrupted", "left_valid_range", "log_failed"

// What a folder of snapshots holds beside its arrays, to read them without
// the command that made them: the run's parameters and whole model, the grid
// it stepped on (refinement applied), the program and how the run ended.
struct SnapshotRecord {
  Provenance provenance;
  RunParameters parameters;
  double every = 0.0;  // s between the rows
  std::size_t rows = 0;
  double simulated = 0.0;  // s, the last row's time
  RunEnd end = RunEnd::Complete;
  std::optional<Violation> invalid;  // where the run left the valid range, with LeftValidRange
};

std::string SnapshotRecordJson(const SnapshotRecord& record);

// ISO 8601 in UTC to the second, "2026-12-22T08:15:00Z".
std::string UtcDate(std::chrono::system_clock::time_point when);

// Whether two runs are the same run: the start parameters and every constant
// of the model, its refinement included.
bool SameParameters(const RunParameters& x, const RunParameters& y);

}  // namespace quorvel::run
