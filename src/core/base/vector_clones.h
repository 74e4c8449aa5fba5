#pragma once
// Loops that see every event are built twice on x86-64 with GCC: for
// processors of the x86-64-v3 level (AVX2, FMA) and for any x86-64, the
// copy chosen once at start from what the processor supports. The level is
// chosen by feature; a clone for "arch=<processor name>" would run only on
// that very processor family (an AMD processor never took a "haswell" one).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VORTALIS_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define VORTALIS_VECTOR_CLONES
#endif
