#pragma once

// quorvel-classic: the classic Liesegang model, a constant threshold.
#define QUORVEL_CAPTION "Quorvel 1.0 - Classic Liesegang, InConc: 0.036, OutConc: 0.34, Dc: 1e-11, Timelimit: 7days"

#ifndef RC_INVOKED
#include "model/threshold.h"
namespace quorvel {
using ProgramThreshold = ClassicThreshold;
}
#endif
