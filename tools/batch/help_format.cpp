/*
 * Lays out the help as two columns, names on the left and wrapped descriptions on the right.
 * Options and subcommands both go through Entry, so they share one column and one line width; the
 * other methods only put together the texts it is given. Widths are counted in characters rather
 * than bytes, which keeps lines with signs such as ± aligned.
 */
#include "tools/batch/help_format.h"

#include <algorithm>
#include <set>
#include <vector>

#include "tools/text/words.h"

namespace quorvel::batch {
namespace {

// Characters on the screen: the bytes of UTF-8 that begin one (m², ±).
std::size_t Columns(const std::string& text) {
  // Bytes of the form 10xxxxxx continue a character and are skipped: ± is C2 B1, and B1 masked
  // with C0 gives 80, so it counts once.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char ch) { return (static_cast<unsigned char>(ch) & 0xC0) != 0x80; }));
}

// The words of `text` in lines of at most `width` columns; a longer word has a line of its own.
std::vector<std::string> Wrapped(const std::string& text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t space = text.find(' ', start);
    const std::size_t end = space == std::string::npos ? text.size() : space;
    const std::string word = text.substr(start, end - start);
    // The 1 is the blank between line and word. At a width of 10, a line of 4 columns still takes
    // a word of 5, but one of 6 starts a new line.
    if (!line.empty() && Columns(line) + 1 + Columns(word) > width) {
      lines.push_back(line);
      line.clear();
    }
    // Doubled blanks give empty words, which are dropped here.
    if (!word.empty()) line += (line.empty() ? "" : " ") + word;
    start = end + 1;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The set is ordered by the pointers, which can differ from run to run; sorting by name keeps the
// help text the same.
std::string Names(const std::set<CLI::Option*>& options, const char* conjunction) {
  std::vector<std::string> names;
  for (const CLI::Option* option : options) names.push_back(option->get_name());
  std::sort(names.begin(), names.end());
  return Listed(names, conjunction);
}

}  // namespace

std::string HelpFormatter::Entry(const std::string& name, const std::string& description) const {
  const std::string indent(column_width_, ' ');
  std::string entry = "  " + name;
  if (description.empty()) return entry + "\n";
  // A name that reaches the description's column gets a line of its own, so at least one blank
  // always parts the two. With a column of 30, an entry of 29 columns is padded by one blank and
  // one of 30 breaks.
  if (Columns(entry) >= column_width_) {
    entry += "\n" + indent;
  } else {
    entry += std::string(column_width_ - Columns(entry), ' ');
  }
  // The line width must stay above column_width_, or nothing is left for the descriptions.
  const std::vector<std::string> lines = Wrapped(description, kWidth - column_width_);
  for (std::size_t i = 0; i < lines.size(); ++i) entry += (i == 0 ? "" : "\n" + indent) + lines[i];
  return entry + "\n";
}

std::string HelpFormatter::make_option(const CLI::Option* option, bool positional) const {
  return Entry(make_option_name(option, positional) + make_option_opts(option), make_option_desc(option));
}

std::string HelpFormatter::make_option_opts(const CLI::Option* option) const {
  // An option's own text, such as FILE.csv, goes before its type name; an option that takes no
  // value shows neither unless it was given a text.
  if (!option->get_option_text().empty()) return " " + option->get_option_text();
  if (option->get_type_size() != 0 && !option->get_type_name().empty()) return " " + option->get_type_name();
  return "";
}

std::string HelpFormatter::make_option_desc(const CLI::Option* option) const {
  std::string description = option->get_description();
  if (option->get_required()) description = "(required) " + description;
  if (!option->get_excludes().empty()) description += "; not with " + Names(option->get_excludes(), "or");
  if (!option->get_needs().empty()) description += "; only with " + Names(option->get_needs(), "and");
  return description;
}

std::string HelpFormatter::make_subcommand(const CLI::App* sub) const {
  return Entry(sub->get_display_name(true), sub->get_description());
}

}  // namespace quorvel::batch
