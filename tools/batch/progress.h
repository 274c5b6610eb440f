#pragma once

#include <iosfwd>
#include <string>

namespace quorvel::batch {

// Work done of a total, as one line of a terminal redrawn in place:
// "[####....] 5/24 runs  note". Disabled, it shows nothing.
class ProgressBar {
 public:
  ProgressBar(std::ostream& err, bool enabled, long total, std::string unit)
      : _err(err), _enabled(enabled), _total(total), _unit(std::move(unit)) {}

  void Show(long done, const std::string& note = "");

  // Ends the line, so that what follows starts on a line of its own.
  void Done();

 private:
  static constexpr int kWidth = 40;
  std::ostream& _err;
  bool _enabled;
  long _total;
  std::string _unit;
  std::string _shown;
};

}  // namespace quorvel::batch
