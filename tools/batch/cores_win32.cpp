#include <windows.h>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <thread>

#include "tools/batch/cores.h"

namespace quorvel::batch {
namespace {

unsigned long long Ticks(const FILETIME& time) {
  return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace

// The process's affinity mask, of its processor group.
unsigned UsableCores() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
    return static_cast<unsigned>(std::bitset<64>(static_cast<unsigned long long>(process)).count());
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

// The system's idle share over a short look, of all its processors (Windows
// tells no processor's own), as that many of this process's. The kernel time
// includes the idle time.
unsigned IdleCores() {
  const unsigned usable = UsableCores();
  FILETIME idle0, kernel0, user0, idle1, kernel1, user1;
  if (!::GetSystemTimes(&idle0, &kernel0, &user0)) return usable;
  ::Sleep(50);
  if (!::GetSystemTimes(&idle1, &kernel1, &user1)) return usable;
  const unsigned long long total = (Ticks(kernel1) - Ticks(kernel0)) + (Ticks(user1) - Ticks(user0));
  if (total == 0) return usable;
  const double share = static_cast<double>(Ticks(idle1) - Ticks(idle0)) / static_cast<double>(total);
  const double idle = std::min(1.0, share) * std::max(1u, std::thread::hardware_concurrency());
  return std::clamp(static_cast<unsigned>(std::lround(idle)), 1u, usable);
}

}  // namespace quorvel::batch
