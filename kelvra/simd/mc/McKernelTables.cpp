// The public vector kernel tables.

#include "simd/Primitives.h"
#include "simd/mc/McKernelEntries.h"

namespace simd {

// Element 0 is the SSE2 build and element 1 the SSE3 one, the order OneRefTable and TwoRefTable
// rely on when they index with Level == 3 ? 1 : 0. Only array addresses are taken, so constinit
// holds and the tables are set before dynamic initialisation starts.
constinit const McKernelTable McKernels16[2] = {{mc::kOneRef16Sse2.data(), 8}, {mc::kOneRef16Sse3.data(), 8}};
// 32 entries cover four forward codes, four backward codes and two roundings; the count must match
// TwoRefEntries.
constinit const McKernelTable McBiKernels16[2] = {{mc::kTwoRef16Sse2.data(), 32},
                                                  {mc::kTwoRef16Sse3.data(), 32}};
constinit const McKernelTable McKernels8{mc::kOneRef8.data(), 8};
constinit const McKernelTable McBiKernels8{mc::kTwoRef8.data(), 32};
constinit const McKernelTable McKernels16Interleaved[2] = {{mc::kOneRef16PairsSse2.data(), 8},
                                                           {mc::kOneRef16PairsSse3.data(), 8}};
constinit const McKernelTable McBiKernels16Interleaved[2] = {{mc::kTwoRef16PairsSse2.data(), 32},
                                                             {mc::kTwoRef16PairsSse3.data(), 32}};
constinit const McKernelTable McOneRef16Vec{mc::kOneRef16Halves.data(), 8};
constinit const McKernelTable McOneRef16VecPairs{mc::kOneRef16HalvesPairs.data(), 8};
constinit const McKernelTable McTwoRef16Vec{mc::kTwoRef16Halves.data(), 32};
constinit const McKernelTable McTwoRef16VecPairs{mc::kTwoRef16HalvesPairs.data(), 32};

}  // namespace simd
