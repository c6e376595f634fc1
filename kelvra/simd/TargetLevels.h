#pragma once

// Building a function for a processor level above the baseline (SSE2 on this
// platform). A level-3 routine carries KELVRA_LEVEL3: the compiler may use
// SSE3 in it and pulls every inline helper it calls into its own body, so
// helpers written for both levels (templates over a load policy, say) take
// the SSE3 forms there. A helper that itself uses an SSE3 instruction carries
// KELVRA_SSE3 and is called only from level-3 routines.

#define KELVRA_SSE3 __attribute__((target("sse3")))
#define KELVRA_LEVEL3 __attribute__((target("sse3"), flatten))

// Level-0 routines stand for processors without a vector unit: their loops
// stay scalar, so the compiler must not turn them into vector code.
#if defined(__clang__)
#define KELVRA_PLAIN
#define KELVRA_SCALAR_LOOP _Pragma("clang loop vectorize(disable) interleave(disable)")
#else
#define KELVRA_PLAIN __attribute__((optimize("no-tree-vectorize")))
#define KELVRA_SCALAR_LOOP
#endif
