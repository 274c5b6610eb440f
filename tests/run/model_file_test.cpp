/*
 * Checks how a run's parameters become JSON and come back: ModelJson and WithModel write them,
 * ParseModel and ReadModelFile lay the keys they find over a base run, and CheckModel judges the
 * keys together. The tests go from exact round trips, through keys left out, to refusals that must
 * name the offending key, line or file. Parsing comes before the start of a run: StartRun then
 * applies the texts given for that run and settles what the file alone could not decide, such as
 * the time limit.
 */
#include "tools/run/model_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/scratch.h"
#include "tools/run/model_keys.h"
#include "tools/run/record.h"
#include "tools/run/start_parameters.h"
#include "tools/text/number_text.h"

namespace quorvel {
namespace {

// Every key of the model file, each value away from the built-in one and
// none with a short decimal form where the key allows one.
RunParameters Unusual() {
  RunParameters run;
  run.threshold = Variant::Classic;
  // In doubles this is 0.30000000000000004, not 0.3, so a writer that rounds to fewer than 17
  // digits would lose the last bit.
  run.inConc = 0.1 + 0.2;
  run.outConc = 0.34000000000000008;
  run.dc = 1.2345678901234567e-11;
  // Eight times the timeStep set below. CheckModel wants a whole number of steps, so the two
  // values must change together.
  run.timelimit = 8 * 3.3000000000000003;
  run.cells = 901;
  run.reservoirCells = 91;
  run.cellWidth = 2e-4 / 3;
  run.timeStep = 3.3000000000000003;
  run.da = 1.1e-10;
  run.db = 0.9e-10;
  run.reaction = 1.0 / 3;
  run.nucleation = 0.02;
  run.growth = 0.0;
  run.theta = 0.0175;
  // In order: start, drop, tauS, floor, aboveFloor. A negative drop and floor are accepted; the
  // floor has only to lie below the start, here -0.5 below 0.07.
  run.thetaTime = {0.07, -0.01, 123456.7, -0.5, 999.0};
  run.reservoir = Reservoir::Constant;
  run.refine = 4;
  return run;
}

// Takes the run by value, so the caller's own parameters keep their geometry.
RunParameters Shaped(RunParameters run, Geometry geometry) {
  run.geometry = geometry;
  return run;
}

TEST(ModelFile, ReadsBackFromItsJsonToTheSameDoubles) {
  const RunParameters run = Unusual();
  // Shows first that the sample is a valid model, so that a failed read below points to the
  // writing or reading and not to the sample.
  ASSERT_TRUE(CheckModel(run)) << CheckModel(run).Error();
  for (const int indent : {-1, 2}) {
    // The base is the built-in run, from which the sample differs, so a key lost on the way would
    // come back with its built-in value and fail the comparison.
    const Result<RunParameters> read = ParseModel(ModelJson(run, indent), BuiltInRun());
    ASSERT_TRUE(read) << read.Error();
    EXPECT_TRUE(run::SameParameters(read.Value(), run)) << ModelJson(run, indent);
    EXPECT_EQ(read.Value().reservoir, Reservoir::Constant);
  }
}

// A disc's or a sphere's record names its geometry, and reads back as it;
// a column's says nothing of it, as before.
TEST(ModelFile, AGeometryReadsBackAndAColumnNamesNone) {
  for (const Geometry geometry : {Geometry::Disc, Geometry::Sphere}) {
    RunParameters run = Unusual();
    run.geometry = geometry;
    ASSERT_TRUE(CheckModel(run)) << CheckModel(run).Error();
    const std::string text = ModelJson(run, -1);
    EXPECT_NE(text.find(std::string("\"geometry\":\"") + GeometryName(geometry) + "\""), std::string::npos) << text;
    const Result<RunParameters> read = ParseModel(text, BuiltInRun());
    ASSERT_TRUE(read) << read.Error();
    EXPECT_EQ(read.Value().geometry, geometry);
    EXPECT_TRUE(run::SameParameters(read.Value(), run));
    // Unusual() is a column, so the two runs differ in nothing but the geometry, and
    // SameParameters must notice that.
    EXPECT_FALSE(run::SameParameters(read.Value(), Unusual()));
    // The geometry alone makes a run differ from the built-in one, and its name is then the whole
    // text of what changed.
    EXPECT_FALSE(HasBuiltInConstants(Shaped(BuiltInRun(), geometry)));
    EXPECT_EQ(ChangedConstantsText(Shaped(BuiltInRun(), geometry), {}), GeometryName(geometry));
  }
  // A column's text has no geometry key, so reading it leaves the geometry to the base.
  EXPECT_EQ(ModelJson(Unusual(), -1).find("geometry"), std::string::npos);
  const Result<RunParameters> column = ParseModel(R"({"geometry": "disc"})", BuiltInRun());
  ASSERT_TRUE(column) << column.Error();
  // Over a base that is already a disc, leaving the key out would keep the disc; naming the column
  // is what brings it back.
  EXPECT_EQ(ParseModel(R"({"geometry": "column"})", column.Value()).Value().geometry, Geometry::Column);
}

TEST(ModelFile, WritesEveryKeyInTheOrderOfItsDescription) {
  // The whole text is compared, so this fixes the number forms as well as the order: doubles that
  // are whole keep their .0, as in 604800.0, while the counts of cells and refine are written
  // without one.
  EXPECT_EQ(ModelJson(BuiltInRun(), -1),
            "{\"threshold\":\"time\",\"inconc\":0.036,\"outconc\":0.34,\"dc\":1e-11,\"timelimit_s\":604800.0,"
            "\"cells\":1800,\"reservoir_cells\":180,\"cell_width_m\":0.0001,\"time_step_s\":2.5,\"da\":1e-09,"
            "\"db\":1e-09,\"reaction\":1.0,\"nucleation\":0.01,\"growth\":1.0,\"theta\":0.018,\"theta_time\":{"
            "\"start\":0.06931,\"drop\":0.01215,\"tau_s\":397949.0,\"floor\":0.02,\"above_floor\":1000.0},"
            "\"reservoir\":\"finite\",\"refine\":1}");
}

// A key left out keeps the base's value; a whole number may be written 1800.0.
TEST(ModelFile, KeysLeftOutKeepTheBase) {
  // The base differs from the built-in run in outConc, so a reader that filled gaps from the
  // built-in values instead of the base would be caught.
  RunParameters base = BuiltInRun();
  base.outConc = 0.5;
  // theta_time holds tau_s alone: an object given in part changes only the keys it names, and
  // start, drop, floor and above_floor stay as in the base.
  const Result<RunParameters> read =
      ParseModel(R"({"nucleation": 0.02, "cells": 3600.0, "theta_time": {"tau_s": 4e5}})", base);
  ASSERT_TRUE(read) << read.Error();
  RunParameters expected = base;
  expected.nucleation = 0.02;
  expected.cells = 3600;
  expected.thetaTime.tauS = 4e5;
  EXPECT_TRUE(run::SameParameters(read.Value(), expected));
  const Result<RunParameters> empty = ParseModel("{}", base);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(run::SameParameters(empty.Value(), base));
}

TEST(ModelFile, RefusesEachBadKeyNamingIt) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Worked numbers for the keys checked together, with h = 1e-4 m and dt = 2.5 s: da =
  // 1.9900001e-9 gives 1.9900001e-9 · 2.5 / 1e-8 = 0.497500025, just refused. A sphere's limit is
  // two thirds of 0.4975, or 0.331667, so db = 1.33e-9 with 0.3325 fails there though a column
  // would take it. In the row with cells of 5e-5 m, da is lowered to 1e-10, a number of 0.1, so
  // that db is the one to be named.
  const Case cases[] = {
      {R"({"theta_time": {"tau_s": -1}})", "theta_time.tau_s: expected a time in seconds, greater than 0, got -1"},
      {R"({"dt": 2.5})", "unknown model key 'dt'"},
      {R"({"theta_time": {"tau": 1}})", "unknown model key 'theta_time.tau'; did you mean 'theta_time.tau_s'?"},
      {R"({"theta_time.start": 0.07})",
       "unknown model key 'theta_time.start'; write it in its object, {\"theta_time\": {\"start\": VALUE}}"},
      {R"({"theta_time.strat": 0.07})", "unknown model key 'theta_time.strat'; did you mean 'theta_time.start'?"},
      {R"({"growht": 1})", "unknown model key 'growht'; did you mean 'growth'?"},
      {R"({"Reservior": "constant"})", "unknown model key 'Reservior'; did you mean 'reservoir'?"},
      {R"({"cell": 3600})", "unknown model key 'cell'; did you mean 'cells'?"},
      {R"({"theta_time": {"start": {"x": 1}}})", "theta_time.start: expected a concentration, got {\"x\":1}"},
      {R"({"theta_time": 0.07})", "theta_time: expected an object of start, drop, tau_s, floor and above_floor"},
      {R"({"threshold": "Time"})", "threshold: expected 'time' or 'classic', got \"Time\""},
      {R"({"threshold": 1})", "threshold: expected 'time' or 'classic', got 1"},
      {R"({"reservoir": "held"})", "reservoir: expected 'finite' or 'constant', got \"held\""},
      {R"({"reservoir": true})", "reservoir: expected 'finite' or 'constant', got true"},
      {R"({"inconc": 0})", "inconc: expected a concentration greater than 0, got 0"},
      {R"({"inconc": "0.036"})", "inconc: expected a concentration greater than 0, got \"0.036\""},
      {R"({"outconc": -0.34})", "outconc: expected a concentration greater than 0, got -0.34"},
      {R"({"outconc": null})", "outconc: expected a concentration greater than 0, got null"},
      {R"({"dc": 0})", "dc: expected a diffusion coefficient in m²/s, greater than 0, got 0"},
      {R"({"timelimit_s": 2e9})", "timelimit_s: expected a simulated time in seconds, greater than 0 and at most"},
      {R"({"timelimit_s": [3600]})", "timelimit_s: expected a simulated time in seconds"},
      {R"({"cells": 1800.5})", "cells: expected a whole number of cells, from 4 to 131072, got 1800.5"},
      {R"({"cells": 3})", "cells: expected a whole number of cells, from 4 to 131072, got 3"},
      {R"({"cells": 200000})", "cells: expected a whole number of cells, from 4 to 131072, got 2e+05"},
      {R"({"reservoir_cells": 0})", "reservoir_cells: expected a whole number of cells, from 1 to 131072, got 0"},
      {R"({"cell_width_m": 0})", "cell_width_m: expected a length in metres, greater than 0, got 0"},
      {R"({"time_step_s": -2.5})", "time_step_s: expected a time in seconds, greater than 0, got -2.5"},
      {R"({"da": -1e-9})", "da: expected a diffusion coefficient in m²/s, greater than 0, got -1e-09"},
      {R"({"db": false})", "db: expected a diffusion coefficient in m²/s, greater than 0, got false"},
      {R"({"reaction": -1})", "reaction: expected a rate coefficient, 0 or greater, got -1"},
      {R"({"nucleation": -0.01})", "nucleation: expected a rate coefficient, 0 or greater, got -0.01"},
      {R"({"growth": "1"})", "growth: expected a rate coefficient, 0 or greater, got \"1\""},
      {R"({"theta": -0.018})", "theta: expected a concentration, 0 or greater, got -0.018"},
      {R"({"theta_time": {"drop": "x"}})", "theta_time.drop: expected a concentration, got \"x\""},
      {R"({"theta_time": {"floor": null}})", "theta_time.floor: expected a concentration, got null"},
      {R"({"theta_time": {"above_floor": []}})", "theta_time.above_floor: expected a concentration, got []"},
      {R"({"refine": 3})", "refine: expected 1, 2, 4 or 8, got 3"},
      {R"({"refine": 16})", "refine: expected 1, 2, 4 or 8, got 16"},
      // The keys together.
      {R"({"cells": 182})", "cells: the column of 182 cells leaves fewer than 3 to the gel beside 180 reservoir_cells"},
      {R"({"cells": 20000, "refine": 8})", "cells: 20000 cells refined 8 times are more than 131072"},
      {R"({"da": 2e-9})", "da: the diffusion number da·dt/h² is 0.5 on the grid of 0.0001 m and 2.5 s"},
      {R"({"da": 1e-10, "db": 1e-9, "cell_width_m": 5e-5})",
       "db: the diffusion number db·dt/h² is 1 on the grid of 5e-5 m"},
      {R"({"dc": 2e-9})", "dc: the diffusion number dc·dt/h² is 0.5"},
      {R"({"time_step_s": 3.3, "timelimit_s": 2})",
       "timelimit_s: 2 s is not a whole number of time_step_s 3.3 s; the nearest is 3.3"},
      {R"({"time_step_s": 3.3, "timelimit_s": 604800})",
       "timelimit_s: 604800 s is not a whole number of time_step_s 3.3 s; the nearest are 604797.6 and 604800.9"},
      {R"({"da": 1.9900001e-9})", "da: the diffusion number da·dt/h² is 0.49750002"},
      // A disc has the column's limit; a sphere's centre cell two thirds of it.
      {R"({"geometry": "disc", "da": 1.9900001e-9})", "da: the diffusion number da·dt/h² is 0.49750002"},
      {R"({"geometry": "sphere", "db": 1.33e-9})",
       "db: the diffusion number db·dt/h² is 0.3325 on the grid of 0.0001 m and 2.5 s; it must be at most 0.331667 "
       "in a sphere"},
      {R"({"geometry": "sphere", "dc": 1.6e-9})", "dc: the diffusion number dc·dt/h² is 0.4 on the grid"},
      {R"({"geometry": "ring"})", "geometry: expected 'column', 'disc' or 'sphere', got \"ring\""},
      {R"({"geometry": 1})", "geometry: expected 'column', 'disc' or 'sphere', got 1"},
      {R"({"theta_time": {"floor": 0.07}})",
       "theta_time.floor: 0.07 is not below theta_time.start 0.06931; the threshold falls from its start to its floor"},
      {R"({"theta_time": {"start": 0.02}})", "theta_time.floor: 0.02 is not below theta_time.start 0.02"},
      // Not a model at all.
      {"[1, 2]", "expected a JSON object of model keys, got [1,2]"},
      {"{\"cells\": ", "not JSON: "},
      {R"({"model": 3})", "model: expected a JSON object of model keys, got 3"},
      {R"({"model": {"da": 0}})", "model: da: expected a diffusion coefficient"},
      {R"({"program": "quorvel-batch 1.0.0", "run": 1, "threshold": "time"})",
       "a run's record without \"model\", of an earlier version"},
  };
  // Each expected text is only the beginning of the message, since rfind from position 0 matches
  // nothing but a prefix. A row may therefore stop before the end of a long message.
  for (const Case& c : cases) {
    const Result<RunParameters> read = ParseModel(c.text, BuiltInRun());
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.Error().rfind(c.error, 0), 0u) << c.text << "\n" << read.Error();
  }
}

// A file that changes the step and leaves the time limit to the run: the
// limit the run is given replaces the built-in one, and only a limit that
// is no whole number of the file's steps is refused, where it is known.
TEST(ModelFile, AChangedStepTakesTheTimeLimitTheRunIsGiven) {
  // 604800 / 1.3 is no whole number, yet the read succeeds because the file itself gives no
  // timelimit_s. The table above has the other case: a file naming both time_step_s 3.3 and
  // timelimit_s 604800 is refused at once.
  const Result<RunParameters> read = ParseModel(R"({"time_step_s": 1.3})", BuiltInRun());
  ASSERT_TRUE(read) << read.Error();
  StartTexts texts;
  // 3900 s are exactly 3000 steps of 1.3 s.
  texts.timelimit = "3900";
  const Result<StartedRun> given = StartRun(read.Value(), texts, kOptionNames);
  ASSERT_TRUE(given) << given.Error();
  EXPECT_EQ(given.Value().model.timelimit, 3900.0);

  // 3600 lies between 2769 steps (3599.7 s) and 2770 steps (3601 s). The refusal names the option,
  // because that is where the value came from.
  texts.timelimit = "3600";
  const Result<StartedRun> between = StartRun(read.Value(), texts, kOptionNames);
  ASSERT_FALSE(between);
  EXPECT_EQ(between.Error(), "--timelimit: expected a multiple of 1.3, got '3600'; the nearest are 3599.7 and 3601");

  // With no text given, the limit of 604800 s from the base stands, and the refusal names the
  // model key instead of the option.
  const Result<StartedRun> builtIn = StartRun(read.Value(), StartTexts{}, kOptionNames);
  ASSERT_FALSE(builtIn);
  EXPECT_EQ(builtIn.Error(),
            "timelimit_s: 604800 s is not a whole number of time_step_s 1.3 s; the nearest are 604799 and 604800.3");
}

// What the JSON library would take without a word is refused where it is:
// a key given twice in one object (the library keeps the last) and a NUL
// byte (where its parse ends, the rest unread).
TEST(ModelFile, RefusesAKeyGivenTwiceAndANulByteNamingTheirLines) {
  struct Case {
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {"{\"inconc\": 0.03,\n \"inconc\": 0.04}",
       "the key \"inconc\" is given twice, on line 1 and on line 2; give it once"},
      {"{\"theta_time\": {\"tau_s\": 4e5},\n\n \"theta_time\": {\"drop\": 0.01}}",
       "the key \"theta_time\" is given twice, on line 1 and on line 3"},
      {"{\"theta_time\": {\"tau_s\": 4e5,\n  \"floor\": 0.01, \"tau_s\": 5e5}}",
       "the key \"tau_s\" is given twice, on line 1 and on line 2"},
      {R"({"model": {"dc": 1e-11, "d\u0063": 2e-11}})", "the key \"dc\" is given twice, on line 1 and on line 1"},
      {std::string("{\"inconc\": 0.03}\n\0{\"inconc\": 0.04}", 33), "a NUL byte on line 2; JSON text has none"},
      {std::string("{\"threshold\": \"time\0classic\"}", 30), "a NUL byte on line 1"},
  };
  for (const Case& c : cases) {
    const Result<RunParameters> read = ParseModel(c.text, BuiltInRun());
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.Error().rfind(c.error, 0), 0u) << c.text << "\n" << read.Error();
  }
  // One name in different objects, in strings and in arrays is no repeat.
  const Result<RunParameters> read = ParseModel(
      R"({"model": {"theta": 0.02, "theta_time": {"start": 0.07}}, "theta": "x", "runs": ["theta", {"theta": 1}]})",
      BuiltInRun());
  // The outer theta is a text, which would be refused as a model key. Once there is a "model"
  // object, only its keys are read as the model.
  ASSERT_TRUE(read) << read.Error();
  EXPECT_EQ(read.Value().thetaTime.start, 0.07);
  // The quoted "a" lies inside a string value, and the other two belong to separate objects of an
  // array, so no object repeats a key.
  EXPECT_TRUE(CheckJsonText(R"({"a": "\"a\": 1, \"a\"", "b": [{"a": 1}, {"a": 2}]})"));
}

// Every number key, written as text or beyond its range, is refused naming it.
TEST(ModelFile, RefusesEveryNumberKeyOfTheWrongTypeOrNotFinite) {
  // Runs over the table of keys itself, so a number key added to it is tested here without a new
  // row.
  for (const ModelKey& key : NumberKeys()) {
    const std::string name = key.name;
    const std::size_t dot = name.find('.');
    // Turns a dotted name into its nested object: theta_time.tau_s with the value 1 becomes
    // {"theta_time": {"tau_s": 1}}, as the dotted form is refused as a key.
    const auto file = [&](const std::string& value) {
      if (dot == std::string::npos) return "{\"" + name + "\": " + value + "}";
      return "{\"" + name.substr(0, dot) + "\": {\"" + name.substr(dot + 1) + "\": " + value + "}}";
    };
    const Result<RunParameters> text = ParseModel(file("\"1\""), BuiltInRun());
    ASSERT_FALSE(text) << name;
    EXPECT_EQ(text.Error(), name + ": expected " + key.accepted + ", got \"1\"");
    // Beyond either end of its range, where it has one: a value of
    // theta_time.start, drop, floor or above_floor is any finite number, and
    // JSON has no other.
    std::vector<double> outside;
    // A bound that belongs to the range is passed by going one below it, as 3 for cells from 4 on;
    // a bound that does not is itself the first refused value, as 0 for inconc.
    if (std::isfinite(key.lowest)) outside.push_back(key.lowestIncluded ? key.lowest - 1 : key.lowest);
    // Doubling passes the upper end of the range, as 262144 for at most 131072 cells.
    if (std::isfinite(key.highest)) outside.push_back(key.highest * 2);
    // Guards the loop below against testing nothing: the list may be empty only for the four
    // theta_time keys without bounds. tau_s is the exception there, as it must be greater than 0.
    EXPECT_EQ(outside.empty(), name.rfind("theta_time.", 0) == 0 && name != "theta_time.tau_s") << name;
    for (const double value : outside) {
      // The value is written with ShortestText and expected back in that same form, so the message
      // can be compared whole.
      const Result<RunParameters> read = ParseModel(file(ShortestText(value)), BuiltInRun());
      ASSERT_FALSE(read) << name << " " << value;
      EXPECT_EQ(read.Error(), name + ": expected " + key.accepted + ", got " + ShortestText(value));
    }
  }
  // The number overflows a double, so the refusal comes from the JSON parse and not from the range
  // of cells.
  EXPECT_EQ(ParseModel(R"({"cells": 1e999})", BuiltInRun()).Error().rfind("not JSON: ", 0), 0u)
      << "beyond a double is no JSON number";
}

// A record holds the model under "model", beside keys a model file has not.
TEST(ModelFile, ARecordGivesTheModelItHolds) {
  const RunParameters run = Unusual();
  // The threshold beside the model says "time" while the run itself is Classic; the read must
  // follow the model.
  const std::string record = WithModel(R"({"program": "quorvel-batch 1.0.0", "run": 3, "threshold": "time"})", run);
  const Result<RunParameters> read = ParseModel(record, BuiltInRun());
  ASSERT_TRUE(read) << read.Error();
  EXPECT_TRUE(run::SameParameters(read.Value(), run));
  // The indented prefix shows that the record is written anew over several lines, with its own
  // keys kept ahead of the added model.
  EXPECT_EQ(record.rfind("{\n  \"program\": \"quorvel-batch 1.0.0\",\n", 0), 0u) << "the object as it was, first";
  EXPECT_EQ(record.back(), '\n');
}

TEST(ModelFile, AFileIsNamedInItsRefusal) {
  const test::ScratchDir scratch;
  const std::string path = scratch.File("model.json");
  test::WriteFile(path, R"({"theta_time": {"tau_s": -1}})");
  const Result<RunParameters> bad = ReadModelFile(path, BuiltInRun());
  ASSERT_FALSE(bad);
  // ReadModelFile puts the path in front of the very message ParseModel gives for the same text.
  EXPECT_EQ(bad.Error(), path + ": theta_time.tau_s: expected a time in seconds, greater than 0, got -1");
  test::WriteFile(path, R"({"refine": 2})");
  const Result<RunParameters> good = ReadModelFile(path, BuiltInRun());
  ASSERT_TRUE(good) << good.Error();
  EXPECT_EQ(good.Value().refine, 2);
  // A file that is not there is a refusal; the base is not returned in its place.
  EXPECT_FALSE(ReadModelFile(scratch.File("none.json"), BuiltInRun()));
}

TEST(ModelFile, TextNestedDeepIsRefusedBeforeItIsParsed) {
  // The brackets are balanced, so depth is the only thing the refusal can be about.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const Result<RunParameters> read = ParseModel(deep, BuiltInRun());
  ASSERT_FALSE(read);
  EXPECT_EQ(read.Error(), "arrays or objects nested more than 32 deep");
  // The outer object, the array of b and the object within it make 3; the four brackets in the
  // string would have made it deeper.
  EXPECT_EQ(JsonNestingDepth(R"({"a": "[[[[", "b": [{}]})", 10), 3u) << "brackets within strings are text";
}

}  // namespace
}  // namespace quorvel
