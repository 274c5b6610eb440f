#pragma once

#include <iosfwd>

#include "tools/batch/options.h"

namespace quorvel::batch {

// `analyse`: reads the log, prints its bands and laws and writes the result
// files. Returns the exit code: 0, kLogFailed when a file could not be
// written, kBadInput for a log that cannot be read, is malformed or empty,
// or kInterrupted, the result files not yet complete left unwritten.
int AnalyseLog(const AnalyseOptions& options, std::ostream& out, std::ostream& err);

// `sweep`: runs the grid with a progress bar on a terminal. Returns 0,
// kLogFailed, kBadInput for a folder of another grid's runs or a model file
// that is one of the sweep's own files, or kInterrupted.
int RunSweep(const SweepCommand& command, std::ostream& out, std::ostream& err);

// `sweep --emit-slurm FILE`: writes FILE, a job script of a Slurm array of
// one task per run, and prints the two commands that submit it and the
// summary as a job after it; runs nothing. Returns 0, kBadInput for a FILE
// that is one of the sweep's own or the model file, or kLogFailed when it
// cannot be written.
int EmitSlurm(const SweepCommand& command, std::ostream& out, std::ostream& err);

}  // namespace quorvel::batch
