#include "tools/batch/options.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace quorvel::batch {
namespace {

constexpr char kProgram[] = "quorvel-batch";

// What each option with a value accepts, in the words of its error messages.
struct Rule {
  const char* flag;
  const char* accepted;
  double max;  // for numbers, inclusive; the minimum is always "greater than 0"
};

constexpr Rule kRules[] = {
    {"--threshold", "'time' or 'classic'", 0.0},
    {"--inconc", "a concentration greater than 0", HUGE_VAL},
    {"--outconc", "a concentration greater than 0", HUGE_VAL},
    // Dc dt / h² must stay at or below 1/2 for the explicit step to be stable.
    {"--dc", "a diffusion coefficient in m²/s, greater than 0 and at most 2e-9 (larger ones make the step unstable)",
     2e-9},
    {"--timelimit", "a simulated time in seconds, greater than 0 and at most 1e9", 1e9},
    {"--log", "a file path", 0.0},
};

const Rule* RuleFor(const std::string& flag) {
  for (const Rule& rule : kRules) {
    if (flag == rule.flag) return &rule;
  }
  return nullptr;
}

std::string Expected(const Rule& rule, const std::string& text) {
  return std::string("expected ") + rule.accepted + ", got '" + text + "'";
}

CLI::Validator PositiveNumber(const char* flag) {
  const Rule& rule = *RuleFor(flag);
  return CLI::Validator(
      [&rule](std::string& text) -> std::string {
        errno = 0;
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        const bool whole = !text.empty() && end == text.c_str() + text.size() && errno != ERANGE;
        if (whole && std::isfinite(value) && value > 0.0 && value <= rule.max) return "";
        return Expected(rule, text);
      },
      "");
}

CLI::Validator OneOf(const char* flag) {
  const Rule& rule = *RuleFor(flag);
  return CLI::Validator(
      [&rule](std::string& text) -> std::string {
        if (text == "time" || text == "classic") return "";
        return Expected(rule, text);
      },
      "");
}

CLI::Validator NonEmpty(const char* flag) {
  const Rule& rule = *RuleFor(flag);
  return CLI::Validator([&rule](std::string& text) { return text.empty() ? Expected(rule, text) : std::string(); },
                        "");
}

std::string OneLine(std::string text) {
  for (char& ch : text) {
    if (ch == '\n') ch = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// CLI11's own words where they are clear, ours where they name its internals.
std::string Describe(const CLI::ParseError& e) {
  const std::string what = OneLine(e.what());
  if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
    const std::size_t colon = what.find(": ");
    const std::string extras = colon == std::string::npos ? what : what.substr(colon + 2);
    return "unexpected argument(s) " + extras + "; the options are listed by --help";
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
    const std::string flag = what.substr(0, what.find(':'));
    if (const Rule* rule = RuleFor(flag); rule != nullptr && what.find("missing") != std::string::npos) {
      return flag + ": needs a value, " + rule->accepted;
    }
  }
  return what;
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine result;
  RunOptions& run = result.run;
  std::string threshold = "time";

  CLI::App app{"Runs one simulation of periodic precipitation in a gel column and writes its band-onset log.",
               kProgram};
  app.set_version_flag("--version", std::string(kProgram) + " " + QUORVEL_VERSION);
  app.add_option("--threshold", threshold,
                 "nucleation threshold: 'time' lowers it with simulated time, 'classic' keeps it at 0.018 [time]")
      ->check(OneOf("--threshold"))
      ->option_text("time|classic");
  app.add_option("--inconc", run.inConc, "inner electrolyte in the gel [0.036]")
      ->check(PositiveNumber("--inconc"))
      ->option_text("NUMBER");
  app.add_option("--outconc", run.outConc, "outer electrolyte in the reservoir [0.34]")
      ->check(PositiveNumber("--outconc"))
      ->option_text("NUMBER");
  app.add_option("--dc", run.dc, "diffusion coefficient of the intermediate, m²/s, at most 2e-9 [1e-11]")
      ->check(PositiveNumber("--dc"))
      ->option_text("NUMBER");
  app.add_option("--timelimit", run.timelimit, "simulated time of the run, s [604800, 7 days]")
      ->check(PositiveNumber("--timelimit"))
      ->option_text("NUMBER");
  app.add_option("--log", run.log, "band-onset log, replaced by the run [ccdata_temp_result.txt]")
      ->check(NonEmpty("--log"))
      ->option_text("PATH");
  app.add_flag("--quiet", run.quiet, "print nothing but errors");
  app.footer(
      "Each line of the log is one cell's first precipitate: its distance from the gel surface in metres\n"
      "(negative in the reservoir) and the simulated time in seconds, as \"%f %f\".\n"
      "Exit codes: 0 done, 1 the log could not be written, 2 bad input, 130 interrupted.");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    result.action = CommandLine::Action::Exit;
    result.output = app.help();
    return result;
  } catch (const CLI::CallForVersion& e) {
    result.action = CommandLine::Action::Exit;
    result.output = std::string(e.what()) + "\n";
    return result;
  } catch (const CLI::ParseError& e) {
    result.action = CommandLine::Action::Exit;
    result.exitCode = kBadInput;
    result.error = std::string(kProgram) + ": " + Describe(e);
    return result;
  }
  run.threshold = threshold == "classic" ? Variant::Classic : Variant::Time;
  return result;
}

}  // namespace quorvel::batch
