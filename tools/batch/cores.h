#pragma once

namespace quorvel::batch {

// The processors this process may run on, at least 1: those of its affinity
// (taskset, a scheduler's allocation, a container's CPU set), not every one
// of the machine.
unsigned UsableCores();

}  // namespace quorvel::batch
