#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "tools/batch/cores.h"

namespace quorvel::batch {

unsigned UsableCores() {
  // A set large enough for the machine: the call refuses one too small.
  for (int size = CPU_SETSIZE; size <= (1 << 20); size *= 2) {
    cpu_set_t* set = CPU_ALLOC(size);
    if (set == nullptr) break;
    const std::size_t bytes = CPU_ALLOC_SIZE(size);
    CPU_ZERO_S(bytes, set);
    const bool read = ::sched_getaffinity(0, bytes, set) == 0;
    const int count = read ? CPU_COUNT_S(bytes, set) : 0;
    const bool tooSmall = !read && errno == EINVAL;
    CPU_FREE(set);
    if (read) return static_cast<unsigned>(std::max(1, count));
    if (!tooSmall) break;
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace quorvel::batch
