#pragma once

// The MPEG-2 block coefficient decoding shared by the plain and the vector
// decoders: DC differential, run-level walk, inverse quantisation and
// mismatch control. The two forms differ only in how they read the coded data
// (the bit reader they pass in) and in their bad-data status.
//
// Damaged data never leads outside `scan`, `dst` or a table: a DC size above
// 32 (an absent DC code reads as 241) and a coefficient index past 63 (an
// absent run-level code reads as run 241, and so does a first non-intra code
// that is end of block) end the decode with the bad-data status.

#include <cstdint>

#include "simd/Primitives.h"
#include "simd/vlc/CodeTables.h"

namespace simd::vlc {

// trunc(x / 32) of a product formed in 32 bits with wrap-around, stored as
// its low 16 bits.
inline std::int16_t Dequantise(std::uint32_t product) {
  return static_cast<std::int16_t>(static_cast<std::int32_t>(product) / 32);
}

inline std::uint32_t IntraProduct(std::int32_t level, std::int32_t quantScale, std::int32_t weight) {
  return 2u * static_cast<std::uint32_t>(level) * static_cast<std::uint32_t>(quantScale) *
         static_cast<std::uint32_t>(weight);
}

inline std::uint32_t NonIntraProduct(std::int32_t level, std::int32_t quantScale, std::int32_t weight) {
  const std::uint32_t sign = level > 0 ? 1u : level < 0 ? 0xFFFFFFFFu : 0u;
  return (2u * static_cast<std::uint32_t>(level) + sign) * static_cast<std::uint32_t>(quantScale) *
         static_cast<std::uint32_t>(weight);
}

// A run and a level from a run-level leaf, or from the 18 bits after an
// escape (6 bits of run, 12 of two's-complement level).
template <typename Reader>
inline void RunLevel(Reader& reader, CodeTable leaf, std::int32_t& run, std::int32_t& level) {
  run = static_cast<std::int32_t>((leaf >> 8) & 0xFF);
  if (run == kRunEscape) {
    const std::uint32_t bits = reader.Read(18);
    run = static_cast<std::int32_t>(bits >> 12);
    level = static_cast<std::int32_t>(bits << 20) >> 20;
  } else {
    level = static_cast<std::int32_t>(leaf) >> 16;
  }
}

inline void MismatchControl(std::uint32_t sum, std::int16_t* dst) {
  if ((sum & 1u) == 0) dst[63] = static_cast<std::int16_t>(dst[63] ^ 1);
}

// The AC coefficients after the first: reads up to end of block. False when
// the index passes 63.
template <typename Reader, typename Product>
inline bool DecodeRest(Reader& reader, const CodeTable* acTable, const std::int32_t* scan,
                       std::int32_t quantScale, const std::int16_t* quantMatrix, std::int32_t defaultWeight,
                       std::int16_t* dst, std::int32_t& index, std::uint32_t& sum, Product product) {
  std::int32_t i = index;
  for (;;) {
    const CodeTable leaf = reader.Lookup(acTable);
    std::int32_t run, level;
    RunLevel(reader, leaf, run, level);
    if (run == kRunEndOfBlock) break;
    i += run + 1;
    if (i > 63) {
      index = i;
      return false;
    }
    const std::int32_t k = scan[i];
    const std::int32_t weight = quantMatrix != nullptr ? quantMatrix[k] : defaultWeight;
    dst[k] = Dequantise(product(level, quantScale, weight));
    sum += static_cast<std::uint32_t>(static_cast<std::int32_t>(dst[k]));
  }
  index = i;
  return true;
}

template <typename Reader>
Status DecodeIntra(const std::uint32_t** bitStream, std::int32_t* bitOffset, const CodeTable* dcTable,
                   const CodeTable* acTable, const std::int32_t* scan, std::int32_t quantScale,
                   const std::int16_t* quantMatrix, std::int16_t* dcPredictor, std::int32_t dcShift,
                   std::int16_t* dst, std::int32_t* lastIndex) {
  if (bitStream == nullptr || bitOffset == nullptr || dcTable == nullptr || acTable == nullptr ||
      scan == nullptr || quantMatrix == nullptr || dcPredictor == nullptr || dst == nullptr ||
      lastIndex == nullptr || *bitStream == nullptr) {
    return kStatusNullPointer;
  }
  Reader reader(*bitStream, *bitOffset);
  Reader::ClearBlock(dst);

  const std::int32_t size = static_cast<std::int32_t>((reader.Lookup(dcTable) >> 8) & 0xFF);
  if (size > 32) return reader.Fail(bitStream, bitOffset);
  std::int64_t differential = 0;
  if (size > 0) {
    const std::int64_t bits = reader.Read(size);
    differential = (bits >> (size - 1)) & 1 ? bits : bits + 1 - (std::int64_t{1} << size);
  }
  const auto predictor = static_cast<std::int16_t>(static_cast<std::uint16_t>(*dcPredictor) +
                                                   static_cast<std::uint16_t>(differential));
  *dcPredictor = predictor;
  dst[0] = static_cast<std::int16_t>(static_cast<std::uint32_t>(std::int32_t{predictor}) << dcShift);
  std::uint32_t sum = static_cast<std::uint32_t>(std::int32_t{dst[0]});

  std::int32_t index = 0;
  if (!DecodeRest(reader, acTable, scan, quantScale, quantMatrix, 0, dst, index, sum, IntraProduct)) {
    return reader.Fail(bitStream, bitOffset);
  }
  *lastIndex = index;
  MismatchControl(sum, dst);
  reader.Store(bitStream, bitOffset);
  return kStatusOk;
}

template <typename Reader>
Status DecodeNonIntra(const std::uint32_t** bitStream, std::int32_t* bitOffset, const CodeTable* firstTable,
                      const CodeTable* acTable, const std::int32_t* scan, std::int32_t quantScale,
                      const std::int16_t* quantMatrix, std::int16_t* dst, std::int32_t* lastIndex) {
  if (bitStream == nullptr || bitOffset == nullptr || firstTable == nullptr || acTable == nullptr ||
      scan == nullptr || dst == nullptr || lastIndex == nullptr || *bitStream == nullptr) {
    return kStatusNullPointer;
  }
  Reader reader(*bitStream, *bitOffset);
  Reader::ClearBlock(dst);

  // The first coefficient: "1s" is run 0, level +-1; anything else comes
  // from the first table.
  std::int32_t run, level;
  if (reader.Peek(1)) {
    run = 0;
    level = reader.Read(2) & 1 ? -1 : 1;
  } else {
    RunLevel(reader, reader.Lookup(firstTable), run, level);
    if (run > 63) return reader.Fail(bitStream, bitOffset);
  }
  std::int32_t index = run;
  const std::int32_t k = scan[index];
  dst[k] = Dequantise(NonIntraProduct(level, quantScale, quantMatrix != nullptr ? quantMatrix[k] : 16));
  std::uint32_t sum = static_cast<std::uint32_t>(std::int32_t{dst[k]});

  if (!DecodeRest(reader, acTable, scan, quantScale, quantMatrix, 16, dst, index, sum, NonIntraProduct)) {
    return reader.Fail(bitStream, bitOffset);
  }
  *lastIndex = index != 0 ? index : 1;
  MismatchControl(sum, dst);
  reader.Store(bitStream, bitOffset);
  return kStatusOk;
}

}  // namespace simd::vlc
