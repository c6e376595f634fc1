#pragma once

// The per-level functions behind the dispatch slots. Callers outside the
// subsystem use the entry operations of Primitives.h; the dispatch records and
// the tests use these.

#include <cstdint>

#include "simd/Primitives.h"

namespace simd::variants {

using OneRefOperation = Status (*)(const std::uint8_t*, std::int32_t, const std::int16_t*, std::int32_t,
                                   std::uint8_t*, std::int32_t, HalfPelMode, std::uint32_t);
using TwoRefOperation = Status (*)(const std::uint8_t*, std::int32_t, HalfPelMode, const std::uint8_t*,
                                   std::int32_t, HalfPelMode, const std::int16_t*, std::int32_t,
                                   std::uint8_t*, std::int32_t, std::uint32_t);
using InvDctAFunction = Status (*)(std::int16_t*);
using InvDctBFunction = Status (*)(const std::int16_t*, std::int16_t*, std::int32_t);
using InvDctAddFunction = Status (*)(const std::int16_t*, std::uint8_t*, std::int32_t, std::int16_t,
                                     std::uint32_t, std::uint32_t);
using InvDctAddToFunction = Status (*)(const std::int16_t*, std::uint8_t*, std::int32_t);
using Copy2DFunction = Status (*)(const std::uint8_t*, std::int32_t, std::uint8_t*, std::int32_t,
                                  std::int32_t, std::int32_t);

// The processor class of the given flags: the last flag set among SSE (1),
// SSE2 (2) and SSE3 (3) wins; 0 without any.
std::uint32_t ProcessorClassOf(std::uint8_t sse, std::uint8_t sse2, std::uint8_t sse3);

// Inverse DCTs. The plain arithmetic is level 0. The vector arithmetic serves
// levels 2 and 3 and sends blocks outside its safe range to the plain one.
Status InvDct8x8APlain(std::int16_t* block);
Status InvDct8x8BPlain(const std::int16_t* block, std::int16_t* dst, std::int32_t dstStep);
Status InvDct8x8AddPlain(const std::int16_t* block, std::uint8_t* dst, std::int32_t dstStep,
                         std::int16_t levelShift, std::uint32_t clipLow, std::uint32_t clipHigh);
Status InvDct8x8AVector(std::int16_t* block);
Status InvDct8x8BVector(const std::int16_t* block, std::int16_t* dst, std::int32_t dstStep);
Status InvDct8x8AddVector(const std::int16_t* block, std::uint8_t* dst, std::int32_t dstStep,
                          std::int16_t levelShift, std::uint32_t clipLow, std::uint32_t clipHigh);
// The builds of the vector arithmetic behind the two full transforms: SSE2,
// AVX2 (two rows a step in the horizontal pass) and AVX-512 (four rows a
// step), which the Vector functions take where the processor has them, the
// widest first. All give the same values.
Status InvDct8x8BSse2(const std::int16_t* block, std::int16_t* dst, std::int32_t dstStep);
Status InvDct8x8BAvx2(const std::int16_t* block, std::int16_t* dst, std::int32_t dstStep);
Status InvDct8x8AddSse2(const std::int16_t* block, std::uint8_t* dst, std::int32_t dstStep,
                        std::int16_t levelShift, std::uint32_t clipLow, std::uint32_t clipHigh);
Status InvDct8x8AddAvx2(const std::int16_t* block, std::uint8_t* dst, std::int32_t dstStep,
                        std::int16_t levelShift, std::uint32_t clipLow, std::uint32_t clipHigh);
Status InvDct8x8BAvx512(const std::int16_t* block, std::int16_t* dst, std::int32_t dstStep);
Status InvDct8x8AddAvx512(const std::int16_t* block, std::uint8_t* dst, std::int32_t dstStep,
                          std::int16_t levelShift, std::uint32_t clipLow, std::uint32_t clipHigh);
// The inverse DCT added to bytes (InvDct8x8AddToTarget), in the plain
// arithmetic and in the builds of the vector one.
Status InvDct8x8AddToPlain(const std::int16_t* block, std::uint8_t* dst, std::int32_t dstStep);
// The plain entries with the plain arithmetic eight lanes at a time, the
// same values to the bit (only where the processor has AVX2). The AVX2 and
// AVX-512 builds send the blocks outside their safe range to them.
Status InvDct8x8BPlainAvx2(const std::int16_t* block, std::int16_t* dst, std::int32_t dstStep);
Status InvDct8x8AddPlainAvx2(const std::int16_t* block, std::uint8_t* dst, std::int32_t dstStep,
                             std::int16_t levelShift, std::uint32_t clipLow, std::uint32_t clipHigh);
Status InvDct8x8AddToPlainAvx2(const std::int16_t* block, std::uint8_t* dst, std::int32_t dstStep);
Status InvDct8x8AddToSse2(const std::int16_t* block, std::uint8_t* dst, std::int32_t dstStep);
Status InvDct8x8AddToAvx2(const std::int16_t* block, std::uint8_t* dst, std::int32_t dstStep);
Status InvDct8x8AddToAvx512(const std::int16_t* block, std::uint8_t* dst, std::int32_t dstStep);
bool InvDctVectorHasAvx2();
bool InvDctVectorHasAvx512();

// The vector arithmetic as it stands, with no routing: the 64 results of the
// full transform as signed 16-bit values (before any level shift or clip).
void InvDctVectorArithmetic(const std::int16_t* block, std::int16_t* out);
// Whether a block lies inside the range in which the vector arithmetic cannot
// saturate.
bool InvDctVectorSafe(const std::int16_t* block);

Status Copy2DPlain(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst, std::int32_t dstStep,
                   std::int32_t width, std::int32_t height);
Status Copy2DVector(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst, std::int32_t dstStep,
                    std::int32_t width, std::int32_t height);

// Forward DCTs (slots 0 and 1): the plain arithmetic (level 0) and the vector
// arithmetic (levels 2 and 3), which rounds differently.
Status FwdDct248Plain(std::int16_t* block);
Status FwdDct248Vector(std::int16_t* block);
Status FwdDct8x8Plain(const std::int16_t* src, std::int16_t* dst);
Status FwdDct8x8Sse2(const std::int16_t* src, std::int16_t* dst);
Status FwdDct8x8Sse3(const std::int16_t* src, std::int16_t* dst);

// Zero count and scaled multiplication (slots 2 and 3), and the 16-bit zero
// fill of each level (-8 for null, -6 when len < 1). Every form gives the
// same results.
Status CountZeros64Plain(const std::int16_t* block, std::uint32_t* zeroCount);
Status CountZeros64Sse2(const std::int16_t* block, std::uint32_t* zeroCount);
Status CountZeros64Sse3(const std::int16_t* block, std::uint32_t* zeroCount);
Status MulScaled16Plain(const std::int16_t* src, std::int16_t* srcDst, std::int32_t len,
                        std::int32_t scaleFactor);
Status MulScaled16Sse2(const std::int16_t* src, std::int16_t* srcDst, std::int32_t len,
                       std::int32_t scaleFactor);
Status Zero16Plain(std::int16_t* dst, std::int32_t len);
Status Zero16Vector(std::int16_t* dst, std::int32_t len);

// Code tables (slots 6 to 8): the level-3 builders take their memory with
// prefetching; one release serves every level.
Status BuildValueTablePlain(const std::int32_t* spec, CodeTable** table);
Status BuildValueTablePrefetch(const std::int32_t* spec, CodeTable** table);
Status BuildRunLevelTablePlain(const std::int32_t* spec, CodeTable** table);
Status BuildRunLevelTablePrefetch(const std::int32_t* spec, CodeTable** table);
Status FreeCodeTable(CodeTable* table);

// MPEG-2 block decoding (slots 9 and 10): plain (level 0) and vector (levels
// 2 and 3). Both store the same blocks; they differ in the bad-data status
// (-74, -191) and in where a failure leaves the position.
Status DecodeIntraBlockPlain(const std::uint32_t** bitStream, std::int32_t* bitOffset,
                             const CodeTable* dcTable, const CodeTable* acTable, const std::int32_t* scan,
                             std::int32_t quantScale, const std::int16_t* quantMatrix,
                             std::int16_t* dcPredictor, std::int32_t dcShift, std::int16_t* dst,
                             std::int32_t* lastIndex);
Status DecodeIntraBlockVector(const std::uint32_t** bitStream, std::int32_t* bitOffset,
                              const CodeTable* dcTable, const CodeTable* acTable, const std::int32_t* scan,
                              std::int32_t quantScale, const std::int16_t* quantMatrix,
                              std::int16_t* dcPredictor, std::int32_t dcShift, std::int16_t* dst,
                              std::int32_t* lastIndex);
Status DecodeNonIntraBlockPlain(const std::uint32_t** bitStream, std::int32_t* bitOffset,
                                const CodeTable* firstTable, const CodeTable* acTable,
                                const std::int32_t* scan, std::int32_t quantScale,
                                const std::int16_t* quantMatrix, std::int16_t* dst, std::int32_t* lastIndex);
Status DecodeNonIntraBlockVector(const std::uint32_t** bitStream, std::int32_t* bitOffset,
                                 const CodeTable* firstTable, const CodeTable* acTable,
                                 const std::int32_t* scan, std::int32_t quantScale,
                                 const std::int16_t* quantMatrix, std::int16_t* dst, std::int32_t* lastIndex);

void* ZeroBytesPlain(void* dst, std::int32_t len);
void* ZeroBytesVector(void* dst, std::int32_t len);

}  // namespace simd::variants
