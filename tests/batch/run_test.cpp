/*
 * Runs short simulations and checks the exit code, the text on both streams and the files left
 * behind. The tests, but for one that goes through the command line, take their options from
 * ShortRun, change what their case is about and hand them to RunSimulation; one calls
 * run::Simulate directly to see the onsets in memory. The files are then read back and held
 * against literal text, against a log stepped by stepped::SteppedLog, or against what the analysis
 * readers and AnalyseLog make of them. Each test has a scratch folder of its own, so no test
 * depends on another's files.
 */
#include "tools/batch/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "batch/stepped.h"
#include "figures/picture.h"
#include "model/concdata.h"
#include "model/logfile.h"
#include "support/scratch.h"
#include "tools/analysis/npy.h"
#include "tools/analysis/onsets.h"
#include "tools/batch/commands.h"
#include "tools/batch/program.h"
#include "tools/run/simulate.h"

namespace quorvel::batch {
namespace {

// The base that the tests change: 300 s is 120 steps of 2.5 s, enough for first onsets but for no
// band beyond the initial zone. Only the log is asked for; result files, snapshots and quiet keep
// their defaults. The log's path lies in `dir`, which therefore has to outlive the run and the
// reading of its files.
RunOptions ShortRun(const test::ScratchDir& dir) {
  RunOptions options;
  options.model.threshold = Variant::Classic;  // its first band forms after a minute
  options.model.timelimit = 300.0;
  options.log = dir.File("ccdata_temp_result.txt");
  return options;
}

// The literal first line pins the log's format: position in metres, a space, the time in seconds,
// six decimals each.
TEST(BatchRun, ShortRunWritesItsLogAndASummary) {
  test::ScratchDir dir;
  const RunOptions options = ShortRun(dir);
  std::ostringstream out, err;
  EXPECT_EQ(RunSimulation(options, out, err), 0);
  EXPECT_EQ(err.str(), "");
  const std::string log = test::ReadFile(options.log);
  // rfind with position 0 can match only at the very start, so a result of 0 means "begins with"
  // and a miss gives npos. The same idiom serves in the tests below.
  EXPECT_EQ(log.rfind("-0.000100 60.000000\n", 0), 0u) << log;
  const std::string summary = out.str();
  EXPECT_NE(summary.find("log lines written: "), std::string::npos) << summary;
  EXPECT_NE(summary.find("simulated time:    0 D 0 h 5 m 0 s (300 s)"), std::string::npos) << summary;
  EXPECT_NE(summary.find("steps per second:"), std::string::npos) << summary;
}

// A decimal step, which no double is: the time told is the limit as given,
// every digit of it, 10 steps of 0.1000001 s, not six digits or the
// product's last ones.
TEST(BatchRun, TellsTheTimeOfADecimalStepAsTheLimitWasGiven) {
  test::ScratchDir dir;
  RunOptions options = ShortRun(dir);
  options.model.timeStep = 0.1000001;
  options.model.timelimit = 1.000001;
  // The options carry the grid beside the model, so it is derived again once the step has changed;
  // set any earlier it would still belong to the default step.
  options.grid = GridOf(options.model);
  std::ostringstream out, err;
  EXPECT_EQ(RunSimulation(options, out, err), 0) << err.str();
  // Six significant digits would turn 1.000001 into 1, so the closing bracket and unit in the
  // sought text make a shortened number fail.
  EXPECT_NE(out.str().find("(1.000001 s)\n"), std::string::npos) << out.str();
}

// On a grid other than the built-in one the log has nine decimals: a
// refined run's first lines, as the command line asks for it.
TEST(BatchRun, ARefinedRunsLogHasNineDecimals) {
  // Goes through ParseCommandLine rather than ShortRun, so that the grid is the one the option
  // --refine leads to. The first two onsets lie 0.00005 m apart, half the 0.0001 m between
  // neighbouring cells of the built-in grid.
  test::ScratchDir dir;
  const std::string log = dir.File("refined.log");
  const char* const argv[] = {"quorvel-batch", "--threshold", "classic", "--refine", "2",
                              "--timelimit",   "100",         "--log",   log.c_str()};
  const CommandLine parsed = ParseCommandLine(static_cast<int>(std::size(argv)), argv);
  // Has to end the test on a refusal: std::get below would throw if the variant held something
  // else.
  ASSERT_TRUE(std::holds_alternative<RunOptions>(parsed));
  std::ostringstream out, err;
  ASSERT_EQ(RunSimulation(std::get<RunOptions>(parsed), out, err), 0) << err.str();
  EXPECT_EQ(test::ReadFile(log).rfind("-0.000050000 57.500000000\n-0.000100000 65.000000000\n", 0), 0u)
      << test::ReadFile(log);
}

// The run stops at the very step that ends it: the count it tells is that of
// the lines in its log, also where the last step logged one (the first
// line's step begins at 60 s, the second's at 82.5 s).
TEST(BatchRun, TheLinesItTellsAreThoseOfItsLogAlsoFromTheLastStep) {
  // A line carries the time at which its step begins, one step before the time the run has then
  // reached. With steps of 2.5 s, a limit of 62.5 makes the step from 60 s the last one, and 85
  // the step from 82.5 s.
  for (const double timelimit : {62.5, 85.0}) {
    SCOPED_TRACE(timelimit);
    test::ScratchDir dir;
    RunOptions options = ShortRun(dir);
    options.model.timelimit = timelimit;
    std::ostringstream out, err;
    ASSERT_EQ(RunSimulation(options, out, err), 0) << err.str();
    const std::string log = test::ReadFile(options.log);
    const long lines = stepped::LineCount(log);
    // Ends the test on an empty log, for which the subtraction in the substr call below would wrap
    // round and substr would throw.
    ASSERT_GT(lines, 0);
    char last[64];
    // For the limit 62.5 this gives " 60.000000" and a newline. The leading space ties the match
    // to the whole time field, so that 160.000000 would not pass for it.
    std::snprintf(last, sizeof last, " %f\n", timelimit - kTimeStep);
    EXPECT_EQ(log.substr(log.size() - std::string(last).size()), last) << "the last step logged a line";
    EXPECT_NE(out.str().find("log lines written: " + std::to_string(lines) + " (" + options.log + ")\n"),
              std::string::npos)
        << out.str();
  }
}

// A run that leaves the valid range stops at the very step that left it: its
// log is the calculator's up to that step, the same every time, with or
// without result files, snapshots or a space-time picture, and its message
// counts those lines. Nothing but the log and the snapshots is written.
TEST(BatchRun, ARunThatLeavesTheValidRangeLogsExactlyTheLinesUpToThatStep) {
  // The limit of a day is far beyond the 25 s at which the run leaves the range, so it cannot be
  // the limit that ends it. The expected log is made once and each of the five cases is compared
  // with it byte for byte.
  test::ScratchDir dir;
  RunOptions base = ShortRun(dir);
  base.model.inConc = 0.1;
  base.model.outConc = 0.5;  // leaves at 25 s, two lines logged before
  base.model.timelimit = 86400.0;
  base.quiet = true;
  const std::string expected = stepped::SteppedLog(base.model, dir.File("stepped.log"));
  ASSERT_EQ(stepped::LineCount(expected), 2) << expected;
  enum Extra { kNone, kResults, kSnapshots, kKymograph };
  const struct {
    const char* what;
    Extra extra;
  } cases[] = {{"plain", kNone},
               {"plain again", kNone},
               {"with result files", kResults},
               {"with snapshots", kSnapshots},
               {"with a space-time picture", kKymograph}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunOptions options = base;
    // The number keeps the cases' files apart in the one folder; the count of entries at the end
    // relies on that.
    const std::string name = "run" + std::to_string(++n);
    options.log = dir.File(name + ".log");
    if (c.extra == kResults) {
      options.results.bands = dir.File(name + ".csv");
      options.results.laws = dir.File(name + ".json");
      options.results.profiles = dir.File(name + "-profiles.csv");
    }
    if (c.extra == kSnapshots) {
      options.snapshots = dir.File(name + "-snapshots");
      // The range is left at 25 s, between the rows due at 20 and 30 s, so the run also ends off
      // the snapshot interval.
      options.snapshotEvery = 10.0;
    }
    if (c.extra == kKymograph) options.results.kymograph = dir.File(name + ".png");
    std::ostringstream out, err;
    ASSERT_EQ(RunSimulation(options, out, err), kLeftValidRange) << err.str();
    EXPECT_EQ(test::ReadFile(options.log), expected);
    EXPECT_NE(err.str().find("the run left the model's valid range at 25 s of simulated time"), std::string::npos)
        << err.str();
    EXPECT_NE(err.str().find("; the 2 lines written until then are in \"" + options.log + "\"\n"), std::string::npos)
        << err.str();
    // A path is empty where the case did not ask for that file. Those asked for must be absent,
    // since a run that ends this way leaves no result files.
    for (const std::string* result :
         {&options.results.bands, &options.results.laws, &options.results.profiles, &options.results.kymograph}) {
      if (!result->empty()) {
        EXPECT_FALSE(std::filesystem::exists(*result)) << *result;
      }
    }
  }
  // The iterator does not descend, so the snapshot folder counts as one entry whatever it holds.
  // Expected are the stepped log, five run logs and that folder, 7 in all; a leftover temporary
  // file would raise the count or fail the check of the extension.
  std::size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    EXPECT_EQ(entry.path().extension(), entry.is_directory() ? "" : ".log") << entry.path();
    ++entries;
  }
  EXPECT_EQ(entries, 1 + std::size(cases) + 1) << "the logs and the one snapshot folder";
}

// The classic threshold at InConc 0.08 and OutConc 0.46 leaves the valid
// range with a negative precipitation amount at 185 s, after its first onsets:
// every run of it logs the same lines, those of the calculator stepped until
// it left, with or without result files or a space-time picture.
TEST(BatchRun, ARunStoppedByANegativeAmountLogsTheSameLinesEveryTime) {
  // Runs 0 and 1 are plain, run 2 adds the bands file and run 3 the picture. Repeating the plain
  // run shows up a log that differs from one run to the next, and the other two show whether extra
  // output disturbs it.
  test::ScratchDir dir;
  RunOptions base = ShortRun(dir);
  base.model.threshold = Variant::Classic;
  base.model.inConc = 0.08;
  base.model.outConc = 0.46;
  base.model.timelimit = 86400.0;
  base.quiet = true;
  const std::string expected = stepped::SteppedLog(base.model, dir.File("stepped.log"));
  // More than five lines make sure that the comparison covers a real stretch of onsets and is not
  // met by two nearly empty logs.
  ASSERT_GT(stepped::LineCount(expected), 5) << expected;
  for (int n = 0; n < 4; ++n) {
    SCOPED_TRACE(n);
    RunOptions options = base;
    const std::string name = "run" + std::to_string(n);
    options.log = dir.File(name + ".log");
    if (n == 2) options.results.bands = dir.File(name + ".csv");
    if (n == 3) options.results.kymograph = dir.File(name + ".png");
    std::ostringstream out, err;
    ASSERT_EQ(RunSimulation(options, out, err), kLeftValidRange) << err.str();
    EXPECT_EQ(test::ReadFile(options.log), expected);
    EXPECT_NE(err.str().find(" valid range at 185 s of simulated time, B "), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("; the " + std::to_string(stepped::LineCount(expected)) + " lines written until then"),
              std::string::npos)
        << err.str();
  }
}

// The onsets the run keeps as it logs them are its log's lines as
// ReadOnsetLog reads them back: the same cells, the same doubles of time, in
// the same order.
TEST(BatchRun, TheOnsetsOfARunAreThoseOfItsLogReadBack) {
  // Ten hours of simulated time give more than 30 onsets to compare. The stop flag is never set,
  // so the run goes on to its limit.
  test::ScratchDir dir;
  RunOptions options = ShortRun(dir);
  options.model.timelimit = 36000.0;
  const std::atomic<bool> stop{false};
  const run::Simulated simulated = run::Simulate(options.model, options.log, stop);
  const Result<std::vector<analysis::Onset>> read = analysis::ReadOnsetLog(options.log);
  ASSERT_TRUE(read) << read.Error();
  // The sizes must agree before the loop, which indexes both lists with the same number.
  ASSERT_EQ(simulated.onsets.size(), read.Value().size());
  ASSERT_GT(read.Value().size(), 30u);
  for (std::size_t i = 0; i < read.Value().size(); ++i) {
    EXPECT_EQ(simulated.onsets[i].cell, read.Value()[i].cell) << i;
    // Exact equality can hold although the time went through text: the onsets begin at multiples
    // of the 2.5 s step, which six decimals write in full.
    EXPECT_EQ(simulated.onsets[i].time, read.Value()[i].time) << i;
    EXPECT_EQ(simulated.onsets[i].line, read.Value()[i].line) << i;
  }
}

// The same run as the one that prints a summary, so the empty output is due to `quiet` alone.
TEST(BatchRun, QuietRunPrintsNothing) {
  test::ScratchDir dir;
  RunOptions options = ShortRun(dir);
  options.quiet = true;
  std::ostringstream out, err;
  EXPECT_EQ(RunSimulation(options, out, err), 0);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "");
}

// The run must fail without truncating the file that is already there. The holder has to be alive
// while RunSimulation tries to create the log, and the inner block destroys it before the file is
// read back.
TEST(BatchRun, LogHeldByAnotherStopsTheRunAndLeavesThatFileAlone) {
  test::ScratchDir dir;
  const RunOptions options = ShortRun(dir);
  {
    LogFile holder;
    holder.Create(options.log.c_str());
    // The second argument is the length in bytes: 8 for the position, a space, 10 for the time and
    // the newline make 20.
    holder.Write("0.001000 100.000000\n", 20);
    std::ostringstream out, err;
    EXPECT_EQ(RunSimulation(options, out, err), kLogFailed);
    EXPECT_NE(err.str().find("cannot create the log \"" + options.log + "\": "), std::string::npos) << err.str();
    EXPECT_EQ(out.str(), "");
  }
  EXPECT_EQ(test::ReadFile(options.log), "0.001000 100.000000\n");
}

// Two files of a run that are one file, however spelt, would overwrite each
// other: refused before anything is made.
TEST(BatchRun, TwoNamesOfOneFileAreRefusedBeforeTheRun) {
  // The folder "sub" has to exist for "sub/.." to lead back to the scratch folder in the file
  // system. The names differ as strings, so comparing the text of the paths would not find the
  // clash.
  test::ScratchDir dir;
  std::filesystem::create_directory(dir.Path() / "sub");
  // An empty name means that the file is not asked for. `error` is how the message begins after
  // the program's name: the option that repeats a file comes first, then the one that already has
  // it.
  struct Case {
    const char* log;
    const char* bands;
    const char* profiles;
    const char* error;
  };
  const Case cases[] = {
      {"run.log", "sub/../run.log", "", "--bands: the same file as --log, '"},
      {"run.log", "./b.csv", "sub/.././b.csv", "--profiles: the same file as --bands, '"},
      {"run.log", "", "./sub/../run.log", "--profiles: the same file as --log, '"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    RunOptions options = ShortRun(dir);
    // Keeps an empty name an empty path, which leaves that result out, instead of joining it to
    // the scratch folder.
    const auto at = [&dir](const char* name) { return *name == '\0' ? std::string() : dir.File(name); };
    options.log = at(c.log);
    options.results.bands = at(c.bands);
    options.results.profiles = at(c.profiles);
    std::ostringstream out, err;
    EXPECT_EQ(RunSimulation(options, out, err), kBadInput);
    EXPECT_EQ(err.str().rfind(std::string("quorvel-batch: ") + c.error, 0), 0u) << err.str();
    EXPECT_FALSE(std::filesystem::exists(options.log)) << "nothing is made";
  }
}

// Here the wording matters: a log that is in use is told apart from other reasons why it cannot be
// created. The holder lives to the end of the test, so the file stays held during the run.
TEST(BatchRun, ALogHeldByAnotherRunSaysSo) {
  test::ScratchDir dir;
  const RunOptions options = ShortRun(dir);
  LogFile holder;
  holder.Create(options.log.c_str());
  std::ostringstream out, err;
  EXPECT_EQ(RunSimulation(options, out, err), kLogFailed);
  EXPECT_EQ(err.str().rfind("quorvel-batch: cannot create the log \"" + options.log + "\": in use by another run (", 0),
            0u)
      << err.str();
}

// The run does not make the log's parent folder. It fails with the code for a log that cannot be
// written and names the path.
TEST(BatchRun, LogInAMissingFolderIsReported) {
  test::ScratchDir dir;
  RunOptions options = ShortRun(dir);
  options.log = dir.File("missing/ccdata_temp_result.txt");
  std::ostringstream out, err;
  EXPECT_EQ(RunSimulation(options, out, err), kLogFailed);
  EXPECT_NE(err.str().find(options.log), std::string::npos) << err.str();
}

// After 300 s only the initial zone exists, so this covers the case of no bands: the files are
// still written, with the fits and laws reported as missing rather than as an error.
TEST(BatchRun, ResultFilesFromTheLogAndTheFinalSnapshot) {
  test::ScratchDir dir;
  RunOptions options = ShortRun(dir);
  options.results.bands = dir.File("bands.csv");
  options.results.profiles = dir.File("profiles.csv");
  options.results.figure = dir.File("figure.svg");
  options.results.laws = dir.File("laws.json");
  std::ostringstream out, err;
  ASSERT_EQ(RunSimulation(options, out, err), 0) << err.str();
  EXPECT_NE(out.str().find("\nbands: 0 beyond an initial zone of "), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("\nfits: none\nlaws: not tested, 0 bands in the fits"), std::string::npos) << out.str();
  // The width counts whole cells: from -0.0002 to 0.0002 m there are 0.0004 m between the outer
  // centres, and one cell of 0.0001 m more makes 0.0005 m for 5 cells. The onset of 60.0 s is the
  // time of the log's first line.
  EXPECT_EQ(test::ReadFile(options.results.bands)
                .rfind("band,kind,first_m,last_m,centre_m,width_m,cells,onset_s,fitted,precipitate\n"
                       "0,initial zone,-0.000200,0.000200,0.000000,0.000500,5,60.0,false,",
                       0),
            0u);
  EXPECT_NE(test::ReadFile(options.results.laws).find("\"pattern\": \"too few bands\""), std::string::npos);
  EXPECT_EQ(nlohmann::json::parse(test::ReadFile(options.results.laws)).at("model").at("threshold"), "classic")
      << "the laws file records the run's model";
  const std::string profiles = test::ReadFile(options.results.profiles);
  // One header line and one row for each cell of the built-in grid, each ended by a newline.
  EXPECT_EQ(std::count(profiles.begin(), profiles.end(), '\n'), 1 + kCellCount);
  const std::string figure = test::ReadFile(options.results.figure);
  EXPECT_NE(figure.find(">classic threshold, InConc 0.036, OutConc 0.34, Dc 1e-11 m²/s, 0 D 0 h 5 m 0 s simulated<"),
            std::string::npos);
  EXPECT_NE(figure.find("<polyline"), std::string::npos) << "the profiles are drawn";
}

// The missing log shows that result files are tried before the log is created, so a bad path costs
// no simulation time. The exit code is the same as for a log that fails.
TEST(BatchRun, AResultFileThatCannotBeMadeStopsTheRunBeforeItStarts) {
  test::ScratchDir dir;
  RunOptions options = ShortRun(dir);
  options.results.profiles = dir.File("missing/profiles.csv");
  std::ostringstream out, err;
  EXPECT_EQ(RunSimulation(options, out, err), kLogFailed);
  EXPECT_EQ(err.str().rfind("quorvel-batch: cannot create \"" + options.results.profiles + "\": ", 0), 0u) << err.str();
  EXPECT_FALSE(std::filesystem::exists(options.log)) << "no run, no log";
}

// Reads the run.json that a run leaves beside its arrays. Text that is not valid JSON makes the
// parser throw, which fails the calling test.
nlohmann::json SnapshotRecord(const std::string& folder) {
  return nlohmann::json::parse(test::ReadFile((std::filesystem::path(folder) / "run.json").string()));
}

// The state over time from t = 0, every interval and at the end, however the
// end falls; its last row holds the very doubles of the final profiles.
TEST(BatchRun, SnapshotsFromTheStartEveryIntervalAndAtTheEndTheLastAsTheProfiles) {
  // With a limit of 25 s the row at the end is also the one due at the interval and must appear
  // once, giving 6 rows. With 27.5 s the end falls between two intervals and adds a seventh row of
  // its own.
  struct Case {
    double timelimit;
    std::vector<double> times;
  };
  const Case cases[] = {
      {25.0, {0.0, 5.0, 10.0, 15.0, 20.0, 25.0}},
      {27.5, {0.0, 5.0, 10.0, 15.0, 20.0, 25.0, 27.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timelimit);
    test::ScratchDir dir;
    RunOptions options = ShortRun(dir);
    options.model.timelimit = c.timelimit;
    options.snapshots = dir.File("snapshots");
    options.snapshotEvery = 5.0;
    options.results.profiles = dir.File("profiles.csv");
    std::ostringstream out, err;
    ASSERT_EQ(RunSimulation(options, out, err), 0) << err.str();
    EXPECT_EQ(err.str(), "");
    EXPECT_NE(out.str().find("\nsnapshots:         " + std::to_string(c.times.size()) +
                             " rows, every 5 s and at the end (" + options.snapshots + ")\n"),
              std::string::npos)
        << out.str();

    const Result<analysis::Snapshots> read = analysis::ReadSnapshots(options.snapshots);
    ASSERT_TRUE(read) << read.Error();
    const analysis::Snapshots& s = read.Value();
    EXPECT_EQ(s.times, c.times);
    std::istringstream profiles(test::ReadFile(options.results.profiles));
    std::string line;
    std::getline(profiles, line);
    ASSERT_EQ(line, "cell,position_m,a,b,c,p,theta");
    // The arrays are flat, one row of cells after another, so this is the index of the last row's
    // first cell: the number of rows before it times the cells in a row.
    const std::size_t last = (s.times.size() - 1) * s.cells;
    for (std::size_t cell = 0; std::getline(profiles, line); ++cell) {
      ASSERT_LT(cell, s.cells);
      std::vector<double> fields;
      // strtod leaves `end` on the comma after the number, and the loop's increment steps over it.
      // At the end of the line the break has to come first, or the increment would carry `at` past
      // the terminating zero.
      for (const char* at = line.c_str(); *at != '\0'; ++at) {
        char* end = nullptr;
        fields.push_back(std::strtod(at, &end));
        at = end;
        if (*at == '\0') break;
      }
      ASSERT_EQ(fields.size(), 7u) << line;
      // Fields 0 and 1 are the cell and its position, so the compared amounts begin at 2. Exact
      // equality needs the CSV to carry enough digits for each double to be read back unchanged.
      EXPECT_EQ(fields[2], s.a[last + cell]) << line;
      EXPECT_EQ(fields[3], s.b[last + cell]) << line;
      EXPECT_EQ(fields[4], s.c[last + cell]) << line;
      EXPECT_EQ(fields[5], s.p[last + cell]) << line;
    }

    const nlohmann::json record = SnapshotRecord(options.snapshots);
    EXPECT_EQ(record["program"], "quorvel-batch " + Version());
    EXPECT_EQ(record["threshold"], "classic");
    EXPECT_EQ(record["timelimit"], c.timelimit);
    EXPECT_EQ(record["snapshot_every_s"], 5.0);
    EXPECT_EQ(record["time_step_s"], kTimeStep);
    EXPECT_EQ(record["cell_width_m"], kCellWidth);
    EXPECT_EQ(record["cell_count"], kCellCount);
    EXPECT_EQ(record["gel_start_cell"], kGelStart);
    EXPECT_EQ(record["rows"], c.times.size());
    EXPECT_EQ(record["simulated_s"], c.timelimit);
    EXPECT_EQ(record["ended"], "complete");
    // Null stands for a run that stayed in the valid range; one that left it has an object here
    // with the time.
    EXPECT_TRUE(record["invalid"].is_null());
  }
}

// The space-time picture that a run draws of itself is the one that analyse
// draws from its snapshots and log: the same shades, from the same rows, and a
// marker at every onset of the log.
TEST(BatchRun, ItsKymographIsTheOneAnalyseDrawsFromItsSnapshots) {
  using analysis::test::Elements;
  using analysis::test::Embedded;
  for (const analysis::KymographSpecies species :
       {analysis::KymographSpecies::Precipitate, analysis::KymographSpecies::Intermediate}) {
    SCOPED_TRACE(static_cast<int>(species));
    test::ScratchDir dir;
    RunOptions run = ShortRun(dir);
    run.model.timelimit = 7200.0;
    run.quiet = true;
    run.snapshots = dir.File("snapshots");
    run.snapshotEvery = 60.0;
    run.results.kymograph = dir.File("run.svg");
    run.results.kymographOf = species;
    std::ostringstream out, err;
    ASSERT_EQ(RunSimulation(run, out, err), 0) << err.str();

    // The analysis reads the log and the snapshots that the run above has just written, so it must
    // come second, and both must be given the same species for their pictures to be comparable.
    AnalyseOptions analyse;
    analyse.log = run.log;
    analyse.quiet = true;
    analyse.snapshots = run.snapshots;
    analyse.results.kymograph = dir.File("analysed.svg");
    analyse.results.kymographOf = species;
    ASSERT_EQ(AnalyseLog(analyse, out, err), 0) << err.str();

    const std::string ran = test::ReadFile(run.results.kymograph);
    const std::string analysed = test::ReadFile(analyse.results.kymograph);
    const auto ranImages = Elements(ran, "image");
    const auto analysedImages = Elements(analysed, "image");
    ASSERT_FALSE(ranImages.empty());
    ASSERT_EQ(ranImages.size(), analysedImages.size());
    const analysis::test::Image field = Embedded(ranImages[0]);
    EXPECT_EQ(field.rgb, Embedded(analysedImages[0]).rgb);
    // Each pixel takes three bytes of `rgb`, hence the division. Without this check two entirely
    // white pictures would count as equal.
    EXPECT_LT(field.Count(255, 255, 255), field.rgb.size() / 3) << "something is shaded";

    const Result<std::vector<analysis::Onset>> onsets = analysis::ReadOnsetLog(run.log);
    ASSERT_TRUE(onsets) << onsets.Error();
    ASSERT_FALSE(onsets.Value().empty());
    const auto markers = Elements(ran, "circle");
    EXPECT_EQ(markers.size(), onsets.Value().size() + 1) << "a marker per onset, and the legend's";
    ASSERT_EQ(markers.size(), Elements(analysed, "circle").size());
    // Compares the markers in drawing order by their attributes, so the same circles drawn in
    // another order would fail too.
    for (std::size_t i = 0; i < markers.size(); ++i) {
      EXPECT_EQ(markers[i].attributes, Elements(analysed, "circle")[i].attributes);
    }
  }
}

// Rows are due at 0, 10 and 20 s; the fourth, at 25 s, is the state in which the run stopped. The
// folder stays readable after such an end, and its record tells why and when the run ended.
TEST(BatchRun, SnapshotsOfARunThatLeavesTheValidRangeEndWhereItLeftIt) {
  test::ScratchDir dir;
  RunOptions options = ShortRun(dir);
  options.model.outConc = 0.5;
  options.snapshots = dir.File("snapshots");
  options.snapshotEvery = 10.0;
  std::ostringstream out, err;
  ASSERT_EQ(RunSimulation(options, out, err), kLeftValidRange) << err.str();
  EXPECT_NE(err.str().find("the run left the model's valid range at 25 s of simulated time"), std::string::npos)
      << err.str();
  const Result<analysis::Snapshots> read = analysis::ReadSnapshots(options.snapshots);
  ASSERT_TRUE(read) << read.Error();
  EXPECT_EQ(read.Value().times, (std::vector<double>{0.0, 10.0, 20.0, 25.0}));
  const nlohmann::json record = SnapshotRecord(options.snapshots);
  EXPECT_EQ(record["ended"], "left_valid_range");
  EXPECT_EQ(record["invalid"]["time_s"], 25.0);
}

TEST(BatchRun, ASnapshotFolderThatCannotBeMadeStopsTheRunBeforeItStarts) {
  test::ScratchDir dir;
  RunOptions options = ShortRun(dir);
  // An ordinary file takes the name wanted for the folder, so the folder cannot be created.
  test::WriteFile(dir.File("file"), "");
  options.snapshots = dir.File("file");
  std::ostringstream out, err;
  EXPECT_EQ(RunSimulation(options, out, err), kLogFailed);
  EXPECT_EQ(err.str().rfind("quorvel-batch: cannot create the snapshot folder \"" + options.snapshots + "\": ", 0), 0u)
      << err.str();
  EXPECT_FALSE(std::filesystem::exists(options.log)) << "no run, no log";
}

}  // namespace
}  // namespace quorvel::batch
