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
