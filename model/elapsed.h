#pragma once

#include <cstddef>

namespace quorvel {

// Simulated time as the front ends show it, "%d D %d h %d m %d s", from the
// time rounded to whole seconds (halves away from zero).
void FormatElapsed(char* buffer, std::size_t size, double time);

}  // namespace quorvel
