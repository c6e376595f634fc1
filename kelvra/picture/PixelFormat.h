#pragma once

#include <cstdint>

#include "picture/Bitmap.h"

namespace qd::bitmap {

// Pixel-format codes: below 256 a Direct3D 9 format number, otherwise four
// characters with the first in the lowest byte.
namespace fmt {
inline constexpr std::uint32_t R8G8B8 = 20;    // B, G, R
inline constexpr std::uint32_t A8R8G8B8 = 21;  // B, G, R, A
inline constexpr std::uint32_t X8R8G8B8 = 22;  // B, G, R, pad
inline constexpr std::uint32_t R5G6B5 = 23;
inline constexpr std::uint32_t X1R5G5B5 = 24;
inline constexpr std::uint32_t A1R5G5B5 = 25;
inline constexpr std::uint32_t A4R4G4B4 = 26;
inline constexpr std::uint32_t R3G3B2 = 27;
inline constexpr std::uint32_t A8 = 28;
inline constexpr std::uint32_t X4R4G4B4 = 30;
inline constexpr std::uint32_t A2B10G10R10 = 31;
inline constexpr std::uint32_t A8B8G8R8 = 32;  // R, G, B, A
inline constexpr std::uint32_t X8B8G8R8 = 33;  // R, G, B, pad
inline constexpr std::uint32_t A16B16G16R16 = 36;
inline constexpr std::uint32_t P8 = 41;
inline constexpr std::uint32_t L8 = 50;
inline constexpr std::uint32_t A8L8 = 51;
inline constexpr std::uint32_t A4L4 = 52;
inline constexpr std::uint32_t L16 = 81;
inline constexpr std::uint32_t BGR8 = FourCC("BGR8");  // R, G, B
inline constexpr std::uint32_t BGR2 = FourCC("BGR2");  // words R, G, B
inline constexpr std::uint32_t AL16 = FourCC("AL16");
inline constexpr std::uint32_t CMYK = FourCC("CMYK");
inline constexpr std::uint32_t CMYB = FourCC("CMYB");
inline constexpr std::uint32_t YUY2 = FourCC("YUY2");
inline constexpr std::uint32_t U709 = FourCC("U709");
inline constexpr std::uint32_t UYVY = FourCC("uyvy");
inline constexpr std::uint32_t UYV7 = FourCC("uyv7");
inline constexpr std::uint32_t YVYU = FourCC("YVYU");
inline constexpr std::uint32_t PBPR = FourCC("PBPR");
inline constexpr std::uint32_t Y444 = FourCC("Y444");
inline constexpr std::uint32_t Y709 = FourCC("Y709");
inline constexpr std::uint32_t YA14 = FourCC("YA14");
inline constexpr std::uint32_t YA94 = FourCC("YA94");
inline constexpr std::uint32_t YV12 = FourCC("YV12");
inline constexpr std::uint32_t YV16 = FourCC("YV16");
inline constexpr std::uint32_t QD40 = FourCC("QD40");
inline constexpr std::uint32_t QD41 = FourCC("QD41");
inline constexpr std::uint32_t QD42 = FourCC("QD42");
inline constexpr std::uint32_t QD44 = FourCC("QD44");
inline constexpr std::uint32_t QD50 = FourCC("QD50");
inline constexpr std::uint32_t QD51 = FourCC("QD51");
inline constexpr std::uint32_t QD52 = FourCC("QD52");
inline constexpr std::uint32_t QD54 = FourCC("QD54");
}  // namespace fmt

// Bytes one pixel of a packed format takes in a row (0 for codes the row
// converters do not know).
std::uint32_t RowBytesPerPixel(std::uint32_t code);

}  // namespace qd::bitmap
