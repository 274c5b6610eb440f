#pragma once

#include <cstddef>

namespace quorvel::analysis {

// DejaVu Sans (tools/analysis/fonts), built into the program so that the
// PNG figures' text needs no font file wherever the program runs.
extern const unsigned char kDejaVuSans[];
extern const std::size_t kDejaVuSansSize;

}  // namespace quorvel::analysis
