#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "tools/batch/cores.h"

namespace quorvel::batch {
namespace {

// The processors of this process's affinity, by number; empty if unknown.
std::vector<int> AffinityProcessors() {
  // A set large enough for the machine: the call refuses one too small.
  for (int size = CPU_SETSIZE; size <= (1 << 20); size *= 2) {
    cpu_set_t* set = CPU_ALLOC(size);
    if (set == nullptr) break;
    const std::size_t bytes = CPU_ALLOC_SIZE(size);
    CPU_ZERO_S(bytes, set);
    const bool read = ::sched_getaffinity(0, bytes, set) == 0;
    const bool tooSmall = !read && errno == EINVAL;
    std::vector<int> cpus;
    for (int cpu = 0; read && cpu < size; ++cpu) {
      if (CPU_ISSET_S(cpu, bytes, set)) cpus.push_back(cpu);
    }
    CPU_FREE(set);
    if (read) return cpus;
    if (!tooSmall) break;
  }
  return {};
}

std::string ProcStat() {
  std::ifstream file("/proc/stat");
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

unsigned UsableCores() {
  const std::vector<int> cpus = AffinityProcessors();
  if (!cpus.empty()) return static_cast<unsigned>(cpus.size());
  return std::max(1u, std::thread::hardware_concurrency());
}

unsigned IdleCores() {
  const std::vector<int> cpus = AffinityProcessors();
  const unsigned usable = UsableCores();
  const std::string before = ProcStat();
  // The kernel counts the times in ticks of 10 ms: a few of them per processor.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::string after = ProcStat();
  if (cpus.empty() || before.empty() || after.empty()) return usable;
  const double idle = IdleCoresBetween(before, after, cpus);
  return std::clamp(static_cast<unsigned>(std::lround(idle)), 1u, usable);
}

}  // namespace quorvel::batch
