#pragma once

#include <iosfwd>
#include <string>

namespace quorvel::batch {

inline constexpr char kProgram[] = "quorvel-batch";

// "quorvel-batch 1.0.0", as --version and the run records name it.
std::string ProgramAndVersion();
// "1.0.0", the project's version.
std::string Version();
// "quorvel-batch 1.0.0 (commit 1a2b3c4, Release)", as --version tells it: the
// commit and build type are those the build was configured from, the commit
// "unknown" outside a git checkout and marked "-dirty" for a changed one.
std::string VersionLine();

// One line of standard error, "quorvel-batch: MESSAGE".
void Complain(std::ostream& err, const std::string& message);

}  // namespace quorvel::batch
