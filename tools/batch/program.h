#pragma once

#include <iosfwd>
#include <string>

namespace quorvel::batch {

inline constexpr char kProgram[] = "quorvel-batch";

// "quorvel-batch 1.0.0", as --version and the run records name it.
std::string ProgramAndVersion();
// "1.0.0", the project's version.
std::string Version();

// One line of standard error, "quorvel-batch: MESSAGE".
void Complain(std::ostream& err, const std::string& message);

}  // namespace quorvel::batch
