#pragma once

#include <string>
#include <vector>

namespace quorvel {

// The edits that turn one word into the other: insertions, deletions,
// substitutions and swaps of two neighbouring characters, each counted once
// (the optimal string alignment distance).
std::size_t EditDistance(const std::string& a, const std::string& b);

// The words among `known` nearest to `typed`, in their order there, if they
// are near enough to be what was meant: at most two edits, and fewer than half
// the word's length, so that a short word is not taken for another; a letter
// typed in the other case is no edit. Empty when none is.
std::vector<std::string> Nearest(const std::string& typed, const std::vector<std::string>& known);

// "a", "a or b", "a, b or c" for the conjunction "or": the words in their
// order, each between `quote`s.
std::string Listed(const std::vector<std::string>& words, const std::string& conjunction,
                   const std::string& quote = "");

// "1 run", "2 runs": a count with its noun.
std::string Counted(std::size_t count, const std::string& noun);

}  // namespace quorvel
