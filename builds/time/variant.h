#pragma once

// quorvel-time: the nucleation threshold falls with simulated time.
#define QUORVEL_CAPTION "Quorvel 1.0 - function of time, InConc: 0.036, OutConc: 0.34, Dc: 1e-11, Timelimit: 7days"

#ifndef RC_INVOKED
#include "model/threshold.h"
namespace quorvel {
using ProgramThreshold = TimeThreshold;
}
#endif
