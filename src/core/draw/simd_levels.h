#pragma once

// Which drawing forms this compiler builds, for the files of the forms and
// the table selection only. The SSE2 form needs SSE2 in the base instruction
// set (every x86-64 compiler has it). The AVX2 form also needs the GNU
// `target` attribute (AVX2 in its own functions only, nothing shared) and
// __builtin_cpu_supports (to run it only where the processor has AVX2). The
// NEON form needs AArch64, where NEON is part of the base instruction set,
// in little-endian order (its stores write the lanes as the portable form's
// memcpy would). POINTILLO_PORTABLE_ONLY builds the portable form alone.

#if defined(POINTILLO_PORTABLE_ONLY)
#define POINTILLO_DRAW_SSE2 0
#elif defined(__SSE2__) || (defined(_M_X64) && !defined(_M_ARM64EC))
#define POINTILLO_DRAW_SSE2 1
#else
#define POINTILLO_DRAW_SSE2 0
#endif

#if POINTILLO_DRAW_SSE2 && defined(__GNUC__) && defined(__x86_64__)
#define POINTILLO_DRAW_AVX2 1
#else
#define POINTILLO_DRAW_AVX2 0
#endif

#if !defined(POINTILLO_PORTABLE_ONLY) && defined(__aarch64__) && defined(__ARM_NEON) &&            \
    !defined(__ARM_BIG_ENDIAN)
#define POINTILLO_DRAW_NEON 1
#else
#define POINTILLO_DRAW_NEON 0
#endif
