#include <windows.h>

#include <algorithm>
#include <bitset>
#include <thread>

#include "tools/batch/cores.h"

namespace quorvel::batch {

// The process's affinity mask, of its processor group.
unsigned UsableCores() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
    return static_cast<unsigned>(std::bitset<64>(static_cast<unsigned long long>(process)).count());
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace quorvel::batch
