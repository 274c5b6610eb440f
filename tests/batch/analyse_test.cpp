/*
 * Runs the analysis of band-onset logs in process and checks its exit code, its text and the files
 * it makes. Most tests put a log into a scratch folder or take a reference log, fill
 * AnalyseOptions and pass them through Analyse, which catches both streams. The figures expected
 * of the reference logs are fixed numbers, so a change in how bands are grouped or fitted shows up
 * here. Other tests cover the grid a log is read on, the titles of figures, and what is left on
 * disk after a failure.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "support/scratch.h"
#include "tools/batch/commands.h"
#include "tools/batch/results.h"
#include "tools/batch/run.h"

namespace quorvel::batch {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

struct Analysed {
  int code;
  std::string out;
  std::string err;
};

// Counts the regular files directly in the folder, not those in subfolders. Tests compare it with
// the files they expect, so that a forgotten temporary file shows up as one too many.
int FileCount(const fs::path& folder) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(folder)) count += entry.is_regular_file() ? 1 : 0;
  return count;
}

Analysed Analyse(const AnalyseOptions& options) {
  std::ostringstream out, err;
  const int code = AnalyseLog(options, out, err);
  return {code, out.str(), err.str()};
}

TEST(BatchAnalyse, ALogOfTheDialogProgramsGivesItsBandsLawsAndFiles) {
  test::ScratchDir dir;
  AnalyseOptions options;
  options.log = QUORVEL_TEST_DATA "/reference-classic.log";
  options.results.bands = dir.File("bands.csv");
  options.results.figure = dir.File("bands.svg");
  const Analysed analysed = Analyse(options);
  ASSERT_EQ(analysed.code, 0) << analysed.err;
  // Errors and results go to separate streams, and a successful analysis leaves the error stream
  // empty.
  EXPECT_EQ(analysed.err, "");
  // Searching backwards from position 0 can match nowhere but at the start, so a result of 0 means
  // that the text begins with this. The numbers agree: 54 lines less the 17 cells of the initial
  // zone leave 37, one cell for each band.
  EXPECT_EQ(analysed.out.rfind("log: " + options.log + ", 54 lines\nbands: 37 beyond an initial zone of 17 cells", 0),
            0u)
      << analysed.out;
  EXPECT_NE(analysed.out.find("\nfits: bands 19 to 37 (19, from 7.600 mm); bands 1 to 18 left out"), std::string::npos)
      << analysed.out;
  EXPECT_NE(analysed.out.find("spacing: geometric"), std::string::npos) << analysed.out;
  const std::string csv = test::ReadFile(options.results.bands);
  // The width counts both end cells: from -0.0002 m to 0.0014 m are 16 steps of 0.0001 m, hence 17
  // cells and 0.0017 m, with the centre at 0.0006 m.
  EXPECT_EQ(csv.rfind("band,kind,first_m,last_m,centre_m,width_m,cells,onset_s,fitted,precipitate\n"
                      "0,initial zone,-0.000200,0.001400,0.000600,0.001700,17,60.0,false,\n"
                      "1,band,0.001600,0.001600,0.001600,0.000100,1,2405.0,false,\n",
                      0),
            0u)
      << csv;
  // The two rows on either side of the limit: band 18 is left out of the fits and band 19, at 7.6
  // mm, is the first one in, as the printed summary says.
  EXPECT_NE(csv.find("\n18,band,0.007000,0.007000,0.007000,0.000100,1,30857.5,false,\n"
                     "19,band,0.007600,0.007600,0.007600,0.000100,1,35567.5,true,\n"),
            std::string::npos)
      << csv;
  const std::string figure = test::ReadFile(options.results.figure);
  EXPECT_NE(figure.find("</svg>"), std::string::npos);
  EXPECT_NE(figure.find(">band-onset log reference-classic.log</text>"), std::string::npos) << "the name, not the path";
  EXPECT_EQ(figure.find(QUORVEL_TEST_DATA), std::string::npos);
}

// Text that is not JSON throws, which fails the test. The tests read keys with `at` for the same
// reason: a missing key throws too, so a null that is expected must really be in the file.
json ReadJson(const std::string& path) { return json::parse(test::ReadFile(path)); }

// The grid of a log: a refined run's log is read on its own grid, given by
// --model or found in the record beside the log; an earlier version's record
// means the built-in grid, and a record that cannot be read is refused.
// The figures are titled by the run's parameters wherever they are known.
TEST(BatchAnalyse, ALogIsReadOnTheGridOfTheRunThatWroteIt) {
  const char* const kRefinedTitle =
      "classic threshold, InConc 0.036, OutConc 0.34, Dc 1e-11 m²/s, grid refined 2 times, time limit 7 D 0 h 0 m 0 s; "
      "band-onset log ccdata_temp_result.txt";
  // Cells of 0.05 mm, steps of 0.625 s: a run at --refine 2.
  const std::string refined = "0.000050000 62.500000000\n0.000100000 65.000000000\n0.002000000 1000.625000000\n";
  // Refining twice halves the built-in cell of 0.1 mm and quarters the step, 2.5 s / 4 = 0.625 s.
  // The last time in the log above, 1000.625 s, is step 1601 of that grid and no multiple of 2.5
  // s.
  RunParameters twice = BuiltInRun(Variant::Classic);
  twice.refine = 2;
  const struct {
    const char* name;
    std::string log;
    const char* record;  // beside the log; null for none
    std::optional<RunParameters> model;
    int code;
    const char* said;   // in the output, or the error
    const char* title;  // of the figure, from the run's parameters where they are known
  } cases[] = {
      {"refined, no model", refined, nullptr, std::nullopt, kBadInput,
       "ccdata_temp_result.txt:1: more than six decimals", ""},
      {"refined, --model", refined, nullptr, twice, 0, "log: ", kRefinedTitle},
      {"refined, its record", refined,
       R"({"program": "quorvel-batch", "model": {"threshold": "classic", "refine": 2}})", std::nullopt, 0,
       "log: ", kRefinedTitle},
      {"built-in, an earlier version's record", test::ReadFile(QUORVEL_TEST_DATA "/reference-classic.log"),
       R"({"program": "quorvel-batch 0.9", "threshold": "classic", "inconc": 0.036, "outconc": 0.34, "dc": 1e-11,
           "timelimit": 604800})",
       std::nullopt, 0, "54 lines",
       "classic threshold, InConc 0.036, OutConc 0.34, Dc 1e-11 m²/s, time limit 7 D 0 h 0 m 0 s; band-onset log "
       "ccdata_temp_result.txt"},
      {"a record that is not one", refined, "[1, 2", std::nullopt, kBadInput, "run.json: not JSON", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so that the run.json of one case is not found beside the log of
    // the next.
    test::ScratchDir dir;
    test::WriteFile(dir.File("ccdata_temp_result.txt"), c.log);
    if (c.record != nullptr) test::WriteFile(dir.File("run.json"), c.record);
    AnalyseOptions options;
    options.log = dir.File("ccdata_temp_result.txt");
    options.model = c.model;
    options.results.laws = dir.File("laws.json");
    options.results.figure = dir.File("figure.svg");
    const Analysed analysed = Analyse(options);
    EXPECT_EQ(analysed.code, c.code) << analysed.err;
    // The title is looked up in the figure just for the cases that succeed, as a refused log gives
    // no figure to read.
    if (c.code == 0) {
      EXPECT_NE(test::ReadFile(options.results.figure).find(">" + std::string(c.title) + "</text>"), std::string::npos);
    }
    EXPECT_NE((c.code == 0 ? analysed.out : analysed.err).find(c.said), std::string::npos)
        << analysed.out << analysed.err;
    // What follows holds for the refined logs that were read; the built-in log has no refinement
    // of 2 to record.
    if (c.code != 0 || c.log != refined) continue;
    const json laws = ReadJson(options.results.laws);
    EXPECT_EQ(laws.at("model").at("refine"), 2) << "the laws file records the grid the log was read on";
  }
}

// A title names every constant that is not the built-in model's, and the refinement.
TEST(RunTitles, NameEveryConstantThatIsNotTheBuiltInOne) {
  const std::string kStart = "classic threshold, InConc 0.036, OutConc 0.34, Dc 1e-11 m²/s";
  const struct {
    std::function<void(RunParameters&)> change;
    std::string named;
  } cases[] = {
      {[](RunParameters&) {}, ""},
      {[](RunParameters& r) { r.growth = 0.5; }, ", growth 0.5"},
      {[](RunParameters& r) { r.refine = 4; }, ", grid refined 4 times"},
      {[](RunParameters& r) {
         // The title has an order of its own: cells come before the time step there, although the
         // time step is set first here.
         r.timeStep = 0.1;
         r.cells = 900;
         r.thetaTime.tauS = 1800.0;
         r.reservoir = Reservoir::Constant;
         r.refine = 2;
       },
       ", cells 900, time_step_s 0.1, theta_time.tau_s 1800, constant reservoir, grid refined 2 times"},
  };
  for (const auto& c : cases) {
    RunParameters run = BuiltInRun(Variant::Classic);
    c.change(run);
    // The second argument is put at the end as it stands, including its separator.
    EXPECT_EQ(RunTitle(run, "; after"), kStart + c.named + "; after");
  }
  // The changed OutConc takes its place in the fixed beginning of the title and is not added as a
  // further constant. The changed time limit does not appear at all, so a caller that wants it in
  // the title has to pass it in the second argument.
  RunParameters started = BuiltInRun(Variant::Classic);
  started.outConc = 0.4;
  started.timelimit = 3600.0;
  EXPECT_EQ(RunTitle(started, ""), "classic threshold, InConc 0.036, OutConc 0.4, Dc 1e-11 m²/s")
      << "the start parameters are named as such";
}

// A run of another model than the built-in one records it beside its log,
// and analyse reads the log on its grid from there; without the record a log
// of another grid is refused, naming --model. A run of the built-in model
// removes a record left under its log's name.
TEST(BatchAnalyse, ARunsRecordBesideItsLogGivesItsGrid) {
  test::ScratchDir dir;
  RunOptions run;
  run.model.threshold = Variant::Classic;
  run.model.timelimit = 3600.0;
  // Cells twice as wide as the built-in ones; 90 of them make a reservoir of 18 mm, as 180 cells
  // of 0.1 mm do.
  run.model.cellWidth = 2e-4;
  run.model.cells = 900;
  run.model.reservoirCells = 90;
  // Taken from the model as it stands at this moment, so it has to come after the changes above.
  run.grid = GridOf(run.model);
  run.log = dir.File("coarse.log");
  run.quiet = true;
  std::ostringstream runOut, runErr;
  ASSERT_EQ(RunSimulation(run, runOut, runErr), 0) << runErr.str();
  // The record's name is the log's full name with an ending added, so logs in the same folder do
  // not share a record.
  const std::string record = dir.File("coarse.log.model.json");
  ASSERT_TRUE(fs::is_regular_file(record));
  EXPECT_EQ(FileCount(dir.Path()), 2) << "the log and its record";
  // The record names its log without the folder.
  EXPECT_EQ(ReadJson(record).at("log"), "coarse.log");
  const std::string log = test::ReadFile(run.log);
  // The space ties the match to the first column, because a time is followed by the line end. It
  // is therefore the cell at position 0, written with nine decimals.
  ASSERT_NE(log.find(".000000000 "), std::string::npos) << "nine decimals: " << log.substr(0, 40);

  AnalyseOptions options;
  // No model is given here, so the grid can come from nowhere but the record.
  options.log = run.log;
  const Analysed recorded = Analyse(options);
  ASSERT_EQ(recorded.code, 0) << recorded.err;
  options.model = run.model;
  const Analysed given = Analyse(options);
  // Both ways of giving the grid must lead to the same text, to the last character.
  EXPECT_EQ(recorded.out, given.out);
  EXPECT_EQ(test::ReadFile(run.log), log) << "the log is left as the run wrote it";

  // The record is kept under a name that does not belong to the log, and the model is taken out of
  // the options, so nothing tells the grid any more. The log is then held to the six decimals of
  // the built-in grid and refused at its first line.
  fs::copy_file(record, dir.File("kept.json"));
  fs::remove(record);
  options.model.reset();
  const Analysed refused = Analyse(options);
  EXPECT_EQ(refused.code, kBadInput);
  EXPECT_NE(refused.err.find("coarse.log:1: more than six decimals"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("give the run's model with --model"), std::string::npos) << refused.err;

  // Put back so that the next run finds a record it has to remove.
  fs::copy_file(dir.File("kept.json"), record);
  RunOptions builtIn;
  builtIn.model.threshold = Variant::Classic;
  // Long enough for the log to have lines: an empty log is refused, and the last check of this
  // test would fail.
  builtIn.model.timelimit = 300.0;
  builtIn.log = run.log;
  builtIn.quiet = true;
  ASSERT_EQ(RunSimulation(builtIn, runOut, runErr), 0) << runErr.str();
  EXPECT_FALSE(fs::exists(record)) << "the record of the earlier run is gone with its log";
  // The options still carry no model, so the new log is read on the built-in grid. A record left
  // from the coarse run would give the wrong one.
  EXPECT_EQ(Analyse(options).code, 0);
}

// The laws' file: every figure with its standard error, and the bands used.
TEST(BatchAnalyse, TheLawsFileHoldsEveryFigure) {
  test::ScratchDir dir;
  AnalyseOptions options;
  options.log = QUORVEL_TEST_DATA "/reference-classic.log";
  options.results.laws = dir.File("laws.json");
  options.quiet = true;
  ASSERT_EQ(Analyse(options).code, 0);
  const json classic = ReadJson(options.results.laws);
  EXPECT_EQ(classic.at("bands"), 37);
  // The counts fit together: bands 19 to 37 are 19 bands, and the 18 before them are those counted
  // as locked to the grid.
  const json& used = classic.at("bands_used");
  EXPECT_EQ(used.at("count"), 19);
  EXPECT_EQ(used.at("first_band"), 19);
  EXPECT_EQ(used.at("last_band"), 37);
  EXPECT_EQ(used.at("chosen_by"), "rule");
  EXPECT_EQ(used.at("alternating_bands"), 7);
  EXPECT_EQ(used.at("grid_locked_bands"), 18);
  EXPECT_TRUE(used.at("fit_from_m").is_null());
  const json& spacing = classic.at("spacing");
  EXPECT_EQ(spacing.at("pattern"), "geometric");
  EXPECT_EQ(spacing.at("bands"), 19);
  // The tolerances are half a unit of the last digit written here, so each check asks whether the
  // figure rounds to the number shown. 1.0735 stands for anything from 1.07345 to 1.07355.
  EXPECT_NEAR(spacing.at("one_plus_p").get<double>(), 1.0735, 0.00005);
  EXPECT_NEAR(spacing.at("one_plus_p_se").get<double>(), 0.00013, 0.000005);
  EXPECT_NEAR(spacing.at("one_plus_p_uncertainty").get<double>(), 0.00381, 0.000005);
  EXPECT_NEAR(spacing.at("r2").get<double>(), 1.0000, 0.00005);
  // The keys of the pattern that was not found stay in the file with null. The reference with
  // equal spacing, further down, has it the other way round.
  EXPECT_TRUE(spacing.at("spacing_m").is_null() && spacing.at("spacing_se_m").is_null() &&
              spacing.at("spacing_uncertainty_m").is_null());
  ASSERT_EQ(spacing.at("windows").size(), 3u);
  EXPECT_EQ(spacing.at("windows").at(0).at("from_m"), 0.0102);
  EXPECT_NEAR(spacing.at("windows").at(0).at("one_plus_p").get<double>(), 1.0732, 0.00005);
  EXPECT_NEAR(spacing.at("windows").at(0).at("se").get<double>(), 0.00055, 0.000005);
  EXPECT_EQ(spacing.at("last_ratios").at("count"), 10);
  EXPECT_NEAR(spacing.at("last_ratios").at("mean").get<double>(), 1.0737, 0.00005);
  EXPECT_NEAR(spacing.at("last_ratios").at("sd").get<double>(), 0.0024, 0.00005);
  EXPECT_EQ(spacing.at("equal_fit").at("first_band"), 19);
  EXPECT_TRUE(spacing.at("transition").is_null());
  const json& time = classic.at("time_law");
  EXPECT_EQ(time.at("verdict"), "holds");
  EXPECT_EQ(time.at("holds"), true);
  EXPECT_NEAR(time.at("A").get<double>(), 3.954e-5, 0.0005e-5);
  EXPECT_NEAR(time.at("A_se").get<double>(), 0.047e-5, 0.0005e-5);
  // The uncertainty is a figure apart from the standard error and here more than ten times as
  // large, 0.56e-5 against 0.047e-5. Mixing up the two keys would fail.
  EXPECT_NEAR(time.at("A_uncertainty").get<double>(), 0.56e-5, 0.005e-5);
  EXPECT_NEAR(time.at("x0_m").get<double>(), 0.429e-3, 0.0005e-3);
  EXPECT_NEAR(time.at("x0_se_m").get<double>(), 0.195e-3, 0.0005e-3);
  EXPECT_NEAR(time.at("x0_uncertainty_m").get<double>(), 6.57e-3, 0.005e-3);
  EXPECT_NEAR(time.at("exponent").get<double>(), 0.496, 0.0005);
  EXPECT_NEAR(time.at("exponent_se").get<double>(), 0.0046, 0.00005);
  EXPECT_NEAR(time.at("exponent_uncertainty").get<double>(), 0.062, 0.0005);
  EXPECT_NEAR(time.at("r2").get<double>(), 0.9976, 0.00005);
  ASSERT_EQ(time.at("windows").size(), 3u);
  EXPECT_NEAR(time.at("windows").at(1).at("exponent").get<double>(), 0.461, 0.0005);
  // Each of the 37 bands is a single cell wide in this log, so the widths do not differ and there
  // is no exponent to give.
  EXPECT_EQ(classic.at("width_law").at("verdict"), "not resolved");
  EXPECT_TRUE(classic.at("width_law").at("exponent").is_null());

  // From 5 mm on, as asked.
  options.fitFrom = 5e-3;
  ASSERT_EQ(Analyse(options).code, 0);
  const json beyond = ReadJson(options.results.laws);
  // The limit asked for replaces the rule: five bands more than the 19 above, reaching back to
  // band 14, which the rule had left out as locked to the grid. The ratio moves from 1.0735 to
  // 1.0750 with them.
  EXPECT_EQ(beyond.at("bands_used").at("count"), 24);
  EXPECT_EQ(beyond.at("bands_used").at("chosen_by"), "--fit-from");
  EXPECT_EQ(beyond.at("bands_used").at("fit_from_m"), 5e-3);
  EXPECT_NEAR(beyond.at("spacing").at("one_plus_p").get<double>(), 1.0750, 0.00005);

  options.log = QUORVEL_TEST_DATA "/reference-time.log";
  // Without this the limit of 5 mm would still hold, and the bands would not be chosen by the
  // rule.
  options.fitFrom.reset();
  ASSERT_EQ(Analyse(options).code, 0);
  // The trailing underscore keeps this apart from `time`, the time law of the classic log above.
  const json time_ = ReadJson(options.results.laws);
  EXPECT_EQ(time_.at("spacing").at("pattern"), "equal");
  EXPECT_NEAR(time_.at("spacing").at("spacing_m").get<double>(), 1.778e-3, 0.0005e-3);
  EXPECT_NEAR(time_.at("spacing").at("spacing_se_m").get<double>(), 0.0065e-3, 0.00005e-3);
  EXPECT_TRUE(time_.at("spacing").at("one_plus_p").is_null());
  EXPECT_EQ(time_.at("time_law").at("holds"), false);
  EXPECT_EQ(time_.at("time_law").at("verdict"), "does not hold");
}

// Too few bands: every law is there with its verdict and no figures.
TEST(BatchAnalyse, TheLawsFileOfTooFewBands) {
  test::ScratchDir dir;
  AnalyseOptions options;
  options.log = dir.File("log.txt");
  // The two cells lie 0.6 mm apart, six cells of the built-in grid, so they are two bands and not
  // one.
  test::WriteFile(options.log, "0.000400 60.000000\n0.001000 600.000000\n");
  options.results.laws = dir.File("laws.json");
  options.quiet = true;
  ASSERT_EQ(Analyse(options).code, 0);
  const json laws = ReadJson(options.results.laws);
  // Both bands count as used although no law is fitted to them; the verdicts below tell that.
  EXPECT_EQ(laws.at("bands_used").at("count"), 2);
  EXPECT_EQ(laws.at("spacing").at("pattern"), "too few bands");
  EXPECT_TRUE(laws.at("spacing").at("one_plus_p").is_null());
  EXPECT_EQ(laws.at("time_law").at("verdict"), "not tested");
  EXPECT_EQ(laws.at("time_law").at("not_tested"), "too few bands in the fits");
  EXPECT_TRUE(laws.at("time_law").at("A").is_null());
}

// The count of lines agrees with its noun: a log of one line says so.
TEST(BatchAnalyse, ALogOfOneLineIsCountedAsOne) {
  test::ScratchDir dir;
  AnalyseOptions options;
  options.log = dir.File("log.txt");
  // The type of the first pair is spelled out because a nested brace list alone gives the loop no
  // type to deduce.
  for (const auto& [content, lines] : {std::pair<const char*, const char*>{"0.000400 60.000000\n", "1 line"},
                                       {"0.000400 60.000000\n0.001000 600.000000\n", "2 lines"}}) {
    test::WriteFile(options.log, content);
    const Analysed analysed = Analyse(options);
    ASSERT_EQ(analysed.code, 0) << analysed.err;
    // The line end right after the noun is part of the check: without it, "1 line" would also
    // match the beginning of "1 lines".
    EXPECT_EQ(analysed.out.rfind("log: " + options.log + ", " + lines + "\nbands: ", 0), 0u) << analysed.out;
  }
}

// Quiet changes what is printed and not the exit code. No result file is asked for, so the
// analysis has nothing to show but its code.
TEST(BatchAnalyse, QuietPrintsNothing) {
  AnalyseOptions options;
  options.log = QUORVEL_TEST_DATA "/reference-time.log";
  options.quiet = true;
  const Analysed analysed = Analyse(options);
  EXPECT_EQ(analysed.code, 0);
  EXPECT_EQ(analysed.out, "");
}

// A log that cannot be analysed is bad input: one line, and no result file
// made or replaced.
TEST(BatchAnalyse, BadLogsAreOneLineAndLeaveTheResultFilesAlone) {
  struct Case {
    const char* name;
    const char* content;  // null: no such file
    std::string error;
  };
  // In the log that was cut short both numbers can be read, but the 6 may be the beginning of a
  // 60. The missing line end is what gives it away.
  const Case cases[] = {
      {"malformed", "0.000400 60\n0.0005 sixty\n", ":2: expected a position in metres and a time in seconds"},
      {"empty", "", ": the log is empty, no cell has precipitated: nothing to analyse"},
      {"cut short", "0.000400 60\n0.000500 6", ":2: the last line has no line end: the log was cut short"},
      {"missing", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScratchDir dir;
    AnalyseOptions options;
    options.log = dir.File("log.txt");
    if (c.content != nullptr) test::WriteFile(options.log, c.content);
    options.results.bands = dir.File("bands.csv");
    options.results.figure = dir.File("figure.svg");
    options.results.laws = dir.File("laws.json");
    // The bands file exists beforehand, to show that it is not replaced; the figure and the laws
    // file do not, to show that they are not made.
    test::WriteFile(options.results.bands, "earlier\n");
    const Analysed analysed = Analyse(options);
    EXPECT_EQ(analysed.code, kBadInput);
    // For the missing file the expected text stops after the colon, since the reason that follows
    // is not fixed here. The comparison below is of the beginning in each case.
    const std::string expected = c.content != nullptr ? "quorvel-batch: " + options.log + c.error
                                                      : "quorvel-batch: cannot read \"" + options.log + "\": ";
    EXPECT_EQ(analysed.err.rfind(expected, 0), 0u) << analysed.err;
    EXPECT_EQ(std::count(analysed.err.begin(), analysed.err.end(), '\n'), 1) << analysed.err;
    EXPECT_EQ(analysed.out, "");
    EXPECT_EQ(test::ReadFile(options.results.bands), "earlier\n");
    EXPECT_FALSE(fs::exists(options.results.figure));
    EXPECT_FALSE(fs::exists(options.results.laws));
    // Two files are the log and the earlier bands file. Where the log is missing, the bands file
    // is alone.
    EXPECT_EQ(FileCount(dir.Path()), c.content != nullptr ? 2 : 1) << "no temporary file is left";
  }
}

TEST(BatchAnalyse, AResultFileThatIsTheLogIsRefusedAndTheLogKept) {
  test::ScratchDir dir;
  AnalyseOptions options;
  options.log = dir.File("in.log");
  test::WriteFile(options.log, "0.000400 60.000000\n");
  // The path differs from the log's as text but leads to the same file, so comparing the two
  // strings would not notice it. Writing the bands there would destroy the input.
  options.results.bands = (dir.Path() / "." / "in.log").string();
  const Analysed analysed = Analyse(options);
  EXPECT_EQ(analysed.code, kBadInput);
  EXPECT_EQ(analysed.err, "quorvel-batch: --bands: the same file as the log, '" + options.results.bands + "'\n");
  // The refusal has to come before anything is written, or the log would already be gone.
  EXPECT_EQ(test::ReadFile(options.log), "0.000400 60.000000\n");
}

TEST(BatchAnalyse, AResultFileThatCannotBeWrittenIsReported) {
  test::ScratchDir dir;
  AnalyseOptions options;
  options.log = QUORVEL_TEST_DATA "/reference-time.log";
  options.results.bands = dir.File("bands.csv");
  options.results.figure = dir.File("figure.svg");
  // The folder is not there, so this file cannot be created, while the other two could be. They
  // must not appear either: result files come as a complete set or not at all.
  options.results.laws = dir.File("missing/laws.json");
  const Analysed analysed = Analyse(options);
  EXPECT_EQ(analysed.code, kLogFailed);
  EXPECT_EQ(analysed.err.rfind("quorvel-batch: cannot create \"" + options.results.laws + "\": ", 0), 0u)
      << analysed.err;
  EXPECT_FALSE(fs::exists(options.results.bands)) << "no result file is complete when one cannot be";
  EXPECT_FALSE(fs::exists(options.results.figure));
  // Zero, because the log analysed lies in the test data and not in this folder.
  EXPECT_EQ(FileCount(dir.Path()), 0) << "no temporary file is left";
}

}  // namespace
}  // namespace quorvel::batch
