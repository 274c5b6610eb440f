/*
 * Builds each longer version text from the shorter one, and prefixes complaints with the program's
 * name.
 */
#include "tools/batch/program.h"

#include <ostream>

namespace quorvel::batch {

std::string ProgramAndVersion() { return std::string(kProgram) + " " + Version(); }

std::string Version() { return QUORVEL_VERSION; }

std::string VersionLine() {
  return ProgramAndVersion() + " (commit " + QUORVEL_COMMIT + ", " + QUORVEL_BUILD_TYPE + ")";
}

// Ends the line itself, so message should come without a newline.
void Complain(std::ostream& err, const std::string& message) { err << kProgram << ": " << message << "\n"; }

}  // namespace quorvel::batch
