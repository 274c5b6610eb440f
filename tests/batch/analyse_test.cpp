#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "support/scratch.h"
#include "tools/batch/commands.h"
#include "tools/batch/run.h"

namespace quorvel::batch {
namespace {

namespace fs = std::filesystem;

struct Analysed {
  int code;
  std::string out;
  std::string err;
};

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
  EXPECT_EQ(analysed.err, "");
  EXPECT_EQ(analysed.out.rfind("log: " + options.log + ", 54 lines\nbands: 37 beyond an initial zone of 17 cells", 0),
            0u)
      << analysed.out;
  EXPECT_NE(analysed.out.find("spacing: geometric"), std::string::npos) << analysed.out;
  const std::string csv = test::ReadFile(options.results.bands);
  EXPECT_EQ(csv.rfind("band,kind,first_m,last_m,centre_m,width_m,cells,onset_s\n0,initial zone,-0.000200,0.001400,", 0),
            0u)
      << csv;
  EXPECT_NE(test::ReadFile(options.results.figure).find("</svg>"), std::string::npos);
}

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
    test::WriteFile(options.results.bands, "earlier\n");
    const Analysed analysed = Analyse(options);
    EXPECT_EQ(analysed.code, kBadInput);
    const std::string expected = c.content != nullptr ? "quorvel-batch: " + options.log + c.error
                                                      : "quorvel-batch: cannot read \"" + options.log + "\": ";
    EXPECT_EQ(analysed.err.rfind(expected, 0), 0u) << analysed.err;
    EXPECT_EQ(std::count(analysed.err.begin(), analysed.err.end(), '\n'), 1) << analysed.err;
    EXPECT_EQ(analysed.out, "");
    EXPECT_EQ(test::ReadFile(options.results.bands), "earlier\n");
    EXPECT_FALSE(fs::exists(options.results.figure));
    EXPECT_EQ(FileCount(dir.Path()), c.content != nullptr ? 2 : 1) << "no temporary file is left";
  }
}

TEST(BatchAnalyse, AResultFileThatIsTheLogIsRefusedAndTheLogKept) {
  test::ScratchDir dir;
  AnalyseOptions options;
  options.log = dir.File("in.log");
  test::WriteFile(options.log, "0.000400 60.000000\n");
  options.results.bands = (dir.Path() / "." / "in.log").string();
  const Analysed analysed = Analyse(options);
  EXPECT_EQ(analysed.code, kBadInput);
  EXPECT_EQ(analysed.err, "quorvel-batch: --bands: the same file as the log, '" + options.results.bands + "'\n");
  EXPECT_EQ(test::ReadFile(options.log), "0.000400 60.000000\n");
}

TEST(BatchAnalyse, AResultFileThatCannotBeWrittenIsReported) {
  test::ScratchDir dir;
  AnalyseOptions options;
  options.log = QUORVEL_TEST_DATA "/reference-time.log";
  options.results.bands = dir.File("bands.csv");
  options.results.figure = dir.File("missing/figure.svg");
  const Analysed analysed = Analyse(options);
  EXPECT_EQ(analysed.code, kLogFailed);
  EXPECT_EQ(analysed.err.rfind("quorvel-batch: cannot create \"" + options.results.figure + "\": ", 0), 0u)
      << analysed.err;
  EXPECT_FALSE(fs::exists(options.results.bands)) << "no result file is complete when one cannot be";
  EXPECT_EQ(FileCount(dir.Path()), 0) << "no temporary file is left";
}

}  // namespace
}  // namespace quorvel::batch
