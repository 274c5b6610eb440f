/*
 * Finds the known words closest to a typed one, and words lists and counts for messages. Nearest
 * lowercases both sides and ranks them by EditDistance, which compares byte by byte. Listed and
 * Counted work on their own.
 */
#include "tools/text/words.h"

#include <algorithm>
#include <cctype>

namespace quorvel {

std::size_t EditDistance(const std::string& a, const std::string& b) {
  // Three rows of the table of distances between prefixes: a swap looks two back.
  std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
      // For "ab" against "ba" the other edits give 2, while the swap gives before[0] + 1 = 1.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        current[j] = std::min(current[j], before[j - 2] + 1);
      }
    }
    // The finished row becomes previous, so the result is read from there; current gets the oldest
    // row, to be overwritten.
    std::swap(before, previous);
    std::swap(previous, current);
  }
  return previous[b.size()];
}

namespace {

std::string Lower(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

}  // namespace

std::vector<std::string> Nearest(const std::string& typed, const std::vector<std::string>& known) {
  std::vector<std::string> nearest;
  std::size_t best = 2;  // the most edits a suggestion may take
  for (const std::string& word : known) {
    const std::size_t distance = EditDistance(Lower(typed), Lower(word));
    // Doubling avoids rounding half an odd length: 1 edit passes for three letters (2 < 3), 2
    // edits fail for four (4 >= 4).
    if (2 * distance >= word.size() || distance > best) continue;
    // A strictly nearer word drops those found so far; a tie joins them.
    if (distance < best) nearest.clear();
    best = distance;
    nearest.push_back(word);
  }
  return nearest;
}

std::string Listed(const std::vector<std::string>& words, const std::string& conjunction, const std::string& quote) {
  std::string joined;
  for (std::size_t i = 0; i < words.size(); ++i) {
    joined += (i == 0 ? "" : i + 1 == words.size() ? " " + conjunction + " " : ", ") + quote + words[i] + quote;
  }
  return joined;
}

std::string Counted(std::size_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

}  // namespace quorvel
