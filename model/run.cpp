/*
 * Maps the threshold variants to their text names and back, so both spellings must agree.
 */
#include "model/run.h"

#include <string>

namespace quorvel {

const char* VariantName(Variant variant) { return variant == Variant::Classic ? "classic" : "time"; }

Result<Variant> ParseVariant(std::string_view name) {
  // Matching is exact, case included: "Time" fails.
  if (name == "time") return Variant::Time;
  if (name == "classic") return Variant::Classic;
  return Fail("expected 'time' or 'classic', got '" + std::string(name) + "'");
}

}  // namespace quorvel
