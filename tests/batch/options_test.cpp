/*
 * Checks how the command line of quorvel-batch becomes settings for the work to do, or a request
 * to exit. A test hands Parse a list of arguments, without the program's name, and names in Expect
 * the outcome it demands: RunOptions for a single run, AnalyseOptions for analyse, SweepCommand
 * for sweep, ExitRequest for help, a version or a refusal. Where the message alone matters,
 * RefusalOf gives its text. The tests share no state, and the longer ones walk a table of argument
 * lists and expected messages. Messages are compared as text, so a change of wording in the parser
 * has to be followed here.
 */
#include "tools/batch/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "batch/parsed.h"
#include "model/split_run.h"
#include "tools/batch/cores.h"
#include "tools/batch/program.h"
#include "tools/run/record.h"
#include "tools/text/words.h"

namespace quorvel::batch {
namespace {

using parsed::Expect;
using parsed::Parse;
using parsed::RefusalOf;

// The empty list stands for a bare call of the program. The doubles are compared exactly, which
// holds as long as the defaults are the same decimals as here and no arithmetic touches them on
// the way.
TEST(BatchOptions, DefaultsAreTheDialogsStartParameters) {
  const RunOptions run = Expect<RunOptions>(Parse({}));
  EXPECT_EQ(run.model.threshold, Variant::Time);
  EXPECT_EQ(run.model.inConc, 0.036);
  EXPECT_EQ(run.model.outConc, 0.34);
  EXPECT_EQ(run.model.dc, 1e-11);
  EXPECT_EQ(run.model.timelimit, 604800.0);
  EXPECT_EQ(run.log, "ccdata_temp_result.txt");
  EXPECT_FALSE(run.quiet);
}

// Mixes both spellings of a value, "--inconc 0.05" as two arguments and "--outconc=0.5" as one. No
// value equals its default, so an option that was parsed but not stored would show.
TEST(BatchOptions, ReadsEveryFlag) {
  const RunOptions run =
      Expect<RunOptions>(Parse({"--threshold", "classic", "--inconc", "0.05", "--outconc=0.5", "--dc", "1.99e-9",
                                "--timelimit", "86400", "--log", "out/run.txt", "--quiet"}));
  EXPECT_EQ(run.model.threshold, Variant::Classic);
  EXPECT_EQ(run.model.inConc, 0.05);
  EXPECT_EQ(run.model.outConc, 0.5);
  EXPECT_EQ(run.model.dc, 1.99e-9);  // the limit itself is allowed
  EXPECT_EQ(run.model.timelimit, 86400.0);
  EXPECT_EQ(run.log, "out/run.txt");
  EXPECT_TRUE(run.quiet);
}

// --snapshots differs by command: for a run it takes a folder, while for a sweep it is a flag
// without a value. That is why "--snapshot-every" can follow it directly in the sweep's list.
TEST(BatchOptions, SnapshotsOfARunAndOfASweepsRunsEveryHourUnlessTold) {
  const RunOptions hourly = Expect<RunOptions>(Parse({"--snapshots", "snap"}));
  EXPECT_EQ(hourly.snapshots, "snap");
  EXPECT_EQ(hourly.snapshotEvery, 3600.0);
  EXPECT_EQ(Expect<RunOptions>(Parse({})).snapshots, "");
  EXPECT_EQ(Expect<RunOptions>(Parse({"--snapshots", "snap", "--snapshot-every", "7.5"})).snapshotEvery, 7.5);
  const SweepCommand sweep =
      Expect<SweepCommand>(Parse({"sweep", "--out", "runs", "--snapshots", "--snapshot-every", "600"}));
  EXPECT_TRUE(sweep.options.snapshots);
  EXPECT_EQ(sweep.options.snapshotEvery, 600.0);
  EXPECT_FALSE(Expect<SweepCommand>(Parse({"sweep", "--out", "runs"})).options.snapshots);
  // For analyse the snapshots are an input, used to draw the kymograph. Given without --kymograph
  // they would be read for nothing, so the parser refuses them.
  const ExitRequest inAnalyse = Expect<ExitRequest>(Parse({"analyse", "--snapshots", "snap"}));
  EXPECT_EQ(inAnalyse.code, kBadInput);
  EXPECT_NE(inAnalyse.error.find("--snapshots: read only for --kymograph"), std::string::npos) << inAnalyse.error;
}

// The space-time picture of a run, or of a run's snapshots for analyse: of p
// unless told c.
TEST(BatchOptions, TheKymographOfARunOrOfItsSnapshots) {
  // The ending of the file name is free between .svg and .png, and the species is a setting of its
  // own, kept even if it was not given.
  const RunOptions run = Expect<RunOptions>(Parse({"--kymograph", "k.svg"}));
  EXPECT_EQ(run.results.kymograph, "k.svg");
  EXPECT_EQ(run.results.kymographOf, analysis::KymographSpecies::Precipitate);
  EXPECT_EQ(Expect<RunOptions>(Parse({"--kymograph", "k.png", "--kymograph-of", "c"})).results.kymographOf,
            analysis::KymographSpecies::Intermediate);
  // Here --snapshots is accepted, unlike in analyse without a picture, because --kymograph gives
  // it a use. The bare argument run.log is the log.
  const AnalyseOptions analyse =
      Expect<AnalyseOptions>(Parse({"analyse", "run.log", "--snapshots", "snap", "--kymograph", "k.png"}));
  EXPECT_EQ(analyse.log, "run.log");
  EXPECT_EQ(analyse.snapshots, "snap");
  EXPECT_EQ(analyse.results.kymograph, "k.png");
  // The same option that a run and analyse accept must end a sweep with the bad input code. The
  // wording is left to the other tests.
  EXPECT_EQ(Expect<ExitRequest>(Parse({"sweep", "--out", "runs", "--kymograph", "k.png"})).code, kBadInput)
      << "a sweep draws no picture of its runs' state";
}

// The pictures' size, for slides: a width or a scale, not both, and only with a picture.
TEST(BatchOptions, TheFiguresWidthOrScale) {
  const RunOptions plain = Expect<RunOptions>(Parse({"--figure", "f.png"}));
  // ScaleOf takes the picture's natural width in pixels and returns the factor to draw it by.
  // Without a size option that factor is 1.
  EXPECT_EQ(plain.results.figureSize.ScaleOf(960), 1.0);
  // A width is turned into a scale by the picture's own width: 1920 / 960 = 2.
  EXPECT_EQ(Expect<RunOptions>(Parse({"--figure", "f.png", "--figure-width", "1920"})).results.figureSize.ScaleOf(960),
            2.0);
  // A scale given outright is returned as it is, whatever natural width is asked about.
  EXPECT_EQ(Expect<AnalyseOptions>(Parse({"analyse", "l.log", "--figure", "f.svg", "--figure-scale", "1.5"}))
                .results.figureSize.ScaleOf(960),
            1.5);
  // A height alone scales by it; with a width, a picture of fixed proportions fits within both.
  const RunOptions slide =
      Expect<RunOptions>(Parse({"--figure", "f.png", "--figure-width", "1920", "--figure-height", "1080"}));
  // With both limits the smaller factor wins. The width allows 1920 / 960 = 2, the height 1080 /
  // 1090, just under 1, so the height decides for this tall picture.
  EXPECT_EQ(slide.results.figureSize.ScaleOf(960, 1090), 1080.0 / 1090);
  // For a lower picture the width decides: 1080 / 500 = 2.16 would fit the height, but 1920 / 960
  // = 2 is less.
  EXPECT_EQ(slide.results.figureSize.ScaleOf(960, 500), 2.0);
  // The size options serve the kymograph as well as the figure. With a height alone the factor is
  // 545 / 1090 = 0.5, and the width of 960 plays no part.
  EXPECT_EQ(Expect<RunOptions>(Parse({"--kymograph", "k.png", "--figure-height", "545"}))
                .results.figureSize.ScaleOf(960, 1090),
            0.5);
  // Without --figure-panels the whole set is chosen.
  EXPECT_EQ(plain.results.figurePanels, analysis::kAllPanels);
  using analysis::FigurePanel;
  // The panels come back in the figure's order, not in the order typed: "spacing,bands" is read as
  // bands, then spacing. Code that draws them can rely on that order.
  EXPECT_EQ(Expect<RunOptions>(Parse({"--figure", "f.png", "--figure-panels", "spacing,bands"})).results.figurePanels,
            (std::vector<FigurePanel>{FigurePanel::Bands, FigurePanel::Spacing}));
  // Each row is one refused command line and a part of its message. The rows cover a size or panel
  // option without its picture, a scale together with a width or a height, values just outside a
  // limit (99 and 4001 pixels, a scale of 0.2), and panel names that are unknown, repeated or
  // empty.
  const struct {
    std::vector<std::string> args;
    const char* error;
  } bad[] = {
      {{"--figure-scale", "2"}, "--figure-scale: needs --figure or --kymograph, the pictures it sizes"},
      {{"--figure", "f.png", "--figure-scale", "2", "--figure-width", "1000"},
       "--figure-scale: give it or --figure-width and --figure-height, not both: either sizes the pictures"},
      {{"--figure", "f.png", "--figure-scale", "2", "--figure-height", "1000"},
       "--figure-scale: give it or --figure-width and --figure-height, not both: either sizes the pictures"},
      {{"--figure-height", "1080"}, "--figure-height: needs --figure or --kymograph, the pictures it sizes"},
      {{"--figure", "f.png", "--figure-height", "99"},
       "--figure-height: expected a height in pixels, 100 to 4000, got '99'"},
      {{"--figure-panels", "bands"}, "--figure-panels: needs --figure, the picture whose panels it chooses"},
      {{"--figure", "f.png", "--figure-panels", "band"},
       "--figure-panels: expected profiles, precipitate, bands or spacing, or several of them joined by commas, "
       "got 'band'"},
      {{"--figure", "f.png", "--figure-panels", "bands,bands"},
       "--figure-panels: the panel bands is named twice in 'bands,bands'"},
      {{"--figure", "f.png", "--figure-panels", "bands,"},
       "--figure-panels: expected profiles, precipitate, bands or spacing, or several of them joined by commas, "
       "got '' in 'bands,'"},
      {{"analyse", "l.log", "--figure", "f.png", "--figure-panels", "bands,profiles"},
       "--figure-panels: a log has no final state for profiles or precipitate; analyse draws bands and spacing"},
      {{"--kymograph-onsets", "off"},
       "--kymograph-onsets: needs --kymograph, the picture it says whether to mark "
       "the onsets in"},
      {{"--kymograph", "k.png", "--kymograph-onsets", "no"},
       "--kymograph-onsets: expected on, the band onsets as dots, or off, none, got 'no'"},
      {{"--figure", "f.png", "--figure-width", "99"},
       "--figure-width: expected a width in pixels, 100 to 4000, got '99'"},
      {{"--figure", "f.png", "--figure-width", "4001"},
       "--figure-width: expected a width in pixels, 100 to 4000, got '4001'"},
      {{"--figure", "f.png", "--figure-scale", "0.2"}, "--figure-scale: expected a scale from 0.25 to 4, got '0.2'"},
  };
  // The expected text is streamed into the first check, so a failure tells which row it belongs
  // to.
  for (const auto& c : bad) {
    const ExitRequest request = Expect<ExitRequest>(Parse(c.args));
    EXPECT_EQ(request.code, kBadInput) << c.error;
    // Searched for inside the message, not compared with it, since the program's name stands in
    // front of the option.
    EXPECT_NE(request.error.find(c.error), std::string::npos) << request.error;
  }
}

// The picture's crop and time axis, for a run and for analyse, in either
// order; each needs the picture it says how to draw.
TEST(BatchOptions, TheKymographsCropAndTimeAxis) {
  using analysis::KymographView;
  // These are the defaults that the rest of the test departs from: cropped to the banded part, a
  // linear time axis, and the onsets marked.
  const RunOptions plain = Expect<RunOptions>(Parse({"--kymograph", "k.svg"}));
  EXPECT_EQ(plain.results.kymographView.crop, KymographView::Crop::Banded);
  EXPECT_FALSE(plain.results.kymographView.rootTime);
  EXPECT_TRUE(plain.results.kymographView.onsets);
  const RunOptions column =
      Expect<RunOptions>(Parse({"--kymograph", "k.png", "--kymograph-crop", "column", "--kymograph-onsets", "off"}));
  EXPECT_EQ(column.results.kymographView.crop, KymographView::Crop::Column);
  EXPECT_FALSE(column.results.kymographView.onsets);
  // The time option stands before --kymograph here, so the check that the picture was asked for
  // has to wait until the whole line is read. The range "-2:30.5" begins with a dash and must
  // still be taken as a value; it is split at the colon into -2 and 30.5 mm.
  const RunOptions run =
      Expect<RunOptions>(Parse({"--kymograph-time", "sqrt", "--kymograph", "k.svg", "--kymograph-crop", "-2:30.5"}));
  EXPECT_EQ(run.results.kymographView.crop, KymographView::Crop::Range);
  EXPECT_EQ(run.results.kymographView.fromMm, -2.0);
  EXPECT_EQ(run.results.kymographView.toMm, 30.5);
  EXPECT_TRUE(run.results.kymographView.rootTime);
  const AnalyseOptions analyse = Expect<AnalyseOptions>(
      Parse({"analyse", "run.log", "--snapshots", "snap", "--kymograph", "k.png", "--kymograph-crop", "auto"}));
  // "auto" is the spelled-out form of the default crop, so it gives the same value as leaving the
  // option out.
  EXPECT_EQ(analyse.results.kymographView.crop, KymographView::Crop::Banded);
  EXPECT_FALSE(analyse.results.kymographView.rootTime);
  // Both flags are tried without --kymograph.
  for (const char* flag : {"--kymograph-crop", "--kymograph-time"}) {
    // Each flag gets a value that is valid for it, auto or t, so that the missing picture is the
    // one thing left to refuse. With a bad value the test could pass or fail for the wrong reason.
    const ExitRequest alone =
        Expect<ExitRequest>(Parse({flag, std::string(flag) == "--kymograph-crop" ? "auto" : "t"}));
    EXPECT_EQ(alone.code, kBadInput) << flag;
    EXPECT_NE(alone.error.find(std::string(flag) + ": needs --kymograph"), std::string::npos) << alone.error;
  }
}

TEST(BatchOptions, HelpAndVersionExitWithZero) {
  // The text to print is in output, apart from error, and the code of 0 tells a script that
  // nothing went wrong.
  const ExitRequest help = Expect<ExitRequest>(Parse({"--help"}));
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.output.find("--threshold time|classic"), std::string::npos);
  EXPECT_NE(help.output.find("m²/s, at most 1.99e-9\n"), std::string::npos) << "the stability limit, as one writes it";
  const ExitRequest version = Expect<ExitRequest>(Parse({"--version"}));
  EXPECT_EQ(version.code, 0);
  // rfind with a start of 0 can match at the beginning alone, so this is a test for a prefix. The
  // later tests use the same form for messages.
  EXPECT_EQ(version.output.rfind("quorvel-batch ", 0), 0u);
}

// Every subcommand answers --version as the program does, before it asks
// for what it needs (sweep's --out).
TEST(BatchOptions, SubcommandsTellTheVersion) {
  // The program's own answer is the reference: comparing the subcommands with it keeps this test
  // free of the version's wording, which IsVersionLine checks.
  const ExitRequest program = Expect<ExitRequest>(Parse({"--version"}));
  for (const char* sub : {"analyse", "sweep"}) {
    const ExitRequest version = Expect<ExitRequest>(Parse({sub, "--version"}));
    EXPECT_EQ(version.code, 0) << sub;
    EXPECT_EQ(version.output, program.output) << sub;
    EXPECT_EQ(version.error, "") << sub;
  }
}

// "quorvel-batch 1.0.0 (commit 1a2b3c4, Release)": the commit an abbreviated
// hash, marked -dirty for a changed checkout, or unknown outside one, and the
// build type named.
bool IsVersionLine(const std::string& line) {
  // Built from Version(), so the check follows the number the program is built with and not one
  // written down here.
  const std::string start = "quorvel-batch " + Version() + " (commit ";
  // The length is checked before the last two characters are looked at. It keeps the subtraction
  // for the inner part from going below zero, which for an unsigned size would give a huge length,
  // and keeps the closing ")\n" from overlapping the start.
  if (line.rfind(start, 0) != 0 || line.size() < start.size() + 2 || line.substr(line.size() - 2) != ")\n") {
    return false;
  }
  // What lies between the fixed start and the closing ")\n". For "(commit 1a2b3c4, Release)" it is
  // "1a2b3c4, Release".
  const std::string inside = line.substr(start.size(), line.size() - start.size() - 2);
  const std::size_t comma = inside.find(", ");
  // A missing separator is tested first, because npos + 2 would wrap around to a small number. The
  // second test refuses an empty build type: in "1a2b3c4, " the comma is at 7 and the length is 9.
  if (comma == std::string::npos || comma + 2 == inside.size()) return false;
  std::string commit = inside.substr(0, comma);
  const std::string buildType = inside.substr(comma + 2);
  // Takes off the mark of a changed checkout, so that the hash is judged alone: "1a2b3c4-dirty"
  // has 13 characters and is cut to 7. The commit must be longer than the mark itself, which also
  // keeps the subtraction from wrapping.
  if (commit.size() > 6 && commit.compare(commit.size() - 6, 6, "-dirty") == 0) commit.resize(commit.size() - 6);
  // An abbreviated hash has at least seven digits, in lower case. The length test also refuses an
  // empty commit, in which find_first_not_of would find nothing wrong.
  const bool hex = commit.size() >= 7 && commit.find_first_not_of("0123456789abcdef") == std::string::npos;
  // The build type may hold no comma, bracket or line break, so a third field or a second line
  // after the expected one does not slip through as part of its name.
  return (hex || commit == "unknown") && buildType.find_first_of(",()\n") == std::string::npos;
}

TEST(BatchOptions, TheVersionNamesTheCommitAndBuildType) {
  // The capital V holds the place of the version. The program's name has just a small v, so the
  // first V found is the right one to replace.
  for (const char* line :
       {"quorvel-batch V (commit 1a2b3c4, Release)\n", "quorvel-batch V (commit 1a2b3c4-dirty, Debug)\n",
        "quorvel-batch V (commit unknown, none)\n"}) {
    std::string good = line;
    good.replace(good.find('V'), 1, Version());
    EXPECT_TRUE(IsVersionLine(good)) << good;
  }
  // What the checker must turn down, in order: no commit at all, an empty build type, a tag where
  // the hash belongs ("v1.0" is left once -dirty is cut off), and an empty commit. Without these
  // rows a checker that accepted everything would pass.
  for (const char* line : {"quorvel-batch V\n", "quorvel-batch V (commit 1a2b3c4, )\n",
                           "quorvel-batch V (commit v1.0-dirty, Release)\n", "quorvel-batch V (commit , Release)\n"}) {
    std::string bad = line;
    bad.replace(bad.find('V'), 1, Version());
    EXPECT_FALSE(IsVersionLine(bad)) << bad;
  }
  // The last list holds a concentration that is refused elsewhere in these tests. With --version
  // on the same line the version is answered all the same, with code 0.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--version"},
                                               {"analyse", "--version"},
                                               {"sweep", "--version"},
                                               {"--inconc", "-1", "--version"}}) {
    const ExitRequest version = Expect<ExitRequest>(Parse(args));
    EXPECT_EQ(version.code, 0) << args[0];
    EXPECT_TRUE(IsVersionLine(version.output)) << version.output;
  }
}

// The message of every rejection is one line that names the flag.
TEST(BatchOptions, RejectionsAreOneLineNamingTheFlag) {
  // One fault per option: not a number, below the range, above it, an unknown word, and no value
  // at all. The option comes first in each list, since the loop takes its name from args[0].
  const std::vector<std::vector<std::string>> bad = {
      {"--dc", "nan"}, {"--inconc", "-1"}, {"--timelimit", "1e10"}, {"--threshold", "Time2"}, {"--outconc"}};
  for (const auto& args : bad) {
    const ExitRequest exit = Expect<ExitRequest>(Parse(args));
    EXPECT_EQ(exit.code, kBadInput) << args[0];
    // One line per refusal lets a script or a log take the message as a single record.
    EXPECT_EQ(exit.error.find('\n'), std::string::npos) << exit.error;
    // The colon is part of the search, so the option must be named as the subject of the message
    // and not merely turn up somewhere in it.
    EXPECT_NE(exit.error.find(args[0] + ":"), std::string::npos) << exit.error;
  }
}

}  // namespace
}  // namespace quorvel::batch

namespace quorvel::batch {
namespace {

// The ending .SVG in capitals is accepted, and the path is stored as typed, not in lower case.
TEST(BatchOptions, ResultFilesOfARun) {
  const RunOptions run =
      Expect<RunOptions>(Parse({"--bands", "b.csv", "--profiles", "p.csv", "--figure", "out/F.SVG"}));
  EXPECT_EQ(run.results.bands, "b.csv");
  EXPECT_EQ(run.results.profiles, "p.csv");
  EXPECT_EQ(run.results.figure, "out/F.SVG");
  // fitFrom is an optional value: left unset, it tells that no start was given, which is not the
  // same as a start of 0.
  EXPECT_FALSE(run.fitFrom);
}

// --fit-from is in millimetres on the command line and in metres for the laws.
TEST(BatchOptions, TheLawsFileAndWhereTheFitsBegin) {
  const RunOptions run = Expect<RunOptions>(Parse({"--laws", "laws.json", "--fit-from", "5"}));
  EXPECT_EQ(run.results.laws, "laws.json");
  EXPECT_TRUE(run.results.Any());
  // ASSERT and not EXPECT: the next line reads the optional, which must not happen while it is
  // empty.
  ASSERT_TRUE(run.fitFrom);
  // 5 mm become 0.005 m. The conversion is arithmetic and may differ in the last bits from the
  // literal, so the comparison allows for rounding.
  EXPECT_DOUBLE_EQ(*run.fitFrom, 0.005);
  // A start of 0 is a real choice and must leave the optional set, holding 0. Code that tested the
  // number instead of the optional would lose it.
  const AnalyseOptions analyse = Expect<AnalyseOptions>(Parse({"analyse", "--laws", "l.json", "--fit-from", "0"}));
  EXPECT_EQ(analyse.results.laws, "l.json");
  ASSERT_TRUE(analyse.fitFrom);
  EXPECT_EQ(*analyse.fitFrom, 0.0);
  // A sweep keeps the number in millimetres, 2.5 as typed, unlike a run or analyse. Whoever uses
  // fitFromMm has to convert it.
  const SweepCommand sweep = Expect<SweepCommand>(Parse({"sweep", "--out", "runs", "--fit-from", "2.5"}));
  ASSERT_TRUE(sweep.options.fitFromMm);
  EXPECT_EQ(*sweep.options.fitFromMm, 2.5);
  EXPECT_FALSE(Expect<SweepCommand>(Parse({"sweep", "--out", "runs"})).options.fitFromMm);
}

// The log is a bare argument of analyse, and without one it falls back to the same name that a run
// writes by default, so the two can be called one after the other without naming a file.
TEST(BatchOptions, AnalyseReadsTheDefaultLogOrTheOneNamed) {
  AnalyseOptions analyse = Expect<AnalyseOptions>(Parse({"analyse"}));
  EXPECT_EQ(analyse.log, "ccdata_temp_result.txt");
  // Any() tells whether a result file was asked for; the default log does not count as one.
  EXPECT_FALSE(analyse.results.Any());
  analyse =
      Expect<AnalyseOptions>(Parse({"analyse", "runs/log.txt", "--bands", "b.csv", "--figure", "f.svg", "--quiet"}));
  EXPECT_EQ(analyse.log, "runs/log.txt");
  EXPECT_EQ(analyse.results.bands, "b.csv");
  EXPECT_EQ(analyse.results.figure, "f.svg");
  EXPECT_TRUE(analyse.quiet);
}

TEST(BatchOptions, SweepReadsTheGrid) {
  // Shows the ways to write an axis of the grid: a list joined by commas, a range
  // START:STOP:COUNT, and a single value.
  const SweepCommand command =
      Expect<SweepCommand>(Parse({"sweep", "--threshold", "time,classic", "--inconc", "0.02:0.05:4", "--outconc",
                                  "0.3,0.4", "--dc", "1e-11", "--timelimit", "3600", "--out", "runs", "--jobs", "3"}));
  EXPECT_FALSE(command.emitCommands);
  const sweep::SweepOptions& s = command.options;
  EXPECT_EQ(s.grid.thresholds, (std::vector<Variant>{Variant::Time, Variant::Classic}));
  // For the range just the count is checked, since its inner values come from arithmetic; the
  // listed values below are compared exactly.
  EXPECT_EQ(s.grid.inConc.values.size(), 4u);
  EXPECT_EQ(s.grid.outConc.values, (std::vector<double>{0.3, 0.4}));
  EXPECT_EQ(s.grid.dc.values, std::vector<double>{1e-11});
  EXPECT_EQ(s.grid.timelimit, 3600.0);
  // The size is the product of the axes: 2 thresholds x 4 inner x 2 outer concentrations x 1
  // coefficient = 16.
  EXPECT_EQ(s.grid.Size(), 16u);
  EXPECT_EQ(s.out, "runs");
  EXPECT_EQ(s.jobs, 3u);
  // Runs are counted from 1, so 0 is free to mean that no single run was picked.
  EXPECT_EQ(s.runIndex, 0u);
  EXPECT_FALSE(s.quiet);
}

TEST(BatchOptions, SweepDefaultsToTheBuiltInParametersOnEveryCore) {
  SweepCommand command = Expect<SweepCommand>(Parse({"sweep", "--out", "runs"}));
  // An axis that is not given holds its one default value, so the product is 1 and the grid is
  // never empty here.
  EXPECT_EQ(command.options.grid.Size(), 1u);
  // The run of such a grid must be the one that the program makes without arguments. Run counts
  // from 1, so this is the first and last.
  EXPECT_TRUE(run::SameParameters(command.options.grid.Run(1), BuiltInRun()));
  // An axis also keeps its values as text, and the default is 0.036 there, not a longer form of
  // the same double.
  EXPECT_EQ(command.options.grid.inConc.text, "0.036");
  // The number of jobs follows the machine, so the test can ask for no more than a lower bound.
  EXPECT_GE(command.options.jobs, 1u);
  command = Expect<SweepCommand>(Parse({"sweep", "--out", "runs", "--run-index", "1", "--quiet"}));
  EXPECT_EQ(command.options.runIndex, 1u);
  EXPECT_TRUE(command.options.quiet);
  command = Expect<SweepCommand>(Parse({"sweep", "--out", "runs", "--emit-commands"}));
  EXPECT_TRUE(command.emitCommands);
  EXPECT_EQ(command.program, "quorvel-batch");
}

// The script's name and the flag for printing commands are separate settings, and the grid is read
// in full in both cases.
TEST(BatchOptions, SweepEmitSlurmNamesTheJobScriptAndRunsNothing) {
  SweepCommand command = Expect<SweepCommand>(Parse({"sweep", "--out", "runs"}));
  EXPECT_EQ(command.emitSlurm, "");
  // The name begins with two dashes and holds a space. The equals sign is what lets it through: as
  // an argument of its own it would be taken for an option that was left without its value. The
  // --quiet after it remains an option.
  command = Expect<SweepCommand>(
      Parse({"sweep", "--inconc", "0.02:0.05:4", "--out", "my runs", "--emit-slurm=--odd name.sbatch", "--quiet"}));
  EXPECT_EQ(command.emitSlurm, "--odd name.sbatch");
  EXPECT_FALSE(command.emitCommands);
  EXPECT_EQ(command.options.runIndex, 0u);
  EXPECT_EQ(command.options.grid.Size(), 4u);
  EXPECT_EQ(command.program, "quorvel-batch");
}

// Every rejection is one line of standard error with exit code 2.
TEST(BatchOptions, RejectsBadSubcommandInput) {
  // args is the command line, and error is the beginning of the message it must give.
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  // Many rows give the full message; others stop after the part that tells the fault, and so leave
  // the rest of the wording free. A line break in a value is shown as a space, 'two lines', so
  // that the message stays one line. Some limits depend on the rest of the line: with two
  // concentrations the grid has 2 runs, so index 3 is refused as outside 1 to 2. The last row is
  // stopped by its size, 1000 x 1000 = 1000000 runs against the 100000 allowed.
  const Case cases[] = {
      {{"--figure", "f.pdf"}, "quorvel-batch: --figure: expected a file name ending in .svg or .png, got 'f.pdf'"},
      {{"analyse", "--profiles", "p.csv"},
       "quorvel-batch: --profiles: an option of a single run, not of 'analyse'; its options are listed by "
       "quorvel-batch analyse --help"},
      {{"sweep", "--out", "runs", "--log", "x.txt"},
       "quorvel-batch: --log: an option of a single run, not of 'sweep'; its options are listed by quorvel-batch "
       "sweep --help"},
      {{"--threshhold", "time", "now"},
       "quorvel-batch: unknown option --threshhold; did you mean --threshold? The options are listed by quorvel-batch "
       "--help"},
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
      {{"--fit-from", "-1"},
       "quorvel-batch: --fit-from: expected a position in millimetres from the gel surface, 0 or more, got '-1'"},
      {{"analyse", "--fit-from", "5mm"}, "quorvel-batch: --fit-from: expected a position in millimetres"},
      {{"analyse", "--fit-from", "nan"}, "quorvel-batch: --fit-from: expected a position in millimetres"},
      {{"--laws", ""}, "quorvel-batch: --laws: expected a file path, got ''"},
      {{"sweep", "--out", "runs", "--laws", "l.json"},
       "quorvel-batch: --laws: an option of a single run, not of 'sweep'"},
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
      {{"sweep", "--out", "runs", "--run-index", "1", "--emit-slurm", "s.sbatch"},
       "quorvel-batch: --run-index excludes --emit-slurm"},
      {{"sweep", "--out", "runs", "--emit-slurm", "s.sbatch", "--emit-commands"},
       "quorvel-batch: --emit-commands excludes --emit-slurm"},
      {{"sweep", "--out", "runs", "--emit-slurm", "-"},
       "quorvel-batch: --emit-slurm: a file for sbatch to read, not - (standard output); ./- for one named -"},
      {{"sweep", "--out", "runs", "--emit-slurm", ""}, "quorvel-batch: --emit-slurm: expected a file path, got ''"},
      {{"sweep", "--out", "two\nlines", "--emit-slurm", "s.sbatch"},
       "quorvel-batch: --out: a path without line breaks, since --emit-slurm writes each command on one line, got "
       "'two lines'"},
      {{"sweep", "--out", "runs", "--emit-slurm", "s\r.sbatch"},
       "quorvel-batch: --emit-slurm: a path without line breaks"},
      {{"sweep", "--out", "runs", "--emit-slurm", "--quiet"},
       "quorvel-batch: --emit-slurm takes a file; got the option --quiet (--emit-slurm=--quiet for a file of that "
       "name)"},
      {{"sweep", "--out", "runs", "--emit-slurm", "a", "--emit-slurm", "b"},
       "quorvel-batch: --emit-slurm is given twice; give it once"},
      {{"sweep", "--out", "runs", "--inconc", "0.01:0.1:1000", "--outconc", "0.1:1:1000"},
       "quorvel-batch: sweep: the grid has 1000000 runs, more than the 100000 a sweep can have"},
  };
  for (const Case& c : cases) {
    // RefusalOf gives the message with the program's name in front, so the expected texts begin
    // with it too.
    const std::string error = RefusalOf(c.args);
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    // Tested apart from the beginning, since a row that gives just the start of its message would
    // not notice a line break further on.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

// An option that takes a value, followed by an option: the value was left
// out, and the option would become a file or folder of its name. With "=" it
// is meant; a negative number is a value for its option's rule to judge.
TEST(BatchOptions, AValueThatLooksLikeAnOptionIsRefusedUnlessJoinedByAnEqualsSign) {
  // As in the test above, error is the beginning of the message, so most rows can leave out the
  // hint about the equals sign.
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  // The message says what kind of value the option takes: a file, a folder, a number, a list.
  // --inconc shows that this goes by the command, being a number for a run and "a value, a list or
  // a range" for a sweep. A dash with a letter, as in -q or -c, counts as an option too.
  const Case refused[] = {
      {{"--timelimit", "100", "--snapshots", "--quiet"},
       "quorvel-batch: --snapshots takes a folder; got the option --quiet (--snapshots=--quiet for a folder of that "
       "name)"},
      {{"--bands", "--quiet"},
       "quorvel-batch: --bands takes a file; got the option --quiet (--bands=--quiet for a "
       "file of that name)"},
      {{"--log", "-q"}, "quorvel-batch: --log takes a file; got the option -q"},
      {{"--figure", "--laws", "l.json"}, "quorvel-batch: --figure takes a file; got the option --laws"},
      {{"--dc", "--quiet"}, "quorvel-batch: --dc takes a number; got the option --quiet"},
      {{"--fit-from", "--bands", "b.csv"}, "quorvel-batch: --fit-from takes a number; got the option --bands"},
      {{"--threshold", "--classic"},
       "quorvel-batch: --threshold takes a threshold, time or classic; got the option "
       "--classic"},
      {{"--kymograph", "k.svg", "--kymograph-of", "-c"},
       "quorvel-batch: --kymograph-of takes a species, p or c; got the option -c"},
      {{"analyse", "--laws", "--bands", "b.csv"}, "quorvel-batch: --laws takes a file; got the option --bands"},
      {{"analyse", "--snapshots", "--kymograph", "k.png"},
       "quorvel-batch: --snapshots takes a folder; got the option --kymograph"},
      {{"sweep", "--out", "--quiet"}, "quorvel-batch: --out takes a folder; got the option --quiet"},
      {{"sweep", "--out", "runs", "--inconc", "--dc", "1e-11"},
       "quorvel-batch: --inconc takes a value, a list or a range; got the option --dc"},
      {{"sweep", "--out", "runs", "--threshold", "--quiet"},
       "quorvel-batch: --threshold takes a list of thresholds; got the option --quiet"},
      {{"sweep", "--out", "runs", "--jobs", "--run-index", "2"},
       "quorvel-batch: --jobs takes a number; got the option --run-index"},
  };
  for (const Case& c : refused) {
    const std::string error = RefusalOf(c.args);
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }

  // The same shapes that were refused above, now joined to their options.
  const RunOptions meant = Expect<RunOptions>(Parse({"--snapshots=--quiet", "--bands=-b.csv"}));
  EXPECT_EQ(meant.snapshots, "--quiet");
  EXPECT_EQ(meant.results.bands, "-b.csv");
  // The word --quiet was used up as the folder's name, so the flag must stay off. If it were on,
  // the argument would have been read twice.
  EXPECT_FALSE(meant.quiet);
  // Values that begin with a dash but are no option's name, and flags, which take none.
  EXPECT_EQ(RefusalOf({"--inconc", "-.5"}).rfind("quorvel-batch: --inconc: expected", 0), 0u);
  // A negative number gets as far as the rule for positions, so the message speaks of the range
  // and not of a missing value.
  EXPECT_EQ(RefusalOf({"--fit-from", "-1"}).rfind("quorvel-batch: --fit-from: expected a position", 0), 0u);
  // A single dash is a value as well, and the --quiet after it is still read as an option.
  EXPECT_EQ(Expect<RunOptions>(Parse({"--log", "-", "--quiet"})).log, "-");
  // For a sweep --snapshots takes no value, so the --quiet behind it is not a sign that something
  // was left out, and both flags are set.
  const SweepCommand sweep = Expect<SweepCommand>(Parse({"sweep", "--snapshots", "--quiet", "--out", "runs"}));
  EXPECT_TRUE(sweep.options.snapshots);
  EXPECT_TRUE(sweep.options.quiet);
  // A subcommand's name right after an option that takes a value is that value. Had it been read
  // as a subcommand, the outcome would not be RunOptions.
  EXPECT_EQ(Expect<RunOptions>(Parse({"--log", "sweep", "--quiet"})).log, "sweep");
}

// "--log=" with nothing after it, as a script with an unset variable writes
// it, is refused: it would take the next argument as its value.
TEST(BatchOptions, AnEqualsSignWithNothingAfterItIsRefused) {
  // In several rows a harmless word follows the empty value. It would fit as the value, so the
  // parser must stop at the equals sign and not go on to it.
  const std::vector<std::string> refused[] = {
      {"--log=", "--quiet"},          {"--bands=", "b.csv"},
      {"--timelimit=", "100"},        {"analyse", "run.log", "--laws="},
      {"sweep", "--out=", "--quiet"}, {"sweep", "--out", "runs", "--set=", "cells=1800"},
  };
  for (const std::vector<std::string>& args : refused) {
    // Picks the argument at fault, the one that ends in an equals sign. Each list has to hold one,
    // since the result of the search is used without comparing it with the end.
    const std::string token = *std::find_if(args.begin(), args.end(),
                                            [](const std::string& arg) { return arg.size() > 1 && arg.back() == '='; });
    // The message uses both forms: "--log=" as it was typed, and "--log" for the advice.
    const std::string name = token.substr(0, token.size() - 1);
    EXPECT_EQ(RefusalOf(args), "quorvel-batch: " + token + ": nothing after the '='; give " + name +
                                   " its value there, or leave " + name + " out");
  }
  // The mark -- ends the options, so what follows is a bare argument, here the log's name, even
  // though it looks like an option left empty.
  EXPECT_EQ(Expect<AnalyseOptions>(Parse({"analyse", "--", "--laws="})).log, "--laws=") << "after --, a log's name";
  // A value may itself end in an equals sign. The first one divides name from value, which leaves
  // "a=", and that is not empty.
  EXPECT_EQ(Expect<RunOptions>(Parse({"--log=a=", "--quiet"})).log, "a=");
}

// A number is one of JSON's decimals and nothing else strtod would read.
TEST(BatchOptions, NumbersAreWrittenAsJsonWritesThem) {
  // Signs, spaces, missing or leading digits, hexadecimal and words are outside the JSON form.
  // 1e999 and 1e-999 are well formed, but too large and too small for a double. -0 is well formed
  // too and is refused for its value, as a concentration must be greater than 0.
  for (const char* text : {"0x10", "0X1p-3", "inf", "nan", "+0.03", " 0.03", "0.03 ", ".03", "3.", "003", "1e", "1e+",
                           "0.03f", "1e999", "1e-999", "-0"}) {
    EXPECT_EQ(
        RefusalOf({"--inconc", text}).rfind("quorvel-batch: --inconc: expected a concentration greater than 0", 0), 0u)
        << text;
    // -0 is left out for --fit-from: it is a JSON number and not below 0, so neither ground for a
    // refusal applies to it there.
    if (std::string(text) != "-0") {
      EXPECT_EQ(RefusalOf({"--fit-from", text}).rfind("quorvel-batch: --fit-from: expected a position", 0), 0u) << text;
    }
  }
  // The rule has to hold where a number is just a part of the value too: the ends of a crop, the
  // parts of a range, and the setting of a model key.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--figure", "f.svg", "--figure-scale", "0x1"},
           {"--kymograph", "k.svg", "--kymograph-crop", "0x0:5"},
           {"sweep", "--out", "runs", "--inconc", "0x1:1:3"},
           {"sweep", "--out", "runs", "--set", "cells=0x800"},
       }) {
    // These options word their refusals differently, so it is enough here that there is one.
    EXPECT_NE(RefusalOf(args), "") << args.back();
  }
  // The forms that must go on working: an exponent in either case, a sign in the exponent, and a
  // plain 0. 3E-2 and 0.03 are the same decimal and round to the same double, so the comparison
  // can be exact.
  const RunOptions read = Expect<RunOptions>(Parse({"--inconc", "3E-2", "--outconc", "0.5e+0", "--fit-from", "0"}));
  EXPECT_EQ(read.model.inConc, 0.03);
  EXPECT_EQ(read.model.outConc, 0.5);
}

// An option that takes a value, given twice, is named as such, whatever its
// spelling and whichever command it belongs to; a flag said twice is said once.
TEST(BatchOptions, AnOptionGivenTwiceIsNamed) {
  // The second use of the repeated option must end each list, as "--option value" or as
  // "--option=value", because the loop finds its name there. A value with an equals sign of its
  // own would mislead it in the last place. Several rows repeat the very same value: that is
  // refused as well.
  const std::vector<std::string> refused[] = {
      {"--inconc", "0.03", "--inconc", "0.04"},
      {"--inconc=0.03", "--quiet", "--inconc", "0.03"},
      {"--log", "a.log", "--timelimit", "25", "--log=b.log"},
      {"--threshold", "classic", "--threshold", "time"},
      {"--snapshots", "s", "--snapshot-every", "25", "--snapshot-every", "50"},
      {"--figure", "f.svg", "--figure", "f.svg"},
      {"--kymograph", "k.svg", "--kymograph-of", "c", "--kymograph-of", "p"},
      {"analyse", "--bands", "a.csv", "--bands", "b.csv"},
      {"analyse", "run.log", "--fit-from", "5", "--fit-from=6"},
      {"analyse", "--snapshots", "s", "--kymograph", "k.png", "--snapshots", "t"},
      {"sweep", "--out", "runs", "--out", "more"},
      {"sweep", "--out", "runs", "--inconc", "0.02,0.03", "--inconc", "0.04"},
      {"sweep", "--out", "runs", "--jobs", "2", "--jobs=3"},
      {"sweep", "--out", "runs", "--run-index", "1", "--run-index", "1"},
  };
  for (const std::vector<std::string>& args : refused) {
    // If the last argument has an equals sign it holds the option itself, as in "--log=b.log";
    // otherwise it is the value, and the option stands one place before it.
    const std::string& last = args.back().find('=') != std::string::npos ? args.back() : args[args.size() - 2];
    // Cuts "--log=b.log" to "--log". Without an equals sign find gives npos, and substr then keeps
    // the whole word.
    const std::string option = last.substr(0, last.find('='));
    EXPECT_EQ(RefusalOf(args), "quorvel-batch: " + option + " is given twice; give it once");
  }
  // A flag has no value that a second use could contradict, so saying it again changes nothing.
  EXPECT_TRUE(Expect<RunOptions>(Parse({"--quiet", "--quiet"})).quiet);
  EXPECT_TRUE(Expect<SweepCommand>(Parse({"sweep", "--out", "runs", "--snapshots", "--snapshots"})).options.snapshots);
}

// "-" is standard input as analyse's log and standard output as --log; a
// result file there is refused, so that no two files share one stream, and
// ./- names a file of that name.
TEST(BatchOptions, ADashIsAStreamForTheLogAlone) {
  EXPECT_EQ(Expect<AnalyseOptions>(Parse({"analyse", "-", "--laws", "l.json"})).log, "-");
  // "./-" leads to a file named - in the current folder, but it is not the text "-", so it passes,
  // and it is stored as typed.
  EXPECT_EQ(Expect<RunOptions>(Parse({"--log", "-", "--laws", "./-"})).results.laws, "./-");
  // The rule does not depend on the log: --laws - is refused even when the log goes to a file of
  // its own.
  const std::vector<std::string> refused[] = {
      {"--log", "-", "--bands", "-"}, {"--laws", "-"}, {"--profiles=-"}, {"analyse", "-", "--bands", "-"},
      {"analyse", "--laws", "-"},
  };
  for (const std::vector<std::string>& args : refused) {
    const std::string error = RefusalOf(args);
    // The search begins at the colon, behind the option's name, so one text serves --bands, --laws
    // and --profiles.
    EXPECT_NE(error.find(": - (standard output) is only for the log of --log; name a file, ./- for one named -"),
              std::string::npos)
        << error;
  }
}

// A misspelt option or subcommand is named with those nearest to it, among
// the options of the command in use; anything else as it was typed.
TEST(BatchOptions, MisspeltNamesAreAnsweredWithTheNearest) {
  // Here error is the whole message apart from the program's name, which the loop puts in front,
  // and it is compared for equality. That also shows that no second suggestion was added.
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // The shared ends of the messages, one for each command. They begin with the question mark that
  // closes "did you mean", so the rows without a suggestion write their end out in full.
  const std::string run = "? The options are listed by quorvel-batch --help";
  const std::string analyse = "? The options are listed by quorvel-batch analyse --help";
  const std::string sweep = "? The options are listed by quorvel-batch sweep --help";
  // The suggestions are near misses: swapped, doubled or missing letters, a wrong case, a single
  // dash. Being close is weighed against the length of the name: --dx is one letter from --dc and
  // yet gets no suggestion. A name is looked for among options and subcommands, so --sweep leads
  // to the subcommand and a bare dc to --dc. An empty argument is shown as '' so that it can be
  // seen.
  const Case cases[] = {
      {{"--threshhold", "time"}, "unknown option --threshhold; did you mean --threshold" + run},
      {{"--threshhold=time"}, "unknown option --threshhold; did you mean --threshold" + run},
      {{"-threshold", "time"}, "unknown option -threshold; did you mean --threshold" + run},
      {{"--inconc", "0.05", "--timelimt=3600"}, "unknown option --timelimt; did you mean --timelimit" + run},
      {{"--qiuet"}, "unknown option --qiuet; did you mean --quiet" + run},
      {{"--Quiet"}, "unknown option --Quiet; did you mean --quiet" + run},
      {{"--speed", "3"}, "unknown option --speed; the options are listed by quorvel-batch --help"},
      {{"--dx", "1e-11"}, "unknown option --dx; the options are listed by quorvel-batch --help"},
      {{"dc", "1e-11"}, "unexpected argument dc; did you mean --dc" + run},
      {{"now"}, "unexpected argument(s) now; the options are listed by quorvel-batch --help"},
      {{"swep", "--out", "runs"}, "unknown subcommand 'swep'; did you mean 'sweep'?"},
      {{"analyze", "log.txt"}, "unknown subcommand 'analyze'; did you mean 'analyse'?"},
      {{"--inconc", "0.05", "anlayse"}, "unknown subcommand 'anlayse'; did you mean 'analyse'?"},
      {{"--sweep", "--out", "runs"}, "unknown option --sweep; did you mean the subcommand 'sweep'?"},
      {{"--inconc", "0.05", "--analyze"}, "unknown option --analyze; did you mean the subcommand 'analyse'?"},
      {{"--inconc", "0.05", ""}, "unexpected argument(s) ''; the options are listed by quorvel-batch --help"},
      {{"sweep", "--out", "runs", "--jbos", "2"}, "unknown option --jbos; did you mean --jobs" + sweep},
      {{"sweep", "--out", "runs", "--emit-command"},
       "unknown option --emit-command; did you mean --emit-commands" + sweep},
      {{"analyse", "--bnads=b.csv"}, "unknown option --bnads; did you mean --bands" + analyse},
      // --log is the run's: analyse names its log without an option.
      {{"analyse", "--lag", "log.txt"}, "unknown option --lag; the options are listed by quorvel-batch analyse --help"},
      {{"sweep", "--out", "runs", "--lgo", "x.txt"},
       "unknown option --lgo; the options are listed by quorvel-batch sweep --help"},
      {{"sweep", "--out", "runs", "--log", "x.txt"},
       "--log: an option of a single run, not of 'sweep'; its options are listed by quorvel-batch sweep --help"},
      // A model key typed as an option is pointed to where the command takes it.
      {{"--reservoir", "constant"},
       "unknown option --reservoir; 'reservoir' is a model key: write it in the JSON file that --model reads, "
       "{\"reservoir\": VALUE}"},
      {{"--cell-width-m=5e-5"},
       "unknown option --cell-width-m; 'cell_width_m' is a model key: write it in the JSON file that --model reads, "
       "{\"cell_width_m\": VALUE}"},
      {{"sweep", "--out", "runs", "--reservoir", "constant"},
       "unknown option --reservoir; 'reservoir' is a model key: set it with --set reservoir=VALUES, or write it in "
       "the JSON file that --model reads, {\"reservoir\": VALUE}"},
      {{"analyse", "--growth", "1", "log.txt"},
       "unknown option --growth; 'growth' is a model key: write it in the JSON file that --model reads, "
       "{\"growth\": VALUE}"},
      // A start parameter's key has an option of its own, which is named.
      {{"--timelimit_s", "3600"}, "unknown option --timelimit_s; did you mean --timelimit" + run},
  };
  for (const Case& c : cases) EXPECT_EQ(RefusalOf(c.args), "quorvel-batch: " + c.error);
}

// Looks for a few telling words in each help text and not for the whole, so that the descriptions
// can be reworded freely.
TEST(BatchOptions, HelpOfEachCommandDescribesIt) {
  EXPECT_NE(Expect<ExitRequest>(Parse({"--help"})).output.find("initial zone"), std::string::npos);
  const std::string analyse = Expect<ExitRequest>(Parse({"analyse", "--help"})).output;
  EXPECT_NE(analyse.find("--figure FILE.svg|png"), std::string::npos) << analyse;
  EXPECT_NE(analyse.find("initial zone"), std::string::npos) << analyse;
  const std::string sweep = Expect<ExitRequest>(Parse({"sweep", "--help"})).output;
  EXPECT_NE(sweep.find("--run-index K"), std::string::npos) << sweep;
  EXPECT_NE(sweep.find("START:STOP:COUNT"), std::string::npos) << sweep;
}

// An option's entry in `help`: its name and value as the option column shows
// them, and its description, the wrapped lines joined.
struct HelpEntry {
  // Keeps the two spaces of indentation, which the expected texts therefore have as well.
  std::string column;
  // Words joined by single spaces, so the comparison does not depend on where the help breaks its
  // lines.
  std::string description;
};

HelpEntry EntryOf(const std::string& help, const std::string& option) {
  // The line break and the indentation in front find the entry itself and not a mention in another
  // description. The space behind keeps --figure from matching --figure-width.
  const std::size_t start = help.find("\n  " + option + " ");
  // An option that is not found gives an empty entry, which then fails the caller's comparison,
  // with the help text printed.
  if (start == std::string::npos) return {};
  // The entry ends at the next option or at a blank line, whichever comes first. npos is the
  // largest value of its type, so min passes over a search that found nothing; if both fail,
  // substr stops at the end of the text.
  const std::size_t end = std::min(help.find("\n  -", start + 1), help.find("\n\n", start + 1));
  const std::string text = help.substr(start + 1, end - start - 1);
  // The search begins behind the indentation, which is itself two spaces. The next pair of spaces
  // is the gap between the option column and the description.
  const std::size_t gap = text.find("  ", 2);
  HelpEntry entry{text.substr(0, gap), ""};
  // Without a gap there is no description, and substr must not be called with npos, which would
  // throw.
  std::istringstream words(gap == std::string::npos ? "" : text.substr(gap));
  // Reading word by word drops line breaks and the padding of wrapped lines alike.
  for (std::string word; words >> word;) entry.description += (entry.description.empty() ? "" : " ") + word;
  return entry;
}

// All that is said about an option is in its description: what it cannot be
// given with, and that it is required; counts agree with their nouns.
TEST(BatchOptions, HelpSaysAllOfAnOptionInItsDescription) {
  const std::string sweep = Expect<ExitRequest>(Parse({"sweep", "--help"})).output;
  // description is a string and not a plain pointer because the text for --jobs is put together
  // while the test runs, from the number of cores on this machine.
  struct Case {
    const char* option;
    const char* column;
    std::string description;
  };
  const Case cases[] = {
      {"--emit-commands", "  --emit-commands",
       "print one command line per run, for a scheduler, and run nothing; not with --emit-slurm or --run-index"},
      {"--emit-slurm", "  --emit-slurm FILE",
       "write a Slurm job script to this file, an array of one task per run, print the two commands that submit it "
       "and the summary after it, and run nothing; not with --emit-commands or --run-index"},
      {"--run-index", "  --run-index K",
       "only run K of the grid, from 1, and no summary; not with --emit-commands or --emit-slurm"},
      {"--out", "  --out DIR", "(required) the sweep's folder, made if need be"},
      {"--jobs", "  --jobs N", "how many runs at a time [one per core: " + Counted(UsableCores(), "run") + "]"},
  };
  for (const Case& c : cases) {
    const HelpEntry entry = EntryOf(sweep, c.option);
    EXPECT_EQ(entry.column, c.column) << sweep;
    EXPECT_EQ(entry.description, c.description) << sweep;
  }
  // Just the beginning is compared: enough of a long description to show that its text is found in
  // the column.
  EXPECT_EQ(EntryOf(sweep, "--fit-from").description.find("in every run, the bands whose centre lies this far"), 0u)
      << "a long description goes on in its column: " << sweep;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"analyse", "--help"}, {"sweep", "--help"}}) {
    const std::string help = Expect<ExitRequest>(Parse(args)).output;
    // Requirements belong in the descriptions in the program's own words, so these labels may not
    // appear. The counts begin with a space so that " 11 runs" does not match " 1 runs".
    for (const char* wrong : {"Excludes", "Needs", "REQUIRED", " 1 runs", " 1 lines", " 1 cores"}) {
      EXPECT_EQ(help.find(wrong), std::string::npos) << wrong << " in " << help;
    }
  }
}

}  // namespace
}  // namespace quorvel::batch

namespace quorvel::batch {
namespace {

// One run on several threads; a sweep keeps one thread a run.
TEST(BatchOptions, ThreadsStepTheOneRun) {
  // A run stays on one thread unless told otherwise.
  EXPECT_EQ(Expect<RunOptions>(Parse({})).threads, 1u);
  EXPECT_EQ(Expect<RunOptions>(Parse({"--threads", "4", "--refine", "2"})).threads, 4u);
  // One per idle core, which the machine's other work decides, and one per useful share of the cells.
  const unsigned builtIn = Expect<RunOptions>(Parse({"--threads=auto"})).threads;
  EXPECT_GE(builtIn, 1u);
  // The built-in run has 1800 cells, and dividing them by kSplitUsefulCells gives the number of
  // threads worth having. The result may be lower, since busy cores are not counted on, so the
  // test sets an upper bound and no exact number.
  EXPECT_LE(builtIn, std::min(UsableCores(), 1800u / kSplitUsefulCells));
  // Refining by 8 gives 1800 x 8 = 14400 cells, so the share of the cells allows eight times as
  // many threads, and the cores may become the tighter limit.
  EXPECT_LE(Expect<RunOptions>(Parse({"--threads=auto", "--refine", "8"})).threads,
            std::min(UsableCores(), 14400u / kSplitUsefulCells));
  // Both ends of the range are overstepped by one, 0 and 1025. The word auto must be in small
  // letters, a negative number must reach this rule and not be taken for an option, and a fraction
  // is no count of threads.
  for (const char* bad : {"0", "1025", "Auto", "-2", "2.5"}) {
    EXPECT_EQ(RefusalOf({"--threads", bad}), std::string("quorvel-batch: --threads: expected a whole number of threads "
                                                         "from 1 to 1024, or auto, got '") +
                                                 bad + "'");
  }
  // A sweep spreads its work over runs, with --jobs, so it has to refuse the option and name it in
  // the message.
  EXPECT_NE(RefusalOf({"sweep", "--out", "runs", "--threads", "2"}).find("--threads"), std::string::npos);
}

}  // namespace
}  // namespace quorvel::batch
