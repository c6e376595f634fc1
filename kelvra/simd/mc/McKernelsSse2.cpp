// Vector kernels built for SSE2 (levels 2 and 3 share the 8-byte ones).

#include "simd/mc/McKernelEntries.h"
#include "simd/mc/McVectorEngine.h"

namespace simd::mc {

// The numbers are the vector width in bytes, the block width and the distance in bytes to the
// horizontal neighbour.
const OneRefEntries kOneRef16Sse2 = VectorTables<LoadUnalignedSse2, 16, 16, 1>::kOneRef;
const OneRefEntries kOneRef16PairsSse2 = VectorTables<LoadUnalignedSse2, 16, 16, 2>::kOneRef;
const TwoRefEntries kTwoRef16Sse2 = VectorTables<LoadUnalignedSse2, 16, 16, 1>::kTwoRef;
const TwoRefEntries kTwoRef16PairsSse2 = VectorTables<LoadUnalignedSse2, 16, 16, 2>::kTwoRef;

// With 8-byte vectors LoadRef uses _mm_loadl_epi64 and never calls the load policy, so an SSE3
// copy would gain nothing.
const OneRefEntries kOneRef8 = VectorTables<LoadUnalignedSse2, 8, 8, 1>::kOneRef;
const TwoRefEntries kTwoRef8 = VectorTables<LoadUnalignedSse2, 8, 8, 1>::kTwoRef;
// Width 16 over 8-byte vectors walks the full block height twice, at columns 0 and 8.
const OneRefEntries kOneRef16Halves = VectorTables<LoadUnalignedSse2, 8, 16, 1>::kOneRef;
const OneRefEntries kOneRef16HalvesPairs = VectorTables<LoadUnalignedSse2, 8, 16, 2>::kOneRef;
const TwoRefEntries kTwoRef16Halves = VectorTables<LoadUnalignedSse2, 8, 16, 1>::kTwoRef;
const TwoRefEntries kTwoRef16HalvesPairs = VectorTables<LoadUnalignedSse2, 8, 16, 2>::kTwoRef;

}  // namespace simd::mc
