#pragma once

#include <cstdint>

#include "Stillmill/ImageRenderer.h"

// The 4:4:4:4 pictures of every depth (8-bit, 16-bit, float; straight or
// premultiplied alpha; gamma-coded or linear RGB; Rec. 601 or 709 YUV) as the
// renderer's float routines read and write them: one pixel at a time as
// straight colour in the picture's own space, plus alpha, each 0 to 1.
namespace stillmill {

enum class Space { kRgb, kLinearRgb, kYuv601, kYuv709 };
enum class Depth { k8u, k16u, k32f };

struct DeepFormat {
  Depth depth = Depth::k8u;
  Space space = Space::kRgb;
  bool premultiplied = false;
  std::int32_t BytesPerPixel() const { return depth == Depth::k8u ? 4 : depth == Depth::k16u ? 8 : 16; }
  bool IsRgb() const { return space == Space::kRgb || space == Space::kLinearRgb; }
};

// The 4:4:4:4 codes: the four 8-bit ones (BGRA, VUYA 601 and 709) and the
// deep ones of ImageRenderer.h. False for every other code.
bool DescribeDeepFormat(std::uint32_t code, DeepFormat* format);
// True for the deep codes alone (what the 8-bit routines do not take).
bool IsDeepFormat(std::uint32_t code);

// A pixel as straight colour in the format's space, in memory order (B, G, R
// or V, U, Y; YUV as Y 0 to 1 and U, V about 0), and alpha.
struct Sample {
  float c[3];
  float a;
};
Sample LoadPixel(const DeepFormat& format, const std::uint8_t* pixel);
// Writes `s` (straight, in the format's space); integer depths round to the
// nearest level and hold to their range.
void StorePixel(const DeepFormat& format, const Sample& s, std::uint8_t* pixel);
// `s`'s colour taken from space `from` into space `to` (through gamma-coded
// RGB; linear light is the sRGB curve's).
void ConvertSpace(Space from, Space to, Sample& s);

// IR_ScaleConvert between 4:4:4:4 pictures of which at least one is deep:
// per pixel when the sizes agree, else resampled in premultiplied float with
// a triangle filter as wide as a source pixel or the destination's step,
// whichever is wider (bilinear when growing, an area-like mean when
// shrinking). `sourceField` as IR_ScaleConvert's.
std::int32_t DeepScaleConvert(const std::uint8_t* source, std::int32_t sourceRowBytes,
                              std::int32_t sourceWidth, std::int32_t sourceHeight,
                              const DeepFormat& sourceFormat, std::int32_t sourceField,
                              std::uint8_t* destination, std::int32_t destinationRowBytes,
                              std::int32_t destinationWidth, std::int32_t destinationHeight,
                              const DeepFormat& destinationFormat);

}  // namespace stillmill
