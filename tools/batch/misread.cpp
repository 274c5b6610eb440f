#include "tools/batch/misread.h"

#include <algorithm>
#include <cctype>

#include "tools/batch/program.h"
#include "tools/run/model_keys.h"
#include "tools/run/rules.h"
#include "tools/text/words.h"

namespace quorvel::batch {
namespace {

const CLI::Option* FindOption(const CLI::App& app, const std::string& flag) {
  if (const CLI::Option* option = app.get_option_no_throw(flag)) return option;
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    if (const CLI::Option* option = sub->get_option_no_throw(flag)) return option;
  }
  return nullptr;
}

// A token typed where an option's name would go; "-1" is a number.
bool IsOptionName(const std::string& token) {
  return token.size() > 1 && token[0] == '-' && std::isdigit(static_cast<unsigned char>(token[1])) == 0 &&
         token[1] != '.';
}

// An option's name as typed without its dashes and any "=value".
std::string Undashed(const std::string& typed) {
  const std::string name = typed.substr(0, typed.find('='));
  return name.substr(std::min(name.find_first_not_of('-'), name.size()));
}

// The options of `command` whose names are nearest to what was typed:
// -threshold and --threshhold=time both mean --threshold.
std::vector<std::string> NearestOptions(const CLI::App& command, const std::string& typed) {
  std::vector<std::string> names;
  for (const CLI::Option* option : command.get_options()) {
    for (const std::string& longName : option->get_lnames()) names.push_back(longName);
  }
  std::vector<std::string> nearest = Nearest(Undashed(typed), names);
  for (std::string& option : nearest) option = "--" + option;
  return nearest;
}

// A single run's option given to the subcommand that was parsed.
std::optional<std::string> ForeignExtra(const CLI::App& sub, const std::vector<std::string>& extras,
                                        const std::vector<const CLI::Option*>& runOnly) {
  for (const std::string& extra : extras) {
    for (const CLI::Option* option : runOnly) {
      if (extra.substr(0, extra.find('=')) == option->get_name()) return ForeignOption(*option, sub);
    }
  }
  return std::nullopt;
}

// A misspelt subcommand, or one typed as an option.
std::optional<std::string> MisspeltSubcommand(const CLI::App& app, const std::vector<std::string>& extras) {
  std::vector<std::string> subcommands;
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    subcommands.push_back(sub->get_name());
  }
  for (const std::string& extra : extras) {
    if (IsOptionName(extra)) continue;
    const std::vector<std::string> nearest = Nearest(extra, subcommands);
    if (!nearest.empty()) {
      return "unknown subcommand '" + extra + "'; did you mean " + Listed(nearest, "or", "'") + "?";
    }
  }
  // A subcommand typed as an option, --sweep: a name this near is taken
  // for nothing else.
  for (const std::string& extra : extras) {
    if (!IsOptionName(extra)) continue;
    for (const std::string& sub : subcommands) {
      if (EditDistance(Undashed(extra), sub) <= 1) {
        return "unknown option " + extra + "; did you mean the subcommand '" + sub + "'?";
      }
    }
  }
  return std::nullopt;
}

// A model key typed as an option, --reservoir or --cell-width-m: where the
// command takes it instead, or nothing for a name that is none. The keys with
// options of their own (--inconc, --timelimit, --refine, --threshold) are
// left to the nearest options.
std::optional<std::string> ModelKeyOption(const CLI::App& used, const std::string& typed) {
  std::string key = Undashed(typed);
  std::replace(key.begin(), key.end(), '-', '_');
  const std::vector<std::string> keys = ModelKeyNames();
  if (std::find(keys.begin(), keys.end(), key) == keys.end() || IsStartParameter(key) || key == "refine" ||
      key == "threshold" || used.get_option_no_throw("--model") == nullptr) {
    return std::nullopt;
  }
  const std::string file = "write it in the JSON file that --model reads, {\"" + key + "\": VALUE}";
  if (used.get_option_no_throw("--set") != nullptr)
    return "'" + key + "' is a model key: set it with --set " + key + "=VALUES, or " + file;
  return "'" + key + "' is a model key: " + file;
}

// An unknown option or argument of `used`, with what it is nearest to, and
// anything else in the order typed.
std::string UnknownExtra(const CLI::App& used, const std::string& listed, const std::vector<std::string>& extras) {
  for (const std::string& extra : extras) {
    if (!IsOptionName(extra)) continue;
    const std::string unknown = "unknown option " + extra.substr(0, extra.find('='));
    if (const std::optional<std::string> key = ModelKeyOption(used, extra)) return unknown + "; " + *key;
    const std::vector<std::string> nearest = NearestOptions(used, extra);
    if (nearest.empty()) return unknown + "; the " + listed;
    return unknown + "; did you mean " + Listed(nearest, "or") + "? The " + listed;
  }
  for (const std::string& extra : extras) {
    const std::vector<std::string> nearest = NearestOptions(used, extra);
    if (!nearest.empty()) {
      return "unexpected argument " + extra + "; did you mean " + Listed(nearest, "or") + "? The " + listed;
    }
  }
  std::string joined;
  for (const std::string& extra : extras) joined += (joined.empty() ? "" : " ") + (extra.empty() ? "''" : extra);
  return "unexpected argument(s) " + joined + "; the " + listed;
}

// What was left over, and where to look instead: a single run's option given
// to a subcommand is named as such, a misspelt subcommand or option with what
// it is nearest to, and anything else in the order typed.
std::string Unexpected(const CLI::App& app, const std::vector<const CLI::Option*>& runOnly) {
  const std::vector<CLI::App*> parsed = app.get_subcommands();
  const CLI::App& used = parsed.empty() ? app : *parsed[0];
  const std::string command = parsed.empty() ? std::string(kProgram) : std::string(kProgram) + " " + used.get_name();
  const std::string listed = "options are listed by " + command + " --help";
  const std::vector<std::string> extras = app.remaining(true);
  const std::optional<std::string> told =
      parsed.empty() ? MisspeltSubcommand(app, extras) : ForeignExtra(*parsed[0], extras, runOnly);
  return told ? *told : UnknownExtra(used, listed, extras);
}

// A value that reads as an option's name instead: "--quiet", "-q". A negative
// number ("-1", "-.5") is a value, for its option's rule to judge.
bool LooksLikeOption(const std::string& token) {
  return token.size() > 1 && token[0] == '-' &&
         (token[1] == '-' || std::isalpha(static_cast<unsigned char>(token[1])) != 0);
}

// What an option takes, in a word, from the name of its value in the help.
std::string Noun(const CLI::Option& option) {
  const std::string text = option.get_option_text();
  if (text == "DIR") return "a folder";
  if (text == "PATH" || text == "LOG" || text.rfind("FILE", 0) == 0) return "a file";
  if (text == "NUMBER" || text == "N" || text == "K" || text == "MM") return "a number";
  if (text == "time|classic") return "a threshold, time or classic";
  if (text == "LIST") return "a list of thresholds";
  if (text == "p|c") return "a species, p or c";
  if (text.find("START:STOP:COUNT") != std::string::npos) return "a value, a list or a range";
  return "a value";
}

}  // namespace

std::string ForeignOption(const CLI::Option& option, const CLI::App& sub) {
  return option.get_name() + ": an option of a single run, not of '" + sub.get_name() +
         "'; its options are listed by " + kProgram + " " + sub.get_name() + " --help";
}

std::string OneLine(std::string text) {
  for (char& ch : text) {
    if (ch == '\n') ch = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string Describe(const CLI::ParseError& e, const CLI::App& app, const std::vector<const CLI::Option*>& runOnly) {
  const std::string what = OneLine(e.what());
  if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) return Unexpected(app, runOnly);
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr && what.find("missing") != std::string::npos) {
    const std::string flag = what.substr(0, what.find(':'));
    if (const ValueRule* rule = FindRule(flag)) return flag + ": needs a value, " + rule->accepted;
    if (const CLI::Option* option = FindOption(app, flag))
      return flag + ": needs a value, " + option->get_option_text();
  }
  return what;
}

// "--log=" with nothing after the "=", as a script whose variable is unset
// writes it: CLI11 would take the next argument as the value, and
// "--log= --quiet" would write the log to a file named --quiet.
std::optional<std::string> EmptyJoinedValue(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string token = argv[i];
    if (token == "--") return std::nullopt;  // the rest is positional
    if (token.size() > 3 && token.rfind("--", 0) == 0 && token.find('=') == token.size() - 1) {
      const std::string name = token.substr(0, token.size() - 1);
      return token + ": nothing after the '='; give " + name + " its value there, or leave " + name + " out";
    }
  }
  return std::nullopt;
}

// An option that takes a value, followed by an option of its own (the value
// was left out, and --snapshots --quiet would make a folder '--quiet'; given
// as --snapshots=--quiet, it is meant), and an option given twice, whose
// values CLI11 would only count.
std::optional<std::string> MisreadOptions(const CLI::App& app, int argc, const char* const* argv) {
  const CLI::App* command = &app;
  std::vector<const CLI::Option*> given;
  for (int i = 1; i < argc; ++i) {
    const std::string token = argv[i];
    if (token == "--") return std::nullopt;  // the rest is positional
    if (command == &app && !LooksLikeOption(token)) {
      for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
        if (sub->get_name() == token) command = sub;
      }
      continue;
    }
    if (token.rfind("--", 0) != 0) continue;
    const std::string name = token.substr(0, token.find('='));
    const CLI::Option* option = command->get_option_no_throw(name);
    // A flag said twice is still said once.
    if (option == nullptr || option->get_expected_min() == 0) continue;
    // --set is given once for each key.
    const bool repeatable = option->get_multi_option_policy() == CLI::MultiOptionPolicy::TakeAll;
    if (!repeatable && std::find(given.begin(), given.end(), option) != given.end()) {
      return name + " is given twice; give it once";
    }
    given.push_back(option);
    if (name.size() != token.size() || i + 1 == argc) continue;
    const std::string value = argv[++i];
    if (!LooksLikeOption(value)) continue;
    const std::string noun = Noun(*option);
    std::string refusal = token + " takes " + noun + "; got the option " + value;
    if (noun == "a file" || noun == "a folder") {
      refusal += " (" + token + "=" + value + " for " + noun + " of that name)";
    }
    return refusal;
  }
  return std::nullopt;
}

}  // namespace quorvel::batch
