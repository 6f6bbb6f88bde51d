// DEC_INLINE: a function the decoders' hot loop needs inlined whatever the
// compiler's size heuristics say (the decode state then stays in registers).
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define DEC_INLINE inline __attribute__((always_inline))
#else
#define DEC_INLINE inline
#endif
