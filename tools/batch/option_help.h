#pragma once

#include <string>

namespace quorvel::batch {

inline constexpr char kVersionHelp[] = "print the version, the commit and the build type, and exit";

inline constexpr char kModelHelp[] =
    "read the model's constants from this JSON file, each key optional, or from a run's record (run.json, a "
    "--laws file) that holds them under \"model\"; the options given beside it override its keys";

// What a refinement costs, measured on the built-in 7-day run.
inline constexpr char kRefineCost[] =
    "the work grows as R³, 8, 64 and 512 times that of R = 1 (about 1 s for a built-in 7-day run)";

// How the log's bands are found and what the laws are, for every command
// that fits them.
extern const char kBandRule[];
// The files of --snapshots.
extern const char kSnapshotFormat[];

// The descriptions of the start parameters, with the built-in run's values.
std::string InConcHelp();
std::string OutConcHelp();
std::string DcHelp();
// `whose`: "the run", "every run".
std::string TimelimitHelp(const char* whose);
std::string SnapshotEveryHelp();
std::string RefineHelp();
std::string ThreadsHelp();
std::string KernelHelp();

// What each command's help says after its options.
std::string RunFooter();
std::string AnalyseFooter();
std::string SweepFooter();

}  // namespace quorvel::batch
