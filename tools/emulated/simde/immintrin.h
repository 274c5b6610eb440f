#pragma once

// The x86 vector intrinsics for a kernel compiled without its instruction
// set: the compiler's own declarations first, then SIMDe's portable
// definitions under the same names, which compute each lane in plain C++.
// SIMDe 0.7.4 lacks the masked comparison; it is the comparison's mask
// with the lanes outside k cleared. A system header, as the compiler's own
// is, so that SIMDe's code is held to the same warnings as that one.
#pragma GCC system_header

#include_next <immintrin.h>

#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/avx512.h>

// The compiler's header may have made it a macro of its own built-in (GCC
// without optimisation), which needs the real instruction set.
#undef _mm512_mask_cmp_pd_mask
#define _mm512_mask_cmp_pd_mask(k, a, b, predicate) static_cast<__mmask8>((k)&_mm512_cmp_pd_mask((a), (b), (predicate)))
