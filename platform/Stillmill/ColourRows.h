#pragma once

#include <cstdint>

// Row routines of the image renderer's own conversions between pictures of
// one size: studio-range YUV (Rec. 601 or 709) and full-range BGRA, in
// 16-bit fixed point, each result within half a level (plus the rounding of
// the factors) of the exact value.
namespace stillmill {

enum class Matrix { kRec601, kRec709 };

// A row of 4:4:4:4 samples in the order of the arrays.
struct YuvaRow {
  std::uint8_t* y;
  std::uint8_t* u;
  std::uint8_t* v;
  std::uint8_t* a;
};

// Packed 4:2:2 (`uFirst`: U Y0 V Y1, else Y0 U Y1 V) to BGRA; both pixels
// of a pair take its chroma. `alpha` is the fourth byte written.
void Packed422ToBgra(const std::uint8_t* from, bool uFirst, std::uint8_t* to, std::int32_t width, Matrix m,
                     std::uint8_t alpha);

// Every other converter goes through 4:4:4:4 rows.
void YuvaToBgra(const YuvaRow& from, std::uint8_t* to, std::int32_t width, Matrix m, bool opaque);
void BgraToYuva(const std::uint8_t* from, const YuvaRow& to, std::int32_t width, Matrix m);

}  // namespace stillmill
