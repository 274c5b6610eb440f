/*
 * Works out how many of the given processors' cores stood idle between two readings of the cpuN
 * counters. Each reading becomes a map from processor number to ticks, and the idle share of the
 * ticks between them is summed: 50 of 100 on one processor and 25 of 100 on another give 0.75.
 */
#include <algorithm>
#include <map>
#include <sstream>

#include "tools/batch/cores.h"

namespace quorvel::batch {
namespace {

struct Times {
  unsigned long long idle = 0;
  unsigned long long total = 0;
};

// The cpuN lines: user nice system idle iowait irq softirq steal, then the
// guests, which user and nice hold already.
std::map<int, Times> PerProcessor(const std::string& stat) {
  std::map<int, Times> times;
  std::istringstream lines(stat);
  std::string line;
  while (std::getline(lines, line)) {
    // The line for all processors together has a space after "cpu" and is skipped here.
    if (line.rfind("cpu", 0) != 0 || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
    std::istringstream fields(line.substr(3));
    int cpu = 0;
    fields >> cpu;
    Times t;
    unsigned long long value = 0;
    for (int field = 0; field < 8 && fields >> value; ++field) {
      t.total += value;
      if (field == 3 || field == 4) t.idle += value;
    }
    times[cpu] = t;
  }
  return times;
}

}  // namespace

double IdleCoresBetween(const std::string& before, const std::string& after, const std::vector<int>& cpus) {
  const std::map<int, Times> first = PerProcessor(before);
  const std::map<int, Times> second = PerProcessor(after);
  double idle = 0.0;
  for (const int cpu : cpus) {
    const auto a = first.find(cpu);
    const auto b = second.find(cpu);
    if (a == first.end() || b == second.end()) continue;
    // The counters are unsigned: one that went back would wrap to a huge difference, and equal
    // totals would divide by zero.
    if (b->second.total <= a->second.total || b->second.idle < a->second.idle) continue;
    const double span = static_cast<double>(b->second.total - a->second.total);
    const double rest = static_cast<double>(b->second.idle - a->second.idle);
    idle += std::min(1.0, rest / span);
  }
  return idle;
}

}  // namespace quorvel::batch
