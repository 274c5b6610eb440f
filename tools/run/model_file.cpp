/*
 * Turns JSON text into run parameters and back. Text is first scanned by hand for depth, NUL bytes
 * and repeated keys, then parsed by the library, and its keys are set one by one onto a copy of a
 * base model; checks that involve several keys come last. ModelJson writes the same keys in a
 * fixed order, and WithModel puts them into a record, which the readers accept again in place of a
 * bare model.
 */
#include "tools/run/model_file.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <vector>

#include "tools/files/files.h"
#include "tools/run/model_keys.h"

namespace quorvel {
namespace {

// Keys in the order of the file's description.
using json = nlohmann::ordered_json;

// A model nests two deep, a record four: anything far deeper is refused
// before the recursive parser sees it.
constexpr std::size_t kMaxModelDepth = 32;

constexpr char kThetaTime[] = "theta_time";

// A value as the message about it quotes it, cut short if long.
std::string Quoted(const json& value) {
  // The cut is by bytes and comes after the dump, so a 60-byte value is quoted as its first 40
  // bytes and three dots.
  std::string text = value.dump();
  constexpr std::size_t kLongest = 40;
  if (text.size() > kLongest) text = text.substr(0, kLongest) + "...";
  return text;
}

// Takes the three keys whose values are words. A value that is no string is refused by its own
// test, whatever the parsers make of the empty word that stands in for it.
Result<> SetWord(RunParameters& run, const std::string& key, const json& value) {
  const std::string word = value.is_string() ? value.get<std::string>() : std::string();
  if (key == "threshold") {
    const Result<Variant> variant = ParseVariant(word);
    if (!value.is_string() || !variant) return Fail("threshold: expected 'time' or 'classic', got " + Quoted(value));
    run.threshold = variant.Value();
    return {};
  }
  if (key == "geometry") {
    const Result<Geometry> geometry = ParseGeometry(word);
    if (!value.is_string() || !geometry) {
      return Fail("geometry: expected 'column', 'disc' or 'sphere', got " + Quoted(value));
    }
    run.geometry = geometry.Value();
    return {};
  }
  // Whatever is neither threshold nor geometry ends here as reservoir, so a new word key needs its
  // own branch above as well as a place in ReadModelObject's test.
  if (!value.is_string() || (word != "finite" && word != "constant")) {
    return Fail("reservoir: expected 'finite' or 'constant', got " + Quoted(value));
  }
  run.reservoir = word == "constant" ? Reservoir::Constant : Reservoir::Finite;
  return {};
}

// The type is checked here, since get<double> throws on a string or an object; the range is left
// to SetNumber.
Result<> SetKey(RunParameters& run, const std::string& key, const json& value) {
  const ModelKey* found = FindNumberKey(key);
  if (found == nullptr) return Fail(UnknownModelKey(key));
  if (!value.is_number()) return Fail(key + ": expected " + found->accepted + ", got " + Quoted(value));
  return SetNumber(run, key, value.get<double>());
}

// Sets keys straight into `run`, so a failure leaves it half changed; ParseModel passes a copy and
// drops it then.
Result<> ReadModelObject(RunParameters& run, const json& model) {
  if (!model.is_object()) return Fail("expected a JSON object of model keys, got " + Quoted(model));
  for (const auto& [key, value] : model.items()) {
    if (key == "threshold" || key == "reservoir" || key == "geometry") {
      if (Result<> set = SetWord(run, key, value); !set) return set;
    } else if (key == kThetaTime) {
      if (!value.is_object()) {
        return Fail("theta_time: expected an object of start, drop, tau_s, floor and above_floor, got " +
                    Quoted(value));
      }
      for (const auto& [inner, number] : value.items()) {
        // The inner name is joined to its object's, so "tau_s" is looked up as "theta_time.tau_s".
        // A dot within it is refused before that.
        if (inner.find('.') != std::string::npos) return Fail(UnknownModelKey("theta_time." + inner));
        if (Result<> set = SetKey(run, std::string(kThetaTime) + "." + inner, number); !set) return set;
      }
    } else if (key.find('.') != std::string::npos) {
      // The theta_time keys are written in their object, nowhere else.
      const std::string inner = key.substr(key.find('.') + 1);
      if (FindNumberKey(key) != nullptr) {
        return Fail("unknown model key '" + key + "'; write it in its object, {\"theta_time\": {\"" + inner +
                    "\": VALUE}}");
      }
      return Fail(UnknownModelKey(key));
    } else if (Result<> set = SetKey(run, key, value); !set) {
      return set;
    }
  }
  // Checked after the loop, so the order of keys in the text does not matter: cells may come
  // before the reservoir_cells it must fit. The time limit is held to whole steps only if the text
  // gives it; a model that changes just time_step_s still has its base's limit, which is not
  // judged here.
  return CheckModel(run, model.contains("timelimit_s") ? TimeLimit::Now : TimeLimit::AtStart);
}

}  // namespace

// The result is at most `most` + 1: with 32, the 33rd open bracket ends the loop, which is all a
// caller needs to refuse the text.
std::size_t JsonNestingDepth(const std::string& text, std::size_t most) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size() && deepest <= most; ++i) {
    const char ch = text[i];
    if (inString) {
      // Skips the escaped character, so that \" does not end the string and expose the brackets
      // after it.
      if (ch == '\\') {
        ++i;
      } else if (ch == '"') {
        inString = false;
      }
    } else if (ch == '"') {
      inString = true;
    } else if (ch == '[' || ch == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((ch == ']' || ch == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

// Runs two passes over the text: the first finds NUL bytes anywhere, strings included, the second
// tracks open brackets to tell keys from other strings. It does not judge the syntax; stray
// brackets are passed over and left to the parser.
Result<> CheckJsonText(const std::string& text) {
  std::size_t line = 1;
  for (const char ch : text) {
    if (ch == '\0') return Fail("a NUL byte on line " + std::to_string(line) + "; JSON text has none");
    if (ch == '\n') ++line;
  }
  // Each object open at this point, its keys with the line each is on, and
  // whether the next string in it is a key.
  struct Open {
    bool object;
    bool keyNext;
    std::map<std::string, std::size_t> keys;
  };
  std::vector<Open> open;
  line = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch == '\n') {
      ++line;
    } else if (ch == '{' || ch == '[') {
      open.push_back({ch == '{', ch == '{', {}});
    } else if ((ch == '}' || ch == ']') && !open.empty()) {
      open.pop_back();
    } else if (ch == ',' && !open.empty()) {
      // After a comma an object expects a key again, while an array expects another value, so the
      // strings of an array are never compared.
      open.back().keyNext = open.back().object;
    } else if (ch == '"') {
      const std::size_t first = i;
      // Stops on the closing quote, which the outer loop then steps over; commas and brackets
      // within the string are thus not seen as structure.
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\') ++i;
      }
      // A string after a colon is a value: its key has already cleared keyNext, and only the next
      // comma sets it again.
      if (open.empty() || !open.back().keyNext) continue;
      open.back().keyNext = false;
      // Compared as the library reads it, escapes and all: "a" and "\u0061" are one key.
      std::string key;
      try {
        key = json::parse(text.substr(first, i + 1 - first)).get<std::string>();
      } catch (const json::exception&) {
        continue;  // no string: the parse that follows names the fault
      }
      // emplace keeps the first entry, so known->second is the line of the earlier key. Each open
      // object has its own map: {"a": {"a": 1}} passes, {"a": 1, "a": 2} fails.
      const auto [known, added] = open.back().keys.emplace(key, line);
      if (!added) {
        return Fail("the key \"" + key + "\" is given twice, on line " + std::to_string(known->second) +
                    " and on line " + std::to_string(line) + "; give it once");
      }
    }
  }
  return {};
}

// The depth comes first because the parser recurses, and repeated keys come before the parse
// because the library would drop all but the last. `base` stays untouched whatever fails.
Result<RunParameters> ParseModel(const std::string& text, const RunParameters& base) {
  if (JsonNestingDepth(text, kMaxModelDepth) > kMaxModelDepth) {
    return Fail("arrays or objects nested more than " + std::to_string(kMaxModelDepth) + " deep");
  }
  if (Result<> checked = CheckJsonText(text); !checked) return checked.Failed();
  json j;
  try {
    j = json::parse(text);
  } catch (const json::exception& e) {
    return Fail(std::string("not JSON: ") + e.what());
  }
  RunParameters run = base;
  // A "model" key marks a record, of which nothing else is read; errors then start with "model: "
  // to show where the key sits.
  if (j.is_object() && j.contains("model")) {
    if (Result<> read = ReadModelObject(run, j.at("model")); !read) return Fail("model: " + read.Error());
    return run;
  }
  if (j.is_object() && j.contains("program")) {
    return Fail("a run's record without \"model\", of an earlier version: its run had the built-in constants, " +
                std::string("and its start parameters are its options"));
  }
  if (Result<> read = ReadModelObject(run, j); !read) return read.Failed();
  return run;
}

// A path wins if both are given; the text is then not looked at.
Result<RunParameters> GivenModel(const std::optional<std::string>& path, const std::optional<std::string>& text) {
  if (path) return ReadModelFile(*path, BuiltInRun());
  if (text) return ParseModel(*text, BuiltInRun());
  return BuiltInRun();
}

// Unlike ReadModelFile it insists on "program", so a bare model file is refused here.
Result<RunParameters> ReadRecordModel(const std::string& path) {
  const Result<std::string> text = analysis::ReadWholeFile(path, kMaxModelFileBytes);
  if (!text) return text.Failed();
  if (JsonNestingDepth(text.Value(), kMaxModelDepth) > kMaxModelDepth) {
    return Fail(path + ": arrays or objects nested more than " + std::to_string(kMaxModelDepth) + " deep");
  }
  if (Result<> checked = CheckJsonText(text.Value()); !checked) return Fail(path + ": " + checked.Error());
  json j;
  try {
    j = json::parse(text.Value());
  } catch (const json::exception& e) {
    return Fail(path + ": not JSON: " + e.what());
  }
  if (!j.is_object() || !j.contains("program")) return Fail(path + ": not a run's record");
  // Reads the file again through the common path, so the keys are checked and named in errors just
  // as for a model file.
  if (j.contains("model")) return ReadModelFile(path, BuiltInRun());
  // An earlier version's: the built-in constants, and the start parameters it names.
  RunParameters run = BuiltInRun();
  // A missing key or one of the wrong type throws, and the handler turns that into a failure with
  // the path.
  try {
    const Result<Variant> threshold = ParseVariant(j.at("threshold").get<std::string>());
    if (!threshold) return Fail(path + ": threshold: " + threshold.Error());
    run.threshold = threshold.Value();
    run.inConc = j.at("inconc").get<double>();
    run.outConc = j.at("outconc").get<double>();
    run.dc = j.at("dc").get<double>();
    run.timelimit = j.at("timelimit").get<double>();
  } catch (const json::exception& e) {
    return Fail(path + ": " + e.what());
  }
  return run;
}

Result<RunParameters> ReadModelFile(const std::string& path, const RunParameters& base) {
  const Result<std::string> text = analysis::ReadWholeFile(path, kMaxModelFileBytes);
  if (!text) return text.Failed();
  Result<RunParameters> model = ParseModel(text.Value(), base);
  if (!model) return Fail(path + ": " + model.Error());
  return model;
}

std::string ModelJson(const RunParameters& run, int indent) {
  json j = json::object();
  j["threshold"] = VariantName(run.threshold);
  for (const ModelKey& key : NumberKeys()) {
    const std::string name = key.name;
    // The words have no entry in NumberKeys, so they are hooked in just before refine. Renaming or
    // removing that key would drop them from the output.
    if (name == "refine") {
      j["reservoir"] = run.reservoir == Reservoir::Constant ? "constant" : "finite";
      // A column's record reads as it did before discs and spheres.
      if (run.geometry != Geometry::Column) j["geometry"] = GeometryName(run.geometry);
    }
    const double value = key.get(run);
    // A whole number goes out as an integer, 8 and not 8.0.
    const json number = key.whole ? json(static_cast<long long>(value)) : json(value);
    const std::size_t dot = name.find('.');
    if (dot == std::string::npos) {
      j[name] = number;
    } else {
      // Made at the first theta_time key, so the object takes that key's place in the order.
      if (!j.contains(kThetaTime)) j[kThetaTime] = json::object();
      j[kThetaTime][name.substr(dot + 1)] = number;
    }
  }
  return j.dump(indent);
}

std::string WithModel(const std::string& object, const RunParameters& run) {
  // `object` must be the text of a JSON object: the library throws otherwise, and nothing here
  // catches it. The ordered type keeps the keys as they stood, with a new "model" at the end.
  json j = json::parse(object);
  j["model"] = json::parse(ModelJson(run));
  return j.dump(2) + "\n";
}

}  // namespace quorvel
