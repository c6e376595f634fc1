#pragma once

#include <cstdint>

#include "picture/PixelFormat.h"

namespace qd::bitmap {

// Converts `count` pixels of one row. Converters that widen pixels need
// separate rows unless noted; those that narrow or keep the size work forward
// and accept the same row for both.
using RowConverter = void (*)(void* dst, const void* src, std::uint32_t count);

// The three rows of a planar picture row: luma, U, V.
struct PlanarRow {
  const std::uint8_t* y;
  const std::uint8_t* u;
  const std::uint8_t* v;
};

// Writes a packed 4:2:2 row from a planar row; never past 2 x count bytes.
using RowInterleaver = void (*)(void* dst, const PlanarRow* src, std::uint32_t count);

// What kind of step a converter is (the flags output).
enum RowConverterFlags : std::uint32_t {
  kRowCopy = 1,           // nothing to convert
  kRowNarrowing = 2,      // rows can be converted where they lie
  kRowWidening = 3,       // the result needs a larger buffer
  kRowPlanarSource = 128  // the source must be interleaved first
};

// The converter from `src` to `dst`, or null. `flags` and `interleaver` are
// optional; a planar source yields a converter only when `interleaver` is
// given (it receives the interleaver to the packed intermediate).
RowConverter GetRowConverter(std::uint32_t dst, std::uint32_t src, std::uint32_t* flags = nullptr,
                             RowInterleaver* interleaver = nullptr);

// The packed 4:2:2 code ("YUY2" or "U709") a planar code's rows are
// interleaved into; any other code is returned as it is.
std::uint32_t PackedIntermediate(std::uint32_t code);

// Converters the video analysis calls directly.
namespace rows {
void Yuy2ToX8R8G8B8(void* dst, const void* src, std::uint32_t count);    // Rec. 601, with the block path
void U709ToX8R8G8B8(void* dst, const void* src, std::uint32_t count);    // Rec. 709
void UyvyToX8R8G8B8(void* dst, const void* src, std::uint32_t count);    // Rec. 601
void SwapBytePairs(void* dst, const void* src, std::uint32_t count);     // uyvy <-> YUY2, in place allowed
void SwapRedBlue24(void* dst, const void* src, std::uint32_t count);     // 20 <-> BGR8, in place allowed
void R8G8B8ToYuy2(void* dst, const void* src, std::uint32_t count);      // in place allowed
void R8G8B8ToX8R8G8B8(void* dst, const void* src, std::uint32_t count);  // separate rows
void X8R8G8B8ToYuy2(void* dst, const void* src, std::uint32_t count);    // Rec. 601, in place allowed
void L8ToYuy2(void* dst, const void* src, std::uint32_t count);          // backward, in place allowed
void L8ToX8R8G8B8(void* dst, const void* src, std::uint32_t count);      // backward, in place allowed
}  // namespace rows

}  // namespace qd::bitmap
