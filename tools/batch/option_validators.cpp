/*
 * Judges each option's text during the parse, so that a wrong one is refused with what was
 * expected and what came. Where a reader for the value exists, the validator calls it and drops
 * the value, so the check follows the reader's own rules. The closures run after these functions
 * have returned, so whatever they hold by reference or pointer, such as a ValueRule, must live as
 * long as the app.
 */
#include "tools/batch/option_validators.h"

#include <cmath>
#include <cstdlib>

#include "model/step.h"
#include "tools/figures/figure.h"
#include "tools/figures/kymograph.h"
#include "tools/run/start_parameters.h"
#include "tools/sweep/sweep.h"
#include "tools/text/decimal_text.h"

namespace quorvel::batch {

Result<double> ReadFitFrom(const std::string& text) {
  const std::optional<double> read = ReadDecimal(text);
  // 0 passes and -1 is refused; a NaN would fail the comparison as well.
  if (read && *read >= 0.0) return *read;
  return Fail("expected a position in millimetres from the gel surface, 0 or more, got '" + text + "'");
}

Result<unsigned long> ReadWholeNumber(const std::string& text, const char* accepted, unsigned long max) {
  // Nine digits reach 999999999 at most, which fits a 32-bit unsigned long, so std::stoul below
  // cannot throw. Signs and blanks, which stoul would take, are kept out. 007 reads as 7, while 0
  // passes here and fails the lower bound of 1.
  const bool digits = !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
  if (digits && std::stoul(text) >= 1 && std::stoul(text) <= max) return std::stoul(text);
  return Fail(std::string("expected ") + accepted + ", got '" + text + "'");
}

CLI::Validator Number(const ValueRule& rule) {
  return Validator([&rule](const std::string& text) { return ReadNumber(rule, text); });
}

CLI::Validator Threshold() {
  return Validator([](const std::string& text) -> Result<Variant> {
    // The parser's own error is dropped in favour of the wording of rules::kThreshold.
    if (Result<Variant> variant = ParseVariant(text)) return variant;
    return Fail(Expected(rules::kThreshold, text));
  });
}

CLI::Validator NonEmpty(std::string accepted) {
  // `accepted` is captured by copy, since the parameter is gone by the time CLI11 calls the
  // closure.
  return Validator([accepted](const std::string& text) -> Result<> {
    if (text.empty()) return Fail("expected " + accepted + ", got ''");
    return {};
  });
}

CLI::Validator FitFrom() {
  return Validator([](const std::string& text) { return ReadFitFrom(text); });
}

CLI::Validator FigurePath() {
  return Validator([](const std::string& text) { return analysis::FigureFormatOf(text); });
}

CLI::Validator Species() {
  // Built on CLI::Validator directly because the closure changes the text. CLI11 takes an empty
  // return as success and anything else as the error. The text is replaced only once it has
  // passed, so the message quotes what was typed.
  return CLI::Validator(
      [](std::string& text) -> std::string {
        using analysis::KymographSpecies;
        if (text != "p" && text != "c") {
          return "expected p, the precipitate, or c, the intermediate, got '" + text + "'";
        }
        const KymographSpecies species = text == "p" ? KymographSpecies::Precipitate : KymographSpecies::Intermediate;
        text = std::to_string(static_cast<int>(species));
        return "";
      },
      "");
}

CLI::Validator KymographCrop() {
  return Validator([](const std::string& text) { return analysis::ReadKymographCrop(text); });
}

CLI::Validator KymographTime() {
  return Validator([](const std::string& text) { return analysis::ReadKymographTime(text); });
}

CLI::Validator FigureWidth() {
  return Validator([](const std::string& text) -> Result<unsigned long> {
    const Result<unsigned long> read = ReadWholeNumber(text, "a width in pixels, 100 to 4000", 4000);
    // ReadWholeNumber has a fixed lower bound of 1, so 99 gets past it and is refused here; 4001
    // already fails in the reader, with the same words.
    if (read && read.Value() < 100) return Fail("expected a width in pixels, 100 to 4000, got '" + text + "'");
    return read;
  });
}

CLI::Validator FigureHeight() {
  return Validator([](const std::string& text) -> Result<unsigned long> {
    const Result<unsigned long> read = ReadWholeNumber(text, "a height in pixels, 100 to 4000", 4000);
    if (read && read.Value() < 100) return Fail("expected a height in pixels, 100 to 4000, got '" + text + "'");
    return read;
  });
}

CLI::Validator FigurePanels() {
  return Validator([](const std::string& text) { return analysis::ReadFigurePanels(text); });
}

CLI::Validator KymographOnsets() {
  return Validator([](const std::string& text) -> Result<bool> {
    if (text == "on" || text == "off") return text == "on";
    return Fail("expected on, the band onsets as dots, or off, none, got '" + text + "'");
  });
}

CLI::Validator FigureScale() {
  return Validator([](const std::string& text) -> Result<double> {
    const std::optional<double> read = ReadDecimal(text);
    if (read && *read >= 0.25 && *read <= 4.0) return *read;
    return Fail("expected a scale from 0.25 to 4, got '" + text + "'");
  });
}

CLI::Validator WholeNumber(const char* accepted, unsigned long max) {
  // Captures the pointer and not the characters, so `accepted` has to be a literal or live as
  // long.
  return Validator([accepted, max](const std::string& text) { return ReadWholeNumber(text, accepted, max); });
}

CLI::Validator Refinement() {
  return Validator([](const std::string& text) -> Result<> {
    const Result<int> read = ParseRefinement(text);
    if (!read) return read.Failed();
    return {};
  });
}

CLI::Validator Threads() {
  return Validator([](const std::string& text) -> Result<> {
    // Let through first, since the number reader would refuse the word.
    if (text == "auto") return {};
    if (const Result<unsigned long> read = ReadWholeNumber(text, kThreadsAccepted, kMaxJobs); !read) {
      return Fail(read.Error());
    }
    return {};
  });
}

CLI::Validator Kernel() {
  return Validator([](const std::string& text) -> Result<> {
    // Has no branch for auto, unlike Threads: StepKernelOf decides on that word too.
    if (StepKernelOf(text) == nullptr) return Fail(StepKernelRefusal(text));
    return {};
  });
}

CLI::Validator GridAxis(const ValueRule& rule) {
  return Validator([&rule](const std::string& text) { return sweep::ParseAxis(rule, text); });
}

CLI::Validator Thresholds() {
  return Validator([](const std::string& text) { return sweep::ParseThresholds(text); });
}

CLI::Validator SetAxis() {
  return Validator([](const std::string& text) {
    // AddSet writes into a grid, so each text gets one of its own, dropped afterwards. A
    // KEY=VALUES is thus judged alone, and a key given twice is not noticed here.
    sweep::Grid scratch;
    return sweep::AddSet(scratch, text);
  });
}

CLI::Validator Refinements() {
  return Validator([](const std::string& text) { return sweep::ParseRefinements(text); });
}

}  // namespace quorvel::batch
