#pragma once

namespace quorvel::test {

// The web build's tests run under node, whose files emscripten reaches
// through an emulation that neither locks a file against a second opener nor
// enforces a file size limit. (The page itself writes its log into memory,
// one run at a time.)
#ifdef __EMSCRIPTEN__
inline constexpr bool kEmulatedFiles = true;
#else
inline constexpr bool kEmulatedFiles = false;
#endif

}  // namespace quorvel::test
