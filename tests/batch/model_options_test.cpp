/*
 * Checks how the model behind a run, a sweep or an analysis is put together from built-in values,
 * a JSON file given by --model, and the options on the command line. Most tests write small JSON
 * files through the fixture, parse a command line that names them, and compare the resulting
 * parameters, grid or refusal text with values worked out by hand. Records close the loop:
 * parameters written into a record must load again through --model, and one test simulates from a
 * sweep's record and compares the logs. The expected texts are matched literally, so rewording a
 * refusal or the help breaks them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "batch/parsed.h"
#include "support/scratch.h"
#include "tools/batch/options.h"
#include "tools/batch/run.h"
#include "tools/run/model_file.h"
#include "tools/run/model_keys.h"
#include "tools/run/record.h"
#include "tools/sweep/sweep.h"

namespace quorvel::batch {
namespace {

using parsed::Expect;
using parsed::Parse;
using parsed::RefusalOf;

// A model file in a folder of its own.
class ModelOptions : public ::testing::Test {
 protected:
  // The counter goes up before the name is built, so the files of one test are model1.json,
  // model2.json and so on. A table of cases can therefore hold several models at once without one
  // overwriting another.
  std::string Model(const std::string& json) {
    const std::string path = _scratch.File("model" + std::to_string(++_files) + ".json");
    test::WriteFile(path, json);
    return path;
  }

 private:
  test::ScratchDir _scratch;
  // GoogleTest builds a new fixture for each test, so the numbering starts again with each one.
  int _files = 0;
};

TEST_F(ModelOptions, TheOptionsGivenOverrideTheFile) {
  const std::string file = Model(R"({"threshold": "classic", "inconc": 0.05, "nucleation": 0.02, "refine": 2})");
  const RunOptions fromFile = Expect<RunOptions>(Parse({"--model", file}));
  // Expected values start from the built-in classic run, and just the keys the file sets are
  // changed. The comparison thus also shows that keys the file leaves out keep their built-in
  // values.
  RunParameters expected = BuiltInRun(Variant::Classic);
  expected.inConc = 0.05;
  expected.nucleation = 0.02;
  expected.refine = 2;
  EXPECT_TRUE(run::SameParameters(fromFile.model, expected)) << "the run steps it, the laws file records it";

  // --inconc stands before --model and --refine after it, and both must win, so the order on the
  // command line does not decide. Nucleation is not given as an option and stays at the file's
  // 0.02.
  const RunOptions overridden =
      Expect<RunOptions>(Parse({"--inconc", "0.04", "--model", file, "--refine", "4", "--threshold", "time"}));
  expected.threshold = Variant::Time;
  expected.inConc = 0.04;
  expected.refine = 4;
  EXPECT_TRUE(run::SameParameters(overridden.model, expected));

  const RunOptions builtIn = Expect<RunOptions>(Parse({"--refine", "8"}));
  EXPECT_EQ(builtIn.model.refine, 8);
  EXPECT_EQ(builtIn.grid.cells, 8 * kCellCount) << "the run steps on the refined grid";
  // Refining by R multiplies the cells by R and divides the time step by R squared: for 8, eight
  // times the cells and 1/64 of the step.
  EXPECT_EQ(builtIn.grid.timeStep, kTimeStep / 64);
  EXPECT_TRUE(HasBuiltInConstants(Expect<RunOptions>(Parse({})).model));
}

TEST_F(ModelOptions, ARunRepeatsFromItsRecord) {
  RunParameters run = BuiltInRun(Variant::Classic);
  run.growth = 0.5;
  run.reservoir = Reservoir::Constant;
  run.timelimit = 86400.0;
  // The record holds keys of its own, program and laws, beside the model. Loading must get past
  // them, although an unknown key such as dt in a plain model file is refused.
  const std::string record = Model(WithModel(R"({"program": "quorvel-batch 1.0.0", "laws": {}})", run));
  EXPECT_TRUE(run::SameParameters(Expect<RunOptions>(Parse({"--model", record})).model, run));
  const AnalyseOptions analyse = Expect<AnalyseOptions>(Parse({"analyse", "run.log", "--model", record}));
  ASSERT_TRUE(analyse.model);
  EXPECT_TRUE(run::SameParameters(*analyse.model, run));
  // Without --model the analysis holds no model at all rather than a built-in one, so code using
  // it has to test for that first.
  EXPECT_FALSE(Expect<AnalyseOptions>(Parse({"analyse", "run.log"})).model);
}

// The rules of --timelimit, --snapshot-every and --dc are those of the
// model's grid; without a model file, those of the built-in one.
TEST_F(ModelOptions, TheRulesOfTheStartParametersFollowTheModelsGrid) {
  const std::string step2 = Model(R"({"time_step_s": 2, "timelimit_s": 3600})");
  // Twice the cell width allows four times the diffusion coefficient at the same time step,
  // because the limit goes with the width squared: 4 x 1.99e-9 = 7.96e-9. So 5e-9 passes here and
  // is refused on the built-in grid.
  const std::string wide = Model(R"({"cell_width_m": 2e-4})");
  // A decimal step is no double: a limit is a whole number of steps to within rounding.
  const std::string tenth = Model(R"({"time_step_s": 0.1, "timelimit_s": 3600})");
  // 172799.2 s is 246856 steps of 0.7 s, a long count that an exact test on doubles could miss.
  // The file's own limit is one step, so the file itself satisfies the rule.
  const std::string seventh = Model(R"({"time_step_s": 0.7, "timelimit_s": 0.7})");
  struct Case {
    std::vector<std::string> args;
    std::string refusal;  // empty where the command line is read
  };
  // Worked numbers: 10.1 lies between 4 and 5 steps of 2.5 s, hence 10 and 12.5 as the nearest. In
  // doubles 0.3 / 0.1 comes out just below 3, yet it must count as three steps. An hour is 514
  // steps of 7 s and 2 s over, so the default snapshot interval fails there. 20000 cells refined 8
  // times would be 160000, above 131072.
  const Case cases[] = {
      {{"--timelimit", "10.1"},
       "quorvel-batch: --timelimit: expected a multiple of 2.5, got '10.1'; the nearest are 10 "
       "and 12.5"},
      {{"--model", step2, "--timelimit", "3601"},
       "quorvel-batch: --timelimit: expected a multiple of 2, got '3601'; the nearest are 3600 and 3602"},
      {{"--model", step2, "--timelimit", "3602"}, ""},
      {{"--model", tenth, "--timelimit", "1"}, ""},
      {{"--model", tenth, "--timelimit", "3"}, ""},
      {{"--model", tenth, "--timelimit", "86400"}, ""},
      {{"--model", tenth, "--timelimit", "0.35"},
       "quorvel-batch: --timelimit: expected a multiple of 0.1, got '0.35'; the nearest are 0.3 and 0.4"},
      {{"--model", seventh, "--timelimit", "172799.2"}, ""},
      {{"--model", tenth, "--snapshots", "s", "--snapshot-every", "0.3"}, ""},
      {{"--model", step2, "--timelimit", "7.5"}, "quorvel-batch: --timelimit: expected a multiple of 2, got '7.5'"},
      {{"--refine", "2", "--timelimit", "7.5"}, ""},
      {{"--model", step2, "--snapshots", "s", "--snapshot-every", "5"},
       "quorvel-batch: --snapshot-every: expected a multiple of 2, got '5'"},
      {{"--model", step2, "--snapshots", "s", "--snapshot-every", "6"}, ""},
      {{"--model", Model(R"({"cell_width_m": 2e-4, "time_step_s": 7, "timelimit_s": 7})"), "--snapshots", "s"},
       "quorvel-batch: --snapshots: the rows' 3600 s are not a multiple of time_step_s 7 s; give --snapshot-every"},
      {{"--dc", "5e-9"},
       "quorvel-batch: --dc: expected a diffusion coefficient in m²/s, greater than 0 and at most "
       "1.99e-9"},
      {{"--model", wide, "--dc", "5e-9"}, ""},
      {{"--model", wide, "--dc", "8e-9"},
       "quorvel-batch: --dc: expected a diffusion coefficient in m²/s, greater "
       "than 0 and at most 7.96e-9"},
      {{"--dc", "nan"}, "quorvel-batch: --dc: expected a diffusion coefficient"},
      {{"--refine", "3"}, "quorvel-batch: --refine: expected 1, 2, 4 or 8, got '3'"},
      {{"--refine", "1,2"}, "quorvel-batch: --refine: expected 1, 2, 4 or 8, got '1,2'"},
      {{"--model", Model(R"({"cells": 20000})"), "--refine", "8"},
       "quorvel-batch: cells: 20000 cells refined 8 times are more than 131072"},
      {{"--model", Model(R"({"theta_time": {"tau_s": -1}})")},
       "theta_time.tau_s: expected a time in seconds, greater than 0, got -1"},
      {{"--model", Model(R"({"dt": 1})")}, "unknown model key 'dt'"},
      {{"--model", ""}, "quorvel-batch: --model: expected a file path, got ''"},
      {{"sweep", "--out", "runs", "--model", Model(R"({"da": "1e-9"})")}, "da: expected a diffusion coefficient"},
      {{"analyse", "--model", Model("[]")}, "expected a JSON object of model keys, got []"},
  };
  for (const Case& c : cases) {
    std::string typed;
    for (const std::string& arg : c.args) typed += " " + arg;
    // An accepted case has to leave the loop here: searching for an empty refusal succeeds in any
    // text, so the check below would prove nothing.
    if (c.refusal.empty()) {
      Expect<RunOptions>(Parse(c.args));
      continue;
    }
    const std::string refusal = RefusalOf(c.args);
    // The expected text may be just a part of the refusal, since several cases leave out the file
    // path, which changes with the scratch folder, or the end of a long message.
    EXPECT_NE(refusal.find(c.refusal), std::string::npos) << typed << "\n" << refusal;
  }
  // A file is named in its refusal.
  const std::string bad = Model(R"({"growth": -1})");
  EXPECT_EQ(RefusalOf({"--model", bad}), "quorvel-batch: " + bad +
                                             ": growth: expected a rate coefficient, 0 or "
                                             "greater, got -1");
}

TEST_F(ModelOptions, ASweepTakesItsModelSetKeysAndRefinements) {
  const std::string file = Model(R"({"threshold": "classic", "outconc": 0.3, "db": 1.5e-9, "refine": 2})");
  const sweep::Grid fromFile = Expect<SweepCommand>(Parse({"sweep", "--out", "runs", "--model", file})).options.grid;
  // One value for each swept key gives a grid of one run; runs are numbered from 1, not 0.
  ASSERT_EQ(fromFile.Size(), 1u);
  RunParameters expected = BuiltInRun(Variant::Classic);
  expected.outConc = 0.3;
  expected.db = 1.5e-9;
  expected.refine = 2;
  EXPECT_TRUE(run::SameParameters(fromFile.Run(1), expected));

  const sweep::Grid grid =
      Expect<SweepCommand>(
          Parse({"sweep", "--out", "runs", "--model", file, "--outconc", "0.3,0.34", "--set", "nucleation=0.01:0.03:3",
                 "--set=theta=0.02", "--set", "reservoir=constant", "--refine", "1,2", "--timelimit", "3600"}))
          .options.grid;
  // Two outconc values, three nucleation values (0.01, 0.02, 0.03) and two refinements make 12
  // runs. Theta and reservoir have one value each and add no factor.
  ASSERT_EQ(grid.Size(), 2u * 3u * 2u);
  // Run 12 takes the last value of each list. Nucleation, set to several values, appears in the
  // folder name; theta and reservoir, set to one, do not.
  EXPECT_EQ(sweep::FolderName(grid, 12), "012-classic-in0.036-out0.34-dc1e-11-nucleation0.03-r2");
  const RunParameters last = grid.Run(12);
  EXPECT_EQ(last.theta, 0.02);
  // Comes from the file, as no option names db, while the file's outconc and refine give way to
  // the lists on the command line.
  EXPECT_EQ(last.db, 1.5e-9);
  EXPECT_EQ(last.reservoir, Reservoir::Constant);
  EXPECT_EQ(last.timelimit, 3600.0);

  // The grid's arguments, as --emit-commands and --emit-slurm print them,
  // give the very same runs in the same folders.
  std::vector<std::string> again{"sweep", "--out", "runs"};
  // The second command line names no model file itself, so what the file supplied, such as db,
  // must come back through these arguments.
  for (const std::string& argument : grid.Arguments()) again.push_back(argument);
  const sweep::Grid emitted = Expect<SweepCommand>(Parse(again)).options.grid;
  EXPECT_TRUE(sweep::SameRuns(emitted, grid));
  for (std::size_t k = 1; k <= grid.Size(); ++k) EXPECT_EQ(sweep::FolderName(emitted, k), sweep::FolderName(grid, k));

  // A time step of the model's own that does not divide the default hour
  // between snapshots matters only with snapshots; a swept one is checked
  // run by run.
  const std::string seven = Model(R"({"cell_width_m": 2e-4, "time_step_s": 7, "timelimit_s": 7})");
  EXPECT_EQ(Expect<SweepCommand>(Parse({"sweep", "--out", "runs", "--model", seven})).options.grid.Run(1).timeStep,
            7.0);
  const sweep::Grid steps =
      Expect<SweepCommand>(Parse({"sweep", "--out", "runs", "--set", "time_step_s=2,1", "--timelimit", "3602"}))
          .options.grid;
  // 3602 s is 1801 steps of 2 s and 3602 of 1 s, but no multiple of the built-in 2.5 s. It is
  // accepted because the limit is held against the steps the runs really take.
  EXPECT_EQ(steps.Run(2).timelimit, 3602.0);
}

TEST_F(ModelOptions, ASweepRefusesWhatItsKeysCannotBe) {
  // Where the cell width or time step is swept, the refusal names the first run that fails. A --dc
  // of 3e-9 is too large at 1e-4 m but fits at 2e-4 m, so run 1 is named. With steps of 2.5 and 2
  // s, a limit of 5 s fails in run 2; a limit of 10 s suits both, leaving the 5 s snapshot
  // interval to be refused. The last case multiplies to 10 x 10 x 10 x 10 x 11 = 110000 runs.
  const struct {
    std::vector<std::string> args;
    std::string refusal;
  } cases[] = {
      {{"--set", "inconc=0.03"}, "quorvel-batch: --set: inconc: swept by --inconc, not by --set"},
      {{"--set", "refine=2"}, "quorvel-batch: --set: refine: swept by --refine, not by --set"},
      {{"--set", "nucleation=0.01", "--set", "nucleation=0.02"},
       "quorvel-batch: --set: nucleation is set twice; set it once"},
      {{"--set", "nucleation=-1"}, "--set: nucleation: expected a rate coefficient, 0 or greater, got -1"},
      {{"--refine", "1,16"}, "--refine: expected 1, 2, 4 or 8, got '16' (in '1,16')"},
      {{"--set", "cell_width_m=1e-4,5e-5"},
       "quorvel-batch: sweep: run 2 (002-time-in0.036-out0.34-dc1e-11-cell_width_m5e-05): da: the diffusion number"},
      {{"--set", "cell_width_m=1e-4,2e-4", "--dc", "3e-9"},
       "quorvel-batch: sweep: run 1 (001-time-in0.036-out0.34-dc3e-09-cell_width_m0.0001): dc: the diffusion number"},
      {{"--dc", "3e-9"},
       "quorvel-batch: --dc: expected a diffusion coefficient in m²/s, greater than 0 and at most "
       "1.99e-9"},
      {{"--model", Model(R"({"time_step_s": 2})"), "--timelimit", "3601"},
       "quorvel-batch: --timelimit: expected a multiple of 2, got '3601'; the nearest are 3600 and 3602"},
      {{"--model", Model(R"({"cell_width_m": 2e-4})"), "--dc", "8e-9"},
       "quorvel-batch: --dc: expected a diffusion coefficient in m²/s, greater than 0 and at most 7.96e-9"},
      {{"--set", "time_step_s=2.5,2", "--timelimit", "5"},
       "quorvel-batch: sweep: run 2 (002-time-in0.036-out0.34-dc1e-11-time_step_s2): timelimit_s: 5 s is not a whole "
       "number of time_step_s 2 s"},
      {{"--set", "time_step_s=2.5,2", "--timelimit", "10", "--snapshots", "--snapshot-every", "5"},
       "quorvel-batch: --snapshot-every: 5 s is not a multiple of run 2's time_step_s 2 s"},
      {{"--model", Model(R"({"cell_width_m": 2e-4, "time_step_s": 7, "timelimit_s": 7})"), "--snapshots"},
       "quorvel-batch: --snapshot-every: 3600 s is not a multiple of run 1's time_step_s 7 s"},
      {{"--set", "cells=1800:1809:10", "--set", "reservoir_cells=180:189:10", "--set", "da=1e-9:1.9e-9:10", "--set",
        "db=1e-9:1.9e-9:10", "--set", "growth=1:11:11"},
       "quorvel-batch: sweep: the grid has 110000 runs, more than"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"sweep", "--out", "runs"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const std::string refusal = RefusalOf(args);
    // The failure message reads the first two arguments, so a case added to the table needs at
    // least two.
    EXPECT_NE(refusal.find(c.refusal), std::string::npos) << c.args[0] << " " << c.args[1] << "\n" << refusal;
  }
}

// A run of a sweep, repeated from its record alone, writes the same log.
TEST_F(ModelOptions, ASweepsRunRepeatsFromItsRecordByteForByte) {
  test::ScratchDir dir;
  sweep::SweepOptions options;
  options.grid.thresholds = {Variant::Classic};
  options.grid.timelimit = 7200.0;
  ASSERT_TRUE(sweep::AddSet(options.grid, "nucleation=0.02"));
  // Two growth values make this a sweep of two runs. The test repeats the second, with growth 2,
  // so a record that held the first run's values would be noticed.
  ASSERT_TRUE(sweep::AddSet(options.grid, "growth=1,2"));
  options.grid.refinements = {2};
  options.out = dir.File("runs");
  options.quiet = true;
  const sweep::SweepReport report = sweep::RunSweep(options, "quorvel-batch 9.8.7", "9.8.7", {});
  // An assertion, because the folder and record read below exist only once the sweep has got
  // through its runs.
  ASSERT_EQ(report.end, sweep::SweepEnd::Done) << report.message;
  const std::filesystem::path folder = std::filesystem::path(options.out) / sweep::FolderName(options.grid, 2);
  const std::string record = (folder / sweep::kMetadataName).string();
  const std::string log = dir.File("again.log");
  // Nothing about the model is given beside the record; the log path and --quiet only direct the
  // output. The new log goes outside the sweep's folder, so the original stays there to compare
  // with.
  const RunOptions again = Expect<RunOptions>(Parse({"--model", record, "--log", log, "--quiet"}));
  EXPECT_TRUE(run::SameParameters(again.model, options.grid.Run(2)));
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(RunSimulation(again, out, err), 0) << err.str();
  const std::string logged = test::ReadFile((folder / kLogFileName).string());
  // Two empty logs would be equal too, so the original must hold at least one line before the
  // comparison means anything.
  EXPECT_NE(logged.find('\n'), std::string::npos) << "the run logs onsets";
  EXPECT_EQ(test::ReadFile(log), logged);
}

TEST_F(ModelOptions, HelpSaysWhatARefinementCosts) {
  const ExitRequest help = Expect<ExitRequest>(Parse({"--help"}));
  EXPECT_NE(help.output.find("--model FILE.json"), std::string::npos);
  EXPECT_NE(help.output.find("--refine R"), std::string::npos);
  // R times the cells and R squared times the steps give R cubed: 8 for 2, 64 for 4 and 512 for 8,
  // in line with the refined grid checked in the first test.
  EXPECT_NE(help.output.find("the work grows as R³, 8, 64 and 512"), std::string::npos) << help.output;
  const ExitRequest sweepHelp = Expect<ExitRequest>(Parse({"sweep", "--help"}));
  EXPECT_NE(sweepHelp.output.find("--set KEY=VALUES"), std::string::npos) << sweepHelp.output;
  EXPECT_NE(sweepHelp.output.find("--refine LIST"), std::string::npos);
}

}  // namespace
}  // namespace quorvel::batch
