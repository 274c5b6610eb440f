#include "tools/batch/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::batch {
namespace {

CommandLine Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "quorvel-batch");
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

TEST(BatchOptions, DefaultsAreTheDialogsStartParameters) {
  const CommandLine cl = Parse({});
  ASSERT_EQ(cl.action, CommandLine::Action::Run);
  EXPECT_EQ(cl.run.threshold, Variant::Time);
  EXPECT_EQ(cl.run.inConc, 0.036);
  EXPECT_EQ(cl.run.outConc, 0.34);
  EXPECT_EQ(cl.run.dc, 1e-11);
  EXPECT_EQ(cl.run.timelimit, 604800.0);
  EXPECT_EQ(cl.run.log, "ccdata_temp_result.txt");
  EXPECT_FALSE(cl.run.quiet);
}

TEST(BatchOptions, ReadsEveryFlag) {
  const CommandLine cl = Parse({"--threshold", "classic", "--inconc", "0.05", "--outconc=0.5", "--dc", "2e-9",
                                "--timelimit", "86400", "--log", "out/run.txt", "--quiet"});
  ASSERT_EQ(cl.action, CommandLine::Action::Run) << cl.error;
  EXPECT_EQ(cl.run.threshold, Variant::Classic);
  EXPECT_EQ(cl.run.inConc, 0.05);
  EXPECT_EQ(cl.run.outConc, 0.5);
  EXPECT_EQ(cl.run.dc, 2e-9);  // the stability limit itself is allowed
  EXPECT_EQ(cl.run.timelimit, 86400.0);
  EXPECT_EQ(cl.run.log, "out/run.txt");
  EXPECT_TRUE(cl.run.quiet);
}

TEST(BatchOptions, HelpAndVersionExitWithZero) {
  const CommandLine help = Parse({"--help"});
  EXPECT_EQ(help.action, CommandLine::Action::Exit);
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.output.find("--threshold time|classic"), std::string::npos);
  const CommandLine version = Parse({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.output.rfind("quorvel-batch ", 0), 0u);
}

// The message of every rejection is one line that names the flag.
TEST(BatchOptions, RejectionsAreOneLineNamingTheFlag) {
  const std::vector<std::vector<std::string>> bad = {
      {"--dc", "nan"}, {"--inconc", "-1"}, {"--timelimit", "1e10"}, {"--threshold", "Time2"}, {"--outconc"}};
  for (const auto& args : bad) {
    const CommandLine cl = Parse(args);
    EXPECT_EQ(cl.action, CommandLine::Action::Exit) << args[0];
    EXPECT_EQ(cl.exitCode, kBadInput) << args[0];
    EXPECT_EQ(cl.error.find('\n'), std::string::npos) << cl.error;
    EXPECT_NE(cl.error.find(args[0] + ":"), std::string::npos) << cl.error;
  }
}

}  // namespace
}  // namespace quorvel::batch

namespace quorvel::batch {
namespace {

TEST(BatchOptions, ResultFilesOfARun) {
  const CommandLine cl = Parse({"--bands", "b.csv", "--profiles", "p.csv", "--figure", "out/F.SVG"});
  ASSERT_EQ(cl.action, CommandLine::Action::Run) << cl.error;
  EXPECT_EQ(cl.run.results.bands, "b.csv");
  EXPECT_EQ(cl.run.results.profiles, "p.csv");
  EXPECT_EQ(cl.run.results.figure, "out/F.SVG");
}

TEST(BatchOptions, AnalyseReadsTheDefaultLogOrTheOneNamed) {
  CommandLine cl = Parse({"analyse"});
  ASSERT_EQ(cl.action, CommandLine::Action::Analyse) << cl.error;
  EXPECT_EQ(cl.analyse.log, "ccdata_temp_result.txt");
  EXPECT_FALSE(cl.analyse.results.Any());
  cl = Parse({"analyse", "runs/log.txt", "--bands", "b.csv", "--figure", "f.svg", "--quiet"});
  ASSERT_EQ(cl.action, CommandLine::Action::Analyse) << cl.error;
  EXPECT_EQ(cl.analyse.log, "runs/log.txt");
  EXPECT_EQ(cl.analyse.results.bands, "b.csv");
  EXPECT_EQ(cl.analyse.results.figure, "f.svg");
  EXPECT_TRUE(cl.analyse.quiet);
}

TEST(BatchOptions, SweepReadsTheGrid) {
  const CommandLine cl = Parse({"sweep", "--threshold", "time,classic", "--inconc", "0.02:0.05:4", "--outconc",
                                "0.3,0.4", "--dc", "1e-11", "--timelimit", "3600", "--out", "runs", "--jobs", "3"});
  ASSERT_EQ(cl.action, CommandLine::Action::Sweep) << cl.error;
  const sweep::SweepOptions& s = cl.sweep;
  EXPECT_EQ(s.grid.thresholds, (std::vector<Variant>{Variant::Time, Variant::Classic}));
  EXPECT_EQ(s.grid.inConc.values.size(), 4u);
  EXPECT_EQ(s.grid.outConc.values, (std::vector<double>{0.3, 0.4}));
  EXPECT_EQ(s.grid.dc.values, std::vector<double>{1e-11});
  EXPECT_EQ(s.grid.timelimit, 3600.0);
  EXPECT_EQ(s.grid.Size(), 16u);
  EXPECT_EQ(s.out, "runs");
  EXPECT_EQ(s.jobs, 3u);
  EXPECT_EQ(s.runIndex, 0u);
  EXPECT_FALSE(s.quiet);
}

TEST(BatchOptions, SweepDefaultsToTheBuiltInParametersOnEveryCore) {
  CommandLine cl = Parse({"sweep", "--out", "runs"});
  ASSERT_EQ(cl.action, CommandLine::Action::Sweep) << cl.error;
  EXPECT_EQ(cl.sweep.grid.Size(), 1u);
  EXPECT_EQ(cl.sweep.grid.Run(1).inConc, 0.036);
  EXPECT_GE(cl.sweep.jobs, 1u);
  cl = Parse({"sweep", "--out", "runs", "--run-index", "1", "--quiet"});
  EXPECT_EQ(cl.sweep.runIndex, 1u);
  EXPECT_TRUE(cl.sweep.quiet);
  cl = Parse({"sweep", "--out", "runs", "--emit-commands"});
  EXPECT_EQ(cl.action, CommandLine::Action::EmitCommands);
  EXPECT_EQ(cl.program, "quorvel-batch");
}

// Every rejection is one line of standard error with exit code 2.
TEST(BatchOptions, RejectsBadSubcommandInput) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  const Case cases[] = {
      {{"--figure", "f.pdf"}, "quorvel-batch: --figure: expected a file name ending in .svg or .png, got 'f.pdf'"},
      {{"analyse", "--profiles", "p.csv"},
       "quorvel-batch: --profiles: an option of a single run, not of 'analyse'; its options are listed by "
       "quorvel-batch analyse --help"},
      {{"sweep", "--out", "runs", "--log", "x.txt"},
       "quorvel-batch: --log: an option of a single run, not of 'sweep'; its options are listed by quorvel-batch "
       "sweep --help"},
      {{"--threshhold", "time", "now"},
       "quorvel-batch: unexpected argument(s) --threshhold time now; the options are listed by quorvel-batch --help"},
      {{"sweep", "--out", "runs", "first", "second"},
       "quorvel-batch: unexpected argument(s) first second; the options are listed by quorvel-batch sweep --help"},
      {{"--bands"}, "quorvel-batch: --bands: needs a value, FILE.csv"},
      {{"sweep", "--out", "two\nlines", "--emit-commands"},
       "quorvel-batch: --out: a folder path without line breaks, since --emit-commands prints one command per line, "
       "got 'two lines'"},
      {{"--inconc", "0.05", "sweep", "--out", "runs"},
       "quorvel-batch: --inconc: an option of a single run, not of 'sweep'; its options are listed by quorvel-batch "
       "sweep --help"},
      {{"--bands", "b.csv", "analyse"},
       "quorvel-batch: --bands: an option of a single run, not of 'analyse'; its options are listed by quorvel-batch "
       "analyse --help"},
      {{"sweep"}, "quorvel-batch: --out is required"},
      {{"sweep", "--out", "runs", "--inconc", "0.05:0.02:x"}, "quorvel-batch: --inconc: expected a range"},
      {{"sweep", "--out", "runs", "--dc", "1e-11,3e-9"}, "quorvel-batch: --dc: expected a diffusion coefficient"},
      {{"sweep", "--out", "runs", "--threshold", "time,fast"},
       "quorvel-batch: --threshold: expected 'time' or 'classic', got 'fast' (in 'time,fast')"},
      {{"sweep", "--out", "runs", "--timelimit", "0"}, "quorvel-batch: --timelimit: expected a simulated time"},
      {{"sweep", "--out", ""}, "quorvel-batch: --out: expected a folder path, got ''"},
      {{"sweep", "--out", "runs", "--jobs", "0"},
       "quorvel-batch: --jobs: expected a whole number of runs at a time, from 1 to 1024, got '0'"},
      {{"sweep", "--out", "runs", "--inconc", "0.02,0.03", "--run-index", "3"},
       "quorvel-batch: --run-index: expected a run of the grid, from 1 to 2, got '3'"},
      {{"sweep", "--out", "runs", "--run-index", "-1"}, "quorvel-batch: --run-index: expected a run of the grid"},
      {{"sweep", "--out", "runs", "--run-index", "1", "--emit-commands"},
       "quorvel-batch: --run-index excludes --emit-commands"},
      {{"sweep", "--out", "runs", "--inconc", "0.01:0.1:1000", "--outconc", "0.1:1:1000"},
       "quorvel-batch: sweep: the grid has 1000000 runs, more than the 100000 a sweep can have"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& arg : c.args) line += " " + arg;
    SCOPED_TRACE(line);
    const CommandLine cl = Parse(c.args);
    EXPECT_EQ(cl.action, CommandLine::Action::Exit);
    EXPECT_EQ(cl.exitCode, kBadInput);
    EXPECT_EQ(cl.error.rfind(c.error, 0), 0u) << cl.error;
    EXPECT_EQ(cl.error.find('\n'), std::string::npos) << cl.error;
  }
}

TEST(BatchOptions, HelpOfEachCommandDescribesIt) {
  EXPECT_NE(Parse({"--help"}).output.find("initial zone"), std::string::npos);
  const std::string analyse = Parse({"analyse", "--help"}).output;
  EXPECT_NE(analyse.find("--figure FILE.svg|png"), std::string::npos) << analyse;
  EXPECT_NE(analyse.find("initial zone"), std::string::npos) << analyse;
  const std::string sweep = Parse({"sweep", "--help"}).output;
  EXPECT_NE(sweep.find("--run-index K"), std::string::npos) << sweep;
  EXPECT_NE(sweep.find("START:STOP:COUNT"), std::string::npos) << sweep;
}

}  // namespace
}  // namespace quorvel::batch
