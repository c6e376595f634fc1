#pragma once

#include <cstdint>

#include "Stillmill/ImageRenderer.h"

// Draws a source picture through a 2-D motion onto a destination: each
// destination pixel takes the source point the inverse of the motion maps it
// to (bilinear below quality 3, bicubic from 3; outside the source, or the
// region of it handed in, is transparent) laid with straight alpha over what
// the destination holds.
//
// The motion, in square units (horizontal distances times the pixel aspect
// numerator / denominator): the source's anchor (anchorX x width, anchorY x
// height) lands on the destination's position (positionX x width,
// positionY x height), scaled by scaleX, scaleY about it and turned by
// `rotation` degrees clockwise. `opacity` (0 to 1) multiplies the source's
// alpha. With `hasLower` 0 the destination counts as empty: covered pixels
// take the source's colour and alpha, the rest stay as they are.
// `passMode` 0 draws every line, 1 the lines of the field that comes first
// in time (`destinationFieldType` 2, lower first: the odd lines; otherwise
// the even ones), 2 the other field. `filterAmount` and `mode` are taken and
// not used.
//
// Formats: IR_PixelFormat_BGRA_8u and IR_PixelFormat_VUYA_601 / _709 (one
// format for both pictures). 0 also when nothing is drawn (a picture of zero
// width or height, a region without area, a scale of 0, geometry that is not
// finite); IR_ErrBadArgument (null pictures, negative sizes, opacity not in
// 0 to 1, a pixel aspect without a positive numerator and denominator),
// IR_ErrUnsupported (other or two formats).
struct IR_Rect {
  std::int32_t left, top, right, bottom;
};
std::int32_t IR_Motion(const void* source, std::int32_t sourceRowBytes, std::int32_t sourceWidth,
                       std::int32_t sourceHeight, std::uint32_t sourceFormat, std::uint32_t sourceFieldType,
                       const IR_Rect* sourceRegion, void* destination, std::int32_t destinationRowBytes,
                       std::int32_t destinationWidth, std::int32_t destinationHeight,
                       std::uint32_t destinationFormat, std::uint32_t destinationFieldType,
                       std::int32_t aspectNumerator, std::int32_t aspectDenominator, float anchorX,
                       float anchorY, float positionX, float positionY, float scaleX, float scaleY,
                       double rotation, float opacity, std::int32_t hasLower, double filterAmount,
                       std::int32_t mode, std::int32_t passMode, std::int32_t quality);

// Blend modes of IR_MotionWithBlendMode, on BGRA_8u only (each colour
// channel, c the source and b the destination, 0 to 1; the result is then
// laid over as in normal mode).
inline constexpr std::uint32_t IR_Blend_Darken = 2;      // min(c, b)
inline constexpr std::uint32_t IR_Blend_Lighten = 3;     // max(c, b)
inline constexpr std::uint32_t IR_Blend_Difference = 4;  // |c - b|
inline constexpr std::uint32_t IR_Blend_Multiply = 5;    // c x b
inline constexpr std::uint32_t IR_Blend_Screen = 6;      // 1 - (1 - c)(1 - b)
inline constexpr std::uint32_t IR_Blend_Normal = 18;     // c

// IR_Motion onto a lower picture with a blend mode, `opacity` being the
// blend's opacity. Other modes, or a mode other than normal on VUYA, are
// IR_ErrUnsupported.
std::int32_t IR_MotionWithBlendMode(
    const void* source, std::int32_t sourceRowBytes, std::int32_t sourceWidth, std::int32_t sourceHeight,
    std::uint32_t sourceFormat, std::uint32_t sourceFieldType, const IR_Rect* sourceRegion, void* destination,
    std::int32_t destinationRowBytes, std::int32_t destinationWidth, std::int32_t destinationHeight,
    std::uint32_t destinationFormat, std::uint32_t destinationFieldType, std::int32_t aspectNumerator,
    std::int32_t aspectDenominator, float anchorX, float anchorY, float positionX, float positionY,
    float scaleX, float scaleY, double rotation, float opacity, double filterAmount, std::int32_t mode,
    std::int32_t passMode, std::uint32_t blendMode, std::int32_t quality);

namespace stillmill {

// The kernels of the 8-bit bilinear path at full opacity: one pixel at a
// time in SSE2, or eight at a time in AVX2, byte for byte the same. The
// processor's best is chosen at start-up; tests and benchmarks may pick one
// (false, and nothing changed, for one the processor lacks).
enum class MotionKernel { kSse2, kAvx2 };
MotionKernel CurrentMotionKernel();
bool UseMotionKernel(MotionKernel kernel);

}  // namespace stillmill
