#include "tools/sweep/sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "model/step.h"
#include "support/scratch.h"
#include "tools/run/lock.h"
#include "tools/run/record.h"
#include "tools/run/simulate.h"
#include "tools/sweep/convergence.h"
#include "tools/sweep/matalon_packter.h"
#include "tools/sweep/report_page.h"
#include "tools/sweep/summary.h"
#include "tools/text/number_text.h"

namespace quorvel::sweep {
namespace {

namespace fs = std::filesystem;

// Two concentrations by two thresholds, five simulated minutes each: the
// classic threshold's first band forms after a minute.
SweepOptions Tiny(const test::ScratchDir& dir, double timelimit = 300.0) {
  // Four runs, with the threshold varying slowest: 1 and 2 are Time at 0.03 and 0.04, 3 and 4 are
  // Classic at the same two. The tests below address runs by these numbers.
  SweepOptions options;
  options.grid.thresholds = {Variant::Time, Variant::Classic};
  options.grid.inConc = ParseAxis(rules::kInConc, "0.03,0.04").Value();
  options.grid.timelimit = timelimit;
  // Not created here: the sweep makes it. Tests that plant files or take a lock first have to
  // create it themselves.
  options.out = dir.File("sweep");
  // Fewer threads than runs, so one thread has to take a second run.
  options.jobs = 3;
  return options;
}

// The classic threshold at the built-in InConc, over the OutConc values given.
SweepOptions OverOutConc(const test::ScratchDir& dir, double timelimit, const char* outConc) {
  // Takes the output folder and the number of jobs from Tiny, then narrows the grid to one
  // threshold and one InConc, so that run k is the k-th OutConc.
  SweepOptions options = Tiny(dir, timelimit);
  options.grid.thresholds = {Variant::Classic};
  options.grid.inConc = ParseAxis(rules::kInConc, "0.036").Value();
  options.grid.outConc = ParseAxis(rules::kOutConc, outConc).Value();
  return options;
}

// The program and version are fixed, so that they can be compared with what the records hold.
SweepReport Swept(const SweepOptions& options, const SweepHooks& hooks = {}) {
  return RunSweep(options, "quorvel-batch 9.8.7", "9.8.7", hooks);
}

// Computed from the options as they are now, with k counted from 1. A change that does not enter
// the name, such as the time limit, still leads to the same folder.
fs::path Folder(const SweepOptions& options, std::size_t k) {
  return fs::path(options.out) / FolderName(k, options.grid.Size(), options.grid.Run(k));
}

std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

run::RunRecord RecordOf(const SweepOptions& options, std::size_t k) {
  const Result<run::RunRecord> record = run::ParseRecord(test::ReadFile((Folder(options, k) / kMetadataName).string()));
  EXPECT_TRUE(record) << record.Error();
  return record.Value();
}

// Counts line ends, so a last line without one is not counted, and a message on a single line
// gives 0.
std::size_t Lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(Sweep, RunsEveryRunInAFolderOfItsOwnAndSumsThemUp) {
  test::ScratchDir dir;
  const SweepOptions options = Tiny(dir);
  std::vector<std::size_t> progress;
  const std::string before = run::UtcDate(std::chrono::system_clock::now());
  SweepHooks hooks;
  hooks.progress = [&](std::size_t done, std::size_t total) {
    EXPECT_EQ(total, 4u);
    progress.push_back(done);
  };
  const SweepReport report = Swept(options, hooks);
  const std::string after = run::UtcDate(std::chrono::system_clock::now());
  ASSERT_EQ(report.end, SweepEnd::Done) << report.message;
  EXPECT_EQ(report.message, "");
  EXPECT_EQ(report.total, 4u);
  EXPECT_EQ(report.selected, 4u);
  EXPECT_EQ(report.runNow, 4u);
  EXPECT_EQ(report.complete, 0u);
  EXPECT_EQ(report.threads, 3u);
  EXPECT_EQ(report.summary, (fs::path(options.out) / kSummaryName).string());
  EXPECT_EQ(report.reportPage, (fs::path(options.out) / kReportPageName).string());
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 4u);

  EXPECT_EQ(
      Entries(options.out),
      (std::vector<std::string>{run::kLockName, "001-time-in0.03-out0.34-dc1e-11", "002-time-in0.04-out0.34-dc1e-11",
                                "003-classic-in0.03-out0.34-dc1e-11", "004-classic-in0.04-out0.34-dc1e-11",
                                "report.html", "summary.csv", kGridRecordName}));
  for (std::size_t k = 1; k <= 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(Entries(Folder(options, k)),
              (std::vector<std::string>{"bands.csv", "ccdata_temp_result.txt", "run.json"}));
    const run::RunRecord record = RecordOf(options, k);
    EXPECT_EQ(record.provenance.program, "quorvel-batch 9.8.7");
    EXPECT_EQ(record.provenance.version, "9.8.7");
    EXPECT_EQ(record.provenance.kernel, FastestStepKernel().name);
    // The dates are of one width: their order is that of their text.
    EXPECT_GE(record.provenance.date, before);
    EXPECT_LE(record.provenance.date, after);
    EXPECT_EQ(record.run, k);
    EXPECT_TRUE(run::SameParameters(record.parameters, options.grid.Run(k)));
    EXPECT_EQ(record.simulated, 300.0);
    EXPECT_EQ(record.logLines, static_cast<long>(Lines(test::ReadFile((Folder(options, k) / kLogFileName).string()))));
  }
  // The classic threshold has precipitated at the surface within five minutes, the other not yet.
  EXPECT_EQ(RecordOf(options, 1).logLines, 0);
  EXPECT_GT(RecordOf(options, 3).zoneCells, 0);
  EXPECT_EQ(test::ReadFile((Folder(options, 3) / kBandsName).string()).rfind("band,kind,", 0), 0u);

  const std::string summary = test::ReadFile((fs::path(options.out) / kSummaryName).string());
  EXPECT_EQ(Lines(summary), 5u) << summary;
  EXPECT_EQ(summary.rfind(SummaryHeader(), 0), 0u);
  EXPECT_NE(summary.find("\n3,003-classic-in0.03-out0.34-dc1e-11,classic,0.03,0.34,1e-11,300,true,,0,"),
            std::string::npos)
      << summary;
}

// OutConc 0.5 leaves the valid range within the first minute: that run ends
// at the first check, complete and marked, without laws; the sweep goes on
// and counts it.
TEST(Sweep, ARunThatLeavesTheValidRangeIsMarkedAndCounted) {
  test::ScratchDir dir;
  SweepOptions options = OverOutConc(dir, 600.0, "0.34,0.5");
  const SweepReport report = Swept(options);
  ASSERT_EQ(report.end, SweepEnd::Done) << report.message;
  EXPECT_EQ(report.runNow, 2u);
  EXPECT_EQ(report.invalid, 1u);

  const run::RunRecord sound = RecordOf(options, 1);
  EXPECT_EQ(sound.valid, true);
  EXPECT_EQ(sound.simulated, 600.0);
  const run::RunRecord invalid = RecordOf(options, 2);
  EXPECT_EQ(invalid.valid, false);
  ASSERT_TRUE(invalid.invalid);
  EXPECT_EQ(invalid.invalid->time, 25.0);
  EXPECT_EQ(invalid.simulated, 25.0) << "stopped where it left the range";
  EXPECT_EQ(invalid.laws, "");
  EXPECT_EQ(Entries(Folder(options, 2)), (std::vector<std::string>{"bands.csv", "ccdata_temp_result.txt", "run.json"}));

  const std::string summary = test::ReadFile((fs::path(options.out) / kSummaryName).string());
  EXPECT_NE(summary.find("\n1,001-classic-in0.036-out0.34-dc1e-11,classic,0.036,0.34,1e-11,600,true,,"),
            std::string::npos)
      << summary;
  EXPECT_NE(summary.find("\n2,002-classic-in0.036-out0.5-dc1e-11,classic,0.036,0.5,1e-11,600,false,25,"),
            std::string::npos)
      << summary;

  // Counted again from the records when the sweep finds them complete.
  const SweepReport again = Swept(options);
  EXPECT_EQ(again.runNow, 0u);
  EXPECT_EQ(again.invalid, 1u);
  options.runIndex = 2;
  EXPECT_EQ(Swept(options).invalid, 1u);
  options.runIndex = 1;
  EXPECT_EQ(Swept(options).invalid, 0u);
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  // Moves on by one character after a match, so overlapping matches would be counted separately.
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The page sums up the runs as the summary does, from their records and
// logs: also those of a sweep before, when it is resumed.
TEST(Sweep, WritesItsPageBesideTheSummaryAndAgainOnResume) {
  test::ScratchDir dir;
  SweepOptions options = OverOutConc(dir, 600.0, "0.34,0.5");
  const fs::path page = fs::path(options.out) / kReportPageName;
  const SweepReport report = Swept(options);
  ASSERT_EQ(report.end, SweepEnd::Done) << report.message;
  EXPECT_EQ(report.reportPage, page.string());
  const std::string first = test::ReadFile(page.string());
  EXPECT_NE(
      first.find("<tr id=\"run-1\"><td>within</td><td>1</td><td><a href=\"001-classic-in0.036-out0.34-dc1e-11/\">"),
      std::string::npos);
  EXPECT_NE(first.find("<tr id=\"run-2\" class=\"invalid\"><td><span class=\"mark\">invalid at 25 s: "),
            std::string::npos);
  // Both runs have a diagram, the invalid one included, and neither falls back to the text that
  // stands in for one.
  EXPECT_EQ(Count(first, "<figure id=\"diagram-"), 2u);
  EXPECT_EQ(Count(first, "no band diagram"), 0u);

  // Run 2 cut off, the page gone: the sweep redoes the run and reads run 1 as it was.
  fs::remove(page);
  // The record marks a run as complete. Without it run 2 is redone, although its log and bands are
  // still there.
  fs::remove(Folder(options, 2) / kMetadataName);
  const SweepReport resumed = Swept(options);
  ASSERT_EQ(resumed.end, SweepEnd::Done) << resumed.message;
  EXPECT_EQ(resumed.runNow, 1u);
  const std::string again = test::ReadFile(page.string());
  // Cuts out the row with this id, up to its closing tag; a row that is not there gives an empty
  // string, which then fails the comparison with a real one.
  const auto row = [](const std::string& html, const std::string& id) {
    const std::size_t at = html.find("<tr id=\"" + id + "\"");
    return at == std::string::npos ? std::string() : html.substr(at, html.find("</tr>", at) - at);
  };
  EXPECT_EQ(row(again, "run-1"), row(first, "run-1"));
  EXPECT_NE(row(again, "run-2").find("invalid at 25 s"), std::string::npos) << again;
  // Both pages are compared from this heading to their end. If it were not on a page, find would
  // give npos and substr would throw, which fails the test.
  EXPECT_EQ(again.substr(again.find("<h2>The Matalon")), first.substr(first.find("<h2>The Matalon")))
      << "the same diagrams";

  // A task of a scheduler's array writes none.
  fs::remove(page);
  options.runIndex = 1;
  EXPECT_EQ(Swept(options).reportPage, "");
  EXPECT_FALSE(fs::exists(page));

  // A page that cannot be written fails the sweep, naming it; the runs stand.
  options.runIndex = 0;
  // A folder in the page's place cannot be overwritten by a file, so writing the page fails after
  // the runs are complete.
  fs::create_directory(page);
  const SweepReport refused = Swept(options);
  // The failure of the page is the failure of the sweep, yet the records are kept, so sweeping
  // again needs no simulation.
  EXPECT_EQ(refused.end, SweepEnd::Failed);
  EXPECT_NE(refused.message.find(page.string()), std::string::npos) << refused.message;
  EXPECT_TRUE(fs::exists(Folder(options, 2) / kMetadataName));
}

fs::path MatalonPackterFile(const SweepOptions& options, const char* ending) {
  return fs::path(options.out) / (std::string(kMatalonPackterName) + ending);
}

// Two simulated days give the classic threshold 10 to 12 geometric bands in the
// fits beyond the front at the scale of the grid; OutConc 0.5 leaves the
// valid range and is left out.
TEST(Sweep, FitsTheMatalonPackterLawOverOutConcAndAgainFromTheCompleteRuns) {
  test::ScratchDir dir;
  SweepOptions options = OverOutConc(dir, 172800.0, "0.25,0.3,0.35,0.4,0.5");
  options.jobs = 5;
  const SweepReport report = Swept(options);
  ASSERT_EQ(report.end, SweepEnd::Done) << report.message;
  EXPECT_EQ(report.invalid, 1u);
  EXPECT_EQ(report.matalonPackter, MatalonPackterFile(options, ".csv").string());
  EXPECT_EQ(report.matalonPackterGroups, 1u);

  std::vector<run::RunRecord> records;
  std::vector<std::string> folders;
  for (std::size_t k = 1; k <= 5; ++k) {
    records.push_back(RecordOf(options, k));
    folders.push_back(FolderName(k, options.grid.Size(), options.grid.Run(k)));
  }
  for (std::size_t k = 1; k <= 4; ++k) EXPECT_EQ(records[k - 1].figures.pattern, "geometric") << k;
  const std::vector<MatalonPackterGroup> groups =
      FitMatalonPackter(records, MatalonPackterBands(options.out, records, folders));
  ASSERT_EQ(groups.size(), 1u);
  const analysis::LineFit& fit = groups[0].fit;
  EXPECT_EQ(groups[0].ratio.size(), 4u);
  // p grows with b0/a0, in proportion but for a small offset.
  EXPECT_GT(fit.slope, 0.5);
  EXPECT_LT(fit.slope, 1.5);
  EXPECT_LT(std::fabs(fit.intercept), 0.05);
  EXPECT_GT(fit.r2, 0.99);
  const std::string csv = test::ReadFile(MatalonPackterFile(options, ".csv").string());
  EXPECT_EQ(csv, MatalonPackterCsv(groups));
  EXPECT_EQ(
      csv.rfind(
          "threshold,inconc,dc,refine,set,runs,F,F_se,G,G_se,r2,quadratic,quadratic_se,linear,from_m,to_m,chi2,dof\n"
          "classic,0.036,1e-11,1,,4,",
          0),
      0u)
      << csv;
  const std::string svg = test::ReadFile(MatalonPackterFile(options, ".svg").string());
  EXPECT_EQ(svg, MatalonPackterFigure(analysis::FigureFormat::Svg, groups));
  EXPECT_NE(svg.find(">classic, b0 0.036, Dc 1e-11 m²/s: F = "), std::string::npos);
  EXPECT_EQ(test::ReadFile(MatalonPackterFile(options, ".png").string()),
            MatalonPackterFigure(analysis::FigureFormat::Png, groups));

  // The plain command again, all runs complete: the summary step writes them anew.
  for (const char* ending : {".csv", ".svg", ".png"}) fs::remove(MatalonPackterFile(options, ending));
  const SweepReport again = Swept(options);
  ASSERT_EQ(again.end, SweepEnd::Done) << again.message;
  EXPECT_EQ(again.runNow, 0u);
  EXPECT_EQ(again.complete, 5u);
  EXPECT_EQ(again.matalonPackter, report.matalonPackter);
  EXPECT_EQ(test::ReadFile(MatalonPackterFile(options, ".csv").string()), csv);
  EXPECT_EQ(test::ReadFile(MatalonPackterFile(options, ".svg").string()), svg);
  EXPECT_TRUE(fs::is_regular_file(MatalonPackterFile(options, ".png")));

  // A task of a scheduler's array writes no summary, and so none of them.
  for (const char* ending : {".csv", ".svg", ".png"}) fs::remove(MatalonPackterFile(options, ending));
  options.runIndex = 2;
  EXPECT_EQ(Swept(options).matalonPackter, "");
  EXPECT_FALSE(fs::exists(MatalonPackterFile(options, ".csv")));
}

// They sum up the runs of the summary beside them: where no group qualifies,
// those of an earlier sweep into the folder go.
TEST(Sweep, WithoutAGroupOfThreeRunsWritesNoMatalonPackterLawAndRemovesAnEarlierOne) {
  test::ScratchDir dir;
  const SweepOptions options = Tiny(dir);
  fs::create_directories(options.out);
  for (const char* ending : {".csv", ".svg", ".png"}) {
    test::WriteFile(MatalonPackterFile(options, ending).string(), "of an earlier sweep");
  }
  const SweepReport report = Swept(options);
  ASSERT_EQ(report.end, SweepEnd::Done) << report.message;
  EXPECT_EQ(report.matalonPackter, "");
  EXPECT_EQ(report.matalonPackterGroups, 0u);
  EXPECT_EQ(
      Entries(options.out),
      (std::vector<std::string>{run::kLockName, "001-time-in0.03-out0.34-dc1e-11", "002-time-in0.04-out0.34-dc1e-11",
                                "003-classic-in0.03-out0.34-dc1e-11", "004-classic-in0.04-out0.34-dc1e-11",
                                "report.html", "summary.csv", kGridRecordName}));
}

// Its convergence.csv studies the runs of the summary beside it: that of an
// earlier sweep into the folder goes when the runs are of one refinement.
TEST(Sweep, OfOneRefinementWritesNoConvergenceAndRemovesAnEarlierOne) {
  test::ScratchDir dir;
  const SweepOptions options = Tiny(dir);
  const fs::path convergence = fs::path(options.out) / kConvergenceName;
  fs::create_directories(options.out);
  test::WriteFile(convergence.string(), "of an earlier sweep");
  const SweepReport report = Swept(options);
  ASSERT_EQ(report.end, SweepEnd::Done) << report.message;
  EXPECT_EQ(report.convergence, "");
  EXPECT_FALSE(fs::exists(convergence));
  // The page has to agree with the folder: no file and no section either.
  EXPECT_EQ(test::ReadFile((fs::path(options.out) / kReportPageName).string()).find("Convergence with the grid"),
            std::string::npos);
}

TEST(Sweep, RunAgainSkipsTheCompleteRunsAndRedoesAnIncompleteOne) {
  test::ScratchDir dir;
  const SweepOptions options = Tiny(dir);
  ASSERT_EQ(Swept(options).end, SweepEnd::Done);
  const std::string kept = test::ReadFile((Folder(options, 1) / kMetadataName).string());
  // A run that was cut off: no metadata, half a log and something else.
  const fs::path cut = Folder(options, 4);
  fs::remove(cut / kMetadataName);
  // One line only, so that the count at the end can tell this log from the one a full run writes.
  test::WriteFile((cut / kLogFileName).string(), "-0.000100 60.000000\n");
  test::WriteFile((cut / "bands.csv.part").string(), "band,");

  const SweepReport report = Swept(options);
  ASSERT_EQ(report.end, SweepEnd::Done) << report.message;
  EXPECT_EQ(report.runNow, 1u);
  EXPECT_EQ(report.complete, 3u);
  EXPECT_EQ(test::ReadFile((Folder(options, 1) / kMetadataName).string()), kept) << "a complete run is not redone";
  // The leftover "bands.csv.part" is gone: a run that is redone starts from a cleared folder.
  EXPECT_EQ(Entries(cut), (std::vector<std::string>{"bands.csv", "ccdata_temp_result.txt", "run.json"}));
  // More lines than were planted, so the log was written anew and not kept.
  EXPECT_GT(RecordOf(options, 4).logLines, 1);
}

// A simulated day a run: long enough for the interruption to come first.
// The values of a range are the decimals one writes, in the folder names,
// the records (of the parameters the runs were given) and the summary.
TEST(Sweep, TheGridsValuesAreTheDecimalsOfTheRange) {
  test::ScratchDir dir;
  SweepOptions options = Tiny(dir, 60.0);
  options.grid.thresholds = {Variant::Classic};
  options.grid.inConc = ParseAxis(rules::kInConc, "0.024:0.048:5").Value();
  ASSERT_EQ(Swept(options).end, SweepEnd::Done);
  const run::RunRecord third = RecordOf(options, 3);
  EXPECT_EQ(third.parameters.inConc, 0.036);
  EXPECT_EQ(Folder(options, 3).filename().string(), "003-classic-in0.036-out0.34-dc1e-11");
  const std::string summary = test::ReadFile((fs::path(options.out) / kSummaryName).string());
  EXPECT_NE(summary.find("\n3,003-classic-in0.036-out0.34-dc1e-11,classic,0.036,0.34,1e-11,60,"), std::string::npos)
      << summary;
}

// The lines of a record of an earlier version: it had no version, kernel and date.
std::string WithoutProvenance(const std::string& json) {
  std::string earlier;
  std::size_t start = 0;
  for (std::size_t end; (end = json.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = json.substr(start, end + 1 - start);
    // A prefix test with the two spaces of a top-level key, so the same words deeper in the record
    // or inside a value do not remove a line.
    if (line.rfind("  \"version\":", 0) != 0 && line.rfind("  \"step_kernel\":", 0) != 0 &&
        line.rfind("  \"date\":", 0) != 0) {
      earlier += line;
    }
  }
  return earlier;
}

// How and when a run was made is told, never compared: a run of an earlier
// version, or of another kernel, is as complete as any.
TEST(Sweep, RunsOfAnEarlierVersionOrAnotherKernelAreCompleteOnResume) {
  test::ScratchDir dir;
  const SweepOptions options = Tiny(dir);
  ASSERT_EQ(Swept(options).end, SweepEnd::Done);
  const fs::path earlier = Folder(options, 1) / kMetadataName;
  const std::string json = WithoutProvenance(test::ReadFile(earlier.string()));
  ASSERT_EQ(json.find("\"date\""), std::string::npos) << json;
  ASSERT_NE(json.find("\"wall_s\""), std::string::npos) << json;
  test::WriteFile(earlier.string(), json);
  const fs::path other = Folder(options, 2) / kMetadataName;
  run::RunRecord record = RecordOf(options, 2);
  record.provenance = {"quorvel-batch 0.9.0", "0.9.0", "plain", "2020-01-01T00:00:00Z"};
  test::WriteFile(other.string(), run::RecordJson(record));
  const std::string otherJson = test::ReadFile(other.string());

  const SweepReport report = Swept(options);
  ASSERT_EQ(report.end, SweepEnd::Done) << report.message;
  EXPECT_EQ(report.complete, 4u);
  EXPECT_EQ(report.runNow, 0u);
  EXPECT_EQ(test::ReadFile(earlier.string()), json) << "not redone";
  EXPECT_EQ(test::ReadFile(other.string()), otherJson) << "not redone";
  const std::string summary = test::ReadFile((fs::path(options.out) / kSummaryName).string());
  EXPECT_EQ(Lines(summary), 5u) << summary;
  EXPECT_NE(summary.find("\n1,001-time-in0.03-out0.34-dc1e-11,time,0.03,"), std::string::npos) << summary;
}

TEST(Sweep, InterruptedKeepsTheCompleteRunsAndRemovesTheOthersThenResumes) {
  test::ScratchDir dir;
  SweepOptions options = Tiny(dir, 86400.0);
  options.runIndex = 1;
  ASSERT_EQ(Swept(options).end, SweepEnd::Done);
  options.runIndex = 0;

  SweepHooks hooks;
  hooks.interrupted = [] { return true; };
  const SweepReport interrupted = Swept(options, hooks);
  ASSERT_EQ(interrupted.end, SweepEnd::Interrupted);
  EXPECT_EQ(interrupted.complete + interrupted.runNow, 1u);
  EXPECT_EQ(interrupted.selected, 4u);
  EXPECT_EQ(Entries(options.out),
            (std::vector<std::string>{run::kLockName, "001-time-in0.03-out0.34-dc1e-11", kGridRecordName}))
      << "no folder of a stopped run, no summary";

  const SweepReport resumed = Swept(options);
  ASSERT_EQ(resumed.end, SweepEnd::Done) << resumed.message;
  EXPECT_EQ(resumed.runNow, 3u);
  EXPECT_EQ(resumed.complete, 1u);
  EXPECT_EQ(Lines(test::ReadFile((fs::path(options.out) / kSummaryName).string())), 5u);
}

TEST(Sweep, OneRunOfTheGridAndNoSummary) {
  test::ScratchDir dir;
  SweepOptions options = Tiny(dir);
  options.runIndex = 3;
  SweepReport report = Swept(options);
  ASSERT_EQ(report.end, SweepEnd::Done) << report.message;
  EXPECT_EQ(report.runFolder, Folder(options, 3).string());
  EXPECT_EQ(report.runNow, 1u);
  EXPECT_EQ(report.selected, 1u);
  EXPECT_EQ(report.summary, "") << "no summary";
  EXPECT_EQ(Entries(options.out),
            (std::vector<std::string>{run::kLockName, "003-classic-in0.03-out0.34-dc1e-11", kGridRecordName}));
  report = Swept(options);
  EXPECT_EQ(report.runNow, 0u);
  EXPECT_EQ(report.complete, 1u);
}

// Another sweep into the folder, still going: nothing of it is touched, and
// only the tasks of other runs may work beside it.
TEST(Sweep, AFolderInUseByAnotherSweepIsRefusedUntouched) {
  test::ScratchDir dir;
  SweepOptions options = Tiny(dir);
  fs::create_directories(options.out);
  run::FolderLock other;
  ASSERT_TRUE(other.TakeWhole(options.out));
  const SweepReport refused = Swept(options);
  EXPECT_EQ(refused.end, SweepEnd::Failed);
  EXPECT_EQ(refused.message, "the sweep folder \"" + options.out +
                                 "\" is in use by another sweep; wait until it has ended, or choose another --out");
  EXPECT_EQ(Entries(options.out), std::vector<std::string>{run::kLockName});
  options.runIndex = 2;
  EXPECT_EQ(Swept(options).end, SweepEnd::Failed);
  EXPECT_EQ(Entries(options.out), std::vector<std::string>{run::kLockName});
}

TEST(Sweep, TasksOfOtherRunsRunBesideEachOther) {
  test::ScratchDir dir;
  SweepOptions options = Tiny(dir);
  fs::create_directories(options.out);
  run::FolderLock task;
  ASSERT_TRUE(task.TakeRun(options.out, 1));
  options.runIndex = 2;
  const SweepReport report = Swept(options);
  ASSERT_EQ(report.end, SweepEnd::Done) << report.message;
  EXPECT_TRUE(fs::exists(Folder(options, 2) / kMetadataName));
}

TEST(Sweep, AFolderOfAnotherGridsRunsIsLeftAlone) {
  test::ScratchDir dir;
  SweepOptions options = Tiny(dir);
  ASSERT_EQ(Swept(options).end, SweepEnd::Done);
  const std::string summary = test::ReadFile((fs::path(options.out) / kSummaryName).string());
  // The time limit is not part of a folder name, so names alone would take the old runs for these.
  options.grid.timelimit = 600.0;  // the same folder names, other runs
  const std::string other = "the sweep folder \"" + options.out + "\" is of another grid, --threshold time,classic " +
                            "--inconc 0.03,0.04 --outconc 0.34 --dc 1e-11 --timelimit 300 (sweep.json), not of this " +
                            "sweep's --threshold time,classic --inconc 0.03,0.04 --outconc 0.34 --dc 1e-11 " +
                            "--timelimit 600: choose another --out";
  EXPECT_EQ(Swept(options).message, other);
  // A folder of an earlier version, which recorded no grid: its runs tell.
  fs::remove(fs::path(options.out) / kGridRecordName);
  // Two barriers stand one behind the other. The record of the grid refused the sweep above; with
  // that gone, the records of the runs themselves do, and the first that differs is named.
  const SweepReport report = Swept(options);
  EXPECT_EQ(report.end, SweepEnd::Foreign);
  EXPECT_EQ(report.message, "\"" + Folder(options, 1).string() +
                                "\" holds a run of other parameters than run 1 of this sweep: choose another --out");
  EXPECT_FALSE(fs::exists(fs::path(options.out) / kGridRecordName)) << "no grid recorded for runs of another";
  EXPECT_EQ(RecordOf(options, 1).parameters.timelimit, 300.0);
  EXPECT_EQ(test::ReadFile((fs::path(options.out) / kSummaryName).string()), summary);

  // A record that is there but cannot be read is not treated like one that is absent: the run is
  // not redone, and the sweep is refused. The grid is set back to 300 s, so this broken record is
  // the one thing that can be the cause.
  test::WriteFile((Folder(options, 2) / kMetadataName).string(), "{\"run\": 2");
  options.grid.timelimit = 300.0;
  EXPECT_EQ(Swept(options).end, SweepEnd::Foreign);
}

// Runs of other constants of the model carry the same folder names: the
// grid record tells them apart, and without it each run's record does.
TEST(Sweep, ARunOfOtherConstantsIsNeverTakenForThisSweeps) {
  test::ScratchDir dir;
  SweepOptions options = Tiny(dir, 25.0);
  options.grid.model.nucleation = 0.02;
  ASSERT_EQ(Swept(options).end, SweepEnd::Done);
  EXPECT_EQ(RecordOf(options, 1).parameters.nucleation, 0.02);
  // Same folder and same names, but with the built-in constants.
  SweepOptions builtIn = Tiny(dir, 25.0);
  EXPECT_EQ(Swept(builtIn).end, SweepEnd::Foreign);
  fs::remove(fs::path(options.out) / kGridRecordName);
  const SweepReport report = Swept(builtIn);
  EXPECT_EQ(report.end, SweepEnd::Foreign);
  EXPECT_EQ(report.message, "\"" + Folder(options, 1).string() +
                                "\" holds a run of other parameters than run 1 of this sweep: choose another --out");
  // The grid's record is still gone, so it is the runs' own records that let this sweep pass.
  EXPECT_EQ(Swept(options).end, SweepEnd::Done) << "its own constants resume it";
}

// The reservoir is a constant of the model as much as a number is: the
// folder's record keeps it, so that the sweep resumes its own folder and a
// sweep of the finite reservoir takes none of its runs.
TEST(Sweep, AConstantReservoirSweepResumesItsOwnFolderAndNoOther) {
  test::ScratchDir dir;
  SweepOptions options = Tiny(dir, 25.0);
  options.grid.model.reservoir = Reservoir::Constant;
  ASSERT_EQ(Swept(options).end, SweepEnd::Done);
  EXPECT_EQ(RecordOf(options, 1).parameters.reservoir, Reservoir::Constant);
  const SweepReport again = Swept(options);
  EXPECT_EQ(again.end, SweepEnd::Done) << again.message;
  EXPECT_EQ(again.complete, 4u);
  EXPECT_EQ(again.runNow, 0u);
  EXPECT_EQ(Swept(Tiny(dir, 25.0)).end, SweepEnd::Foreign);
}

// The classic run over a day on the built-in grid and on one twice as fine:
// the summary step studies their convergence, and the finer run's laws in
// the summary carry the grid uncertainty.
TEST(Sweep, OverTwoRefinementsWritesTheConvergenceAndCarriesTheGridUncertainty) {
  test::ScratchDir dir;
  SweepOptions options = OverOutConc(dir, 86400.0, "0.34");
  options.grid.refinements = {1, 2};
  options.jobs = 2;
  const SweepReport report = Swept(options);
  ASSERT_EQ(report.end, SweepEnd::Done) << report.message;
  ASSERT_EQ(report.total, 2u);
  const fs::path convergence = fs::path(options.out) / kConvergenceName;
  EXPECT_EQ(report.convergence, convergence.string());

  std::vector<run::RunRecord> records;
  std::vector<std::string> folders;
  for (std::size_t k = 1; k <= 2; ++k) {
    const Result<run::RunRecord> record = run::ParseRecord(
        test::ReadFile((fs::path(options.out) / FolderName(options.grid, k) / kMetadataName).string()));
    ASSERT_TRUE(record) << record.Error();
    EXPECT_EQ(record.Value().parameters.refine, static_cast<int>(k));
    records.push_back(record.Value());
    folders.push_back(FolderName(options.grid, k));
  }
  // The finer run's log has the nine decimals of a grid other than the built-in one.
  const std::string refinedLog =
      test::ReadFile((fs::path(options.out) / FolderName(options.grid, 2) / kLogFileName).string());
  EXPECT_EQ(refinedLog.rfind("-0.000050000 57.500000000\n-0.000100000 65.000000000\n", 0), 0u) << refinedLog;
  // Both runs fitted again over one window: from the larger of their first
  // fitted bands to the nearer of their last.
  const Convergence study = StudyConvergence(records, StudyBands(options.out, records, folders));
  ASSERT_EQ(study.points.size(), 1u);
  ASSERT_TRUE(study.points[0].fromM && study.points[0].toM);
  EXPECT_EQ(*study.points[0].fromM, std::max(*records[0].figures.fitFrom, *records[1].figures.fitFrom));
  EXPECT_NE(*FigureOfPoint(study.points[0], LawFigure::OnePlusP).value[1], *records[1].figures.onePlusP)
      << "the finer run over the common window, not its own";
  // The report counts the figures some run has (1+p, A, k, bands: the
  // spacing is geometric and no width resolved) and those without a grid term.
  EXPECT_EQ(report.gridFigures, 4u);
  std::size_t unmeasured = 0;
  for (const FigureOverGrids& over : study.points[0].figures) {
    unmeasured += over.status.rfind("no law at", 0) == 0 && over.value[0].has_value() != over.value[1].has_value();
  }
  EXPECT_EQ(report.gridNotMeasured, unmeasured);
  const std::string csv = test::ReadFile(convergence.string());
  EXPECT_EQ(csv, ConvergenceCsv(study));
  EXPECT_EQ(Lines(csv), 1u + 6u * 2u) << "a row per figure and refinement of the one point";
  EXPECT_EQ(csv.substr(csv.find('\n') + 1).rfind("classic,0.036,0.34,1e-11,86400,,one_plus_p,1,", 0), 0u) << csv;
  ASSERT_EQ(study.points.size(), 1u);
  const FigureOverGrids& onePlusP = FigureOfPoint(study.points[0], LawFigure::OnePlusP);
  ASSERT_TRUE(onePlusP.value[0] && onePlusP.value[1] && onePlusP.grid) << csv;
  EXPECT_NEAR(*onePlusP.value[1], *onePlusP.value[0], 0.01) << "the same law on either grid";

  // The finer run's row of the summary: its own uncertainty and the grid's together.
  const std::string summary = test::ReadFile((fs::path(options.out) / kSummaryName).string());
  const double own = *records[1].figures.onePlusPUncertainty;
  const std::string carried = ShortestText(std::sqrt(own * own + *onePlusP.grid * *onePlusP.grid));
  EXPECT_NE(summary.find("," + carried + ","), std::string::npos) << carried << "\n" << summary;
  EXPECT_NE(summary.find("," + ShortestText(*records[0].figures.onePlusPUncertainty) + ","), std::string::npos)
      << "the coarser run keeps its own";
  const std::vector<run::RunRecord> withGrid = WithGridUncertainty(records, study);
  EXPECT_EQ(withGrid[0].grid, "") << "a coarser run";
  EXPECT_EQ(withGrid[1].grid.rfind(report.gridNotMeasured == 0 ? "measured" : "not measured: ", 0), 0u)
      << withGrid[1].grid;
  EXPECT_NE(
      summary.find(
          "," + (withGrid[1].grid.find(',') == std::string::npos ? withGrid[1].grid : "\"" + withGrid[1].grid + "\"") +
          ","),
      std::string::npos)
      << "summary.csv's grid column\n"
      << summary;
  EXPECT_NE(test::ReadFile(report.reportPage).find("<h2>Convergence with the grid</h2>"), std::string::npos);
}

// Set keys and refinements name the folders, and a resumed sweep finds its
// complete runs in them.
TEST(Sweep, SetKeysAndRefinementsNameTheRunFolders) {
  test::ScratchDir dir;
  SweepOptions options = Tiny(dir, 25.0);
  options.grid.thresholds = {Variant::Classic};
  options.grid.inConc = SingleValue(0.036);
  ASSERT_TRUE(AddSet(options.grid, "growth=1,0.5"));
  options.grid.refinements = {1, 2};
  ASSERT_EQ(Swept(options).end, SweepEnd::Done);
  EXPECT_EQ(Entries(options.out),
            (std::vector<std::string>{".sweep.lock", "001-classic-in0.036-out0.34-dc1e-11-growth1-r1",
                                      "002-classic-in0.036-out0.34-dc1e-11-growth0.5-r1",
                                      "003-classic-in0.036-out0.34-dc1e-11-growth1-r2",
                                      "004-classic-in0.036-out0.34-dc1e-11-growth0.5-r2", "convergence.csv",
                                      "report.html", "summary.csv", "sweep.json"}));
  const Result<run::RunRecord> record = run::ParseRecord(test::ReadFile(
      (fs::path(options.out) / "004-classic-in0.036-out0.34-dc1e-11-growth0.5-r2" / kMetadataName).string()));
  ASSERT_TRUE(record) << record.Error();
  EXPECT_EQ(record.Value().parameters.growth, 0.5);
  EXPECT_EQ(record.Value().parameters.refine, 2);
  const SweepReport again = Swept(options);
  EXPECT_EQ(again.end, SweepEnd::Done);
  EXPECT_EQ(again.complete, 4u);
  EXPECT_EQ(again.runNow, 0u);
}

// A grid of one more OutConc numbers its runs differently, under other
// folder names: without the record both sweeps' runs would lie side by side.
TEST(Sweep, TheFolderRecordsItsGridAndRefusesAnother) {
  test::ScratchDir dir;
  // Two values, 0.2 and 0.45, of which the task runs the second.
  SweepOptions options = OverOutConc(dir, 300.0, "0.2:0.45:2");
  options.runIndex = 2;  // a task records the grid too
  ASSERT_EQ(Swept(options).end, SweepEnd::Done);
  const Result<Grid> recorded = ParseGridRecord(test::ReadFile((fs::path(options.out) / kGridRecordName).string()));
  ASSERT_TRUE(recorded) << recorded.Error();
  EXPECT_TRUE(SameRuns(recorded.Value(), options.grid));
  const std::vector<std::string> before = Entries(options.out);

  // Three values over the same range are 0.2, 0.325 and 0.45, so run 2 is now another one and 0.45
  // has become run 3.
  SweepOptions other = OverOutConc(dir, 300.0, "0.2:0.45:3");
  const SweepReport refused = Swept(other);
  EXPECT_EQ(refused.end, SweepEnd::Foreign);
  EXPECT_EQ(refused.message, "the sweep folder \"" + options.out +
                                 "\" is of another grid, --threshold classic --inconc 0.036 --outconc 0.2:0.45:2 --dc "
                                 "1e-11 --timelimit 300 (sweep.json), not of this sweep's --threshold classic --inconc "
                                 "0.036 --outconc 0.2:0.45:3 --dc 1e-11 --timelimit 300: choose another --out");
  // A single task compares the grid too, so it cannot slip in runs that are numbered differently.
  other.runIndex = 1;
  EXPECT_EQ(Swept(other).end, SweepEnd::Foreign);
  EXPECT_EQ(Entries(options.out), before) << "nothing of the other grid is made";

  // The same runs, written as a list: the same grid.
  SweepOptions listed = OverOutConc(dir, 300.0, "0.2,0.45");
  const SweepReport same = Swept(listed);
  ASSERT_EQ(same.end, SweepEnd::Done) << same.message;
  // The run made by the task above is kept and the other is carried out, although the grid is now
  // written as a list: grids are compared by their runs, not by their text.
  EXPECT_EQ(same.complete, 1u);
}

// A record of a grid that cannot be read stops the sweep before anything is
// run; a folder of an earlier version, without one, has it written.
TEST(Sweep, AGridRecordThatCannotBeReadIsRefusedAndAMissingOneWritten) {
  test::ScratchDir dir;
  const SweepOptions options = OverOutConc(dir, 300.0, "0.34");
  ASSERT_EQ(Swept(options).end, SweepEnd::Done);
  const fs::path record = fs::path(options.out) / kGridRecordName;
  const std::string written = test::ReadFile(record.string());
  fs::remove(record);
  const SweepReport resumed = Swept(options);
  ASSERT_EQ(resumed.end, SweepEnd::Done) << resumed.message;
  EXPECT_EQ(resumed.complete, 1u);
  // Written again with the same text, so the record depends on the grid alone.
  EXPECT_EQ(test::ReadFile(record.string()), written);

  // In order: an object cut short, one without the other axes, brackets nested 100000 deep, which
  // would exhaust the stack of a parser that recurses without a limit, and valid JSON that is not
  // an object.
  const std::string bad[] = {"{\"threshold\": \"time\"", "{\"threshold\": \"time\", \"inconc\": 0.036}",
                             std::string(100000, '[') + std::string(100000, ']'), "[1, 2]"};
  for (const std::string& text : bad) {
    SCOPED_TRACE(text.substr(0, 40));
    test::WriteFile(record.string(), text);
    const SweepReport refused = Swept(options);
    EXPECT_EQ(refused.end, SweepEnd::Foreign);
    EXPECT_EQ(refused.message.rfind("\"" + record.string() + "\" is not the record of a sweep's grid (", 0), 0u)
        << refused.message;
    // The unreadable record stays as it is, so that nothing is lost by the refusal.
    EXPECT_EQ(test::ReadFile(record.string()), text);
  }
}

// A complete run is kept on resume only if its record is of this grid's run
// of that number in every start parameter and in the number itself.
TEST(Sweep, ARecordThatDiffersInAnyParameterOrItsNumberIsNotThisGridsRun) {
  test::ScratchDir dir;
  const SweepOptions options = Tiny(dir);
  ASSERT_EQ(Swept(options).end, SweepEnd::Done);
  const fs::path metadata = Folder(options, 1) / kMetadataName;
  const std::string kept = test::ReadFile(metadata.string());
  struct Case {
    const char* field;
    void (*change)(run::RunRecord&);
  };
  const Case cases[] = {
      {"threshold", [](run::RunRecord& r) { r.parameters.threshold = Variant::Classic; }},
      {"inconc", [](run::RunRecord& r) { r.parameters.inConc = 0.031; }},
      {"outconc", [](run::RunRecord& r) { r.parameters.outConc = 0.35; }},
      {"dc", [](run::RunRecord& r) { r.parameters.dc = 2e-11; }},
      {"timelimit", [](run::RunRecord& r) { r.parameters.timelimit = 600.0; }},
      {"run", [](run::RunRecord& r) { r.run = 2; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    run::RunRecord record = run::ParseRecord(kept).Value();
    c.change(record);
    test::WriteFile(metadata.string(), run::RecordJson(record));
    const SweepReport report = Swept(options);
    EXPECT_EQ(report.end, SweepEnd::Foreign);
    EXPECT_EQ(report.runNow, 0u) << "nothing is run";
  }
  test::WriteFile(metadata.string(), kept);
  EXPECT_EQ(Swept(options).end, SweepEnd::Done);
}

TEST(Sweep, AFolderThatCannotBeMadeIsReportedAndNothingRuns) {
  test::ScratchDir dir;
  SweepOptions options = Tiny(dir);
  test::WriteFile(dir.File("file"), "not a folder\n");
  // A file stands where a parent folder would have to be.
  options.out = dir.File("file") + "/sweep";
  const SweepReport report = Swept(options);
  EXPECT_EQ(report.end, SweepEnd::Failed);
  EXPECT_EQ(report.message.rfind("cannot create the sweep folder \"" + options.out + "\": ", 0), 0u) << report.message;
  EXPECT_EQ(Lines(report.message), 0u);
  EXPECT_EQ(test::ReadFile(dir.File("file")), "not a folder\n");
}

TEST(Simulate, StopsWhenAskedAndReportsALogThatCannotBeMade) {
  test::ScratchDir dir;
  std::atomic<bool> stop{true};
  const run::Simulated stopped = run::Simulate(BuiltInRun(), dir.File("log.txt"), stop);
  EXPECT_TRUE(stopped.stopped);
  EXPECT_EQ(stopped.time, 0.0);

  stop = false;
  const run::Simulated missing = run::Simulate(BuiltInRun(), dir.File("missing/log.txt"), stop);
  EXPECT_EQ(missing.log.fault, LogFault::Create);
  EXPECT_FALSE(missing.stopped);
}

TEST(Simulate, RunsToItsTimeLimitAndGivesTheFinalSnapshot) {
  test::ScratchDir dir;
  RunParameters run = BuiltInRun(Variant::Classic);
  run.timelimit = 100.0;
  std::atomic<bool> stop{false};
  auto snapshot = std::make_unique<analysis::ColumnState>();
  const run::Simulated done = run::Simulate(run, dir.File("log.txt"), stop, snapshot.get());
  EXPECT_FALSE(done.stopped);
  EXPECT_EQ(done.time, 100.0);
  EXPECT_EQ(snapshot->time, 100.0);
  EXPECT_EQ(done.log.fault, LogFault::None);
  EXPECT_EQ(done.log.lines, 2);
  EXPECT_EQ(test::ReadFile(dir.File("log.txt")), "-0.000100 60.000000\n0.000000 82.500000\n");
}

TEST(EmitCommands, OneCommandPerRunWithTheExactGridQuoted) {
  test::ScratchDir dir;
  SweepOptions options = Tiny(dir);
  options.out = "my sweep";
  // Each command carries the whole grid and differs from the others in its run index alone. That
  // keeps the numbering, and the grid that a task records, the same for all of them. The number of
  // jobs is not passed on, and the folder name is quoted because of its space.
  EXPECT_EQ(EmitCommands("/opt/q/quorvel-batch", options),
            "/opt/q/quorvel-batch sweep --threshold time,classic --inconc 0.03,0.04 --outconc 0.34 --dc 1e-11 "
            "--timelimit 300 --out 'my sweep' --run-index 1\n"
            "/opt/q/quorvel-batch sweep --threshold time,classic --inconc 0.03,0.04 --outconc 0.34 --dc 1e-11 "
            "--timelimit 300 --out 'my sweep' --run-index 2\n"
            "/opt/q/quorvel-batch sweep --threshold time,classic --inconc 0.03,0.04 --outconc 0.34 --dc 1e-11 "
            "--timelimit 300 --out 'my sweep' --run-index 3\n"
            "/opt/q/quorvel-batch sweep --threshold time,classic --inconc 0.03,0.04 --outconc 0.34 --dc 1e-11 "
            "--timelimit 300 --out 'my sweep' --run-index 4\n");
}

// A folder named like an option stays the value of --out, joined to it.
TEST(EmitCommands, AFolderBeginningWithADashIsJoinedToItsOption) {
  test::ScratchDir dir;
  SweepOptions options = Tiny(dir);
  for (const char* out : {"-x", "--quiet", "-"}) {
    options.out = out;
    EXPECT_NE(SweepCommandLine("q", options).find(" --timelimit 300 --out=" + ShellQuoted(out)), std::string::npos)
        << SweepCommandLine("q", options);
  }
  options.out = "runs-1";
  EXPECT_NE(EmitCommands("q", options).find(" --out runs-1 --run-index 1\n"), std::string::npos);
}

// Where the fits begin belongs to every run's result: the commands pass it
// on, and a folder of runs fitted otherwise is not summed up with them.
TEST(Sweep, AChosenFitFromReachesEveryRunAndMustMatchOnResume) {
  test::ScratchDir dir;
  SweepOptions options = Tiny(dir);
  options.grid.thresholds = {Variant::Classic};
  options.grid.inConc = ParseAxis(rules::kInConc, "0.03").Value();
  options.fitFromMm = 0.5;
  ASSERT_EQ(Swept(options).end, SweepEnd::Done);
  const run::RunRecord record = RecordOf(options, 1);
  ASSERT_TRUE(record.figures.chosenFitFrom);
  EXPECT_EQ(*record.figures.chosenFitFrom, 0.5e-3);
  EXPECT_NE(record.laws.find("\"chosen_by\":\"--fit-from\""), std::string::npos) << record.laws;
  EXPECT_NE(EmitCommands("q", options).find(" --timelimit 300 --fit-from 0.5 --out "), std::string::npos);

  options.fitFromMm.reset();
  const SweepReport report = Swept(options);
  EXPECT_EQ(report.end, SweepEnd::Foreign);
  EXPECT_NE(report.message.find("fitted from another position (--fit-from)"), std::string::npos) << report.message;
}

TEST(EmitCommands, ShellQuotingLeavesPlainWordsAlone) {
  const std::pair<const char*, const char*> cases[] = {
      {"runs/a-1.5e-11,2:3", "runs/a-1.5e-11,2:3"},
      {"", "''"},
      {"two words", "'two words'"},
      {"it's", "'it'\\''s'"},
      {"$HOME", "'$HOME'"},
      {"C:\\runs", "'C:\\runs'"},
      // A tilde at the start of a word, or after a ':' or '=', is a home folder to the shell.
      {"~/runs", "'~/runs'"},
      {"~", "'~'"},
      {"runs:~", "'runs:~'"},
  };
  for (const auto& [text, quoted] : cases) EXPECT_EQ(ShellQuoted(text), quoted) << text;
}

}  // namespace
}  // namespace quorvel::sweep
