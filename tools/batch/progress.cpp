/*
 * Redraws one terminal line in place and skips a redraw whose text is unchanged.
 */
#include "tools/batch/progress.h"

#include <algorithm>
#include <ostream>

namespace quorvel::batch {

void ProgressBar::Show(long done, const std::string& note) {
  if (!_enabled) return;
  // 5 of 24 fills 40 * 5 / 24 = 8 places; capping done at the total keeps kWidth - filled from
  // going negative.
  const int filled = _total > 0 ? static_cast<int>(kWidth * std::min(done, _total) / _total) : kWidth;
  const std::string text = "[" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "] " +
                           std::to_string(done) + "/" + std::to_string(_total) + " " + _unit +
                           (note.empty() ? "" : "  " + note);
  if (text == _shown) return;
  // The trailing spaces wipe the end of a previous text up to three characters longer.
  _err << '\r' << text << "   " << std::flush;
  _shown = text;
}

void ProgressBar::Done() {
  if (_enabled && !_shown.empty()) _err << '\n' << std::flush;
  _shown.clear();
}

}  // namespace quorvel::batch
