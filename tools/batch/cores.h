#pragma once

#include <string>
#include <vector>

namespace quorvel::batch {

// The processors this process may run on, at least 1: those of its affinity
// (taskset, a scheduler's allocation, a container's CPU set), not every one
// of the machine.
unsigned UsableCores();

// Of those, the ones idle now, at least 1: their idle time over a short look
// (some tens of milliseconds), summed, to the nearest core. A thread more than
// there are idle cores takes a core from another process and waits for it.
unsigned IdleCores();

// Linux's part of IdleCores: the idle cores among `cpus` between two readings
// of /proc/stat, each cpuN line's idle and iowait time over all of its time.
// A processor missing from either reading counts as busy.
double IdleCoresBetween(const std::string& before, const std::string& after, const std::vector<int>& cpus);

}  // namespace quorvel::batch
