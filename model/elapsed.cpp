#include "model/elapsed.h"

#include <cmath>
#include <cstdio>

namespace quorvel {

void FormatElapsed(char* buffer, std::size_t size, double time) {
  // Whole seconds in 64 bits: a clock beyond the range of int stays defined.
  if (!(std::fabs(time) < 9.0e18)) {
    std::snprintf(buffer, size, "%g s", time);
    return;
  }
  const long long s = std::llround(time);
  const long long day = s / 86400;
  const long long hour = s / 3600 - 24 * day;
  const long long min = s / 60 - 60 * (s / 3600);
  const long long sec = s - 60 * (s / 60);
  std::snprintf(buffer, size, "%lld D %lld h %lld m %lld s", day, hour, min, sec);
}

}  // namespace quorvel
