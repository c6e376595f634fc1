#pragma once

#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

#include "yulmediatypes/PixelAspectRatio.h"
#include "yulmediatypes/RenderQuality.h"

namespace yulmediatypes {

// A pixel format of the media layer: a four-character code (first character
// in the lowest byte) and a word of properties.
struct PixelFormat {
  std::uint32_t fourCC = 0;
  std::uint32_t properties = 0;
  friend constexpr bool operator==(const PixelFormat&, const PixelFormat&) = default;
};
// Hashed into frame keys byte for byte: no padding, every byte a field.
static_assert(sizeof(PixelFormat) == 8 && std::has_unique_object_representations_v<PixelFormat>);

// The properties word, bit by bit. Callers test bit 0, the sample field, bit
// 4, the alpha field, the layout bits and the packing class; the rest are
// ours.
// No alpha channel: the format is never premultiplied or unpremultiplied.
inline constexpr std::uint32_t kPixelFormatProperty_NoAlpha = 0x1;
// The sample type, bits 1 to 3.
inline constexpr std::uint32_t kPixelFormatProperty_SampleMask = 0xE;
inline constexpr std::uint32_t kPixelFormatProperty_Sample8u = 0 << 1;
inline constexpr std::uint32_t kPixelFormatProperty_Sample16u = 2 << 1;
inline constexpr std::uint32_t kPixelFormatProperty_Sample32f = 5 << 1;
inline constexpr std::uint32_t kPixelFormatProperty_Float = 0x10;
// The alpha field, bits 6 to 8: straight or premultiplied alpha.
inline constexpr std::uint32_t kPixelFormatProperty_AlphaMask = 0x1C0;
inline constexpr std::uint32_t kPixelFormatProperty_AlphaStraight = 0x40;
inline constexpr std::uint32_t kPixelFormatProperty_AlphaPremultiplied = 0x80;
// Layout, bits 9 and 10: chroma shared by two pixels across (both bits) or by
// a 2 x 2 block (bit 9 alone); clear for one full pixel per sample group.
inline constexpr std::uint32_t kPixelFormatProperty_LayoutMask = 0x600;
inline constexpr std::uint32_t kPixelFormatProperty_Layout422 = 0x600;
inline constexpr std::uint32_t kPixelFormatProperty_Layout420 = 0x200;
// Rec. 709 colour (Rec. 601 when clear); only YUV formats set it.
inline constexpr std::uint32_t kPixelFormatProperty_Rec709 = 0x800;
// Samples in linear light.
inline constexpr std::uint32_t kPixelFormatProperty_Linear = 0x1000;
// Packing class, bits 13 to 16: 0 for rows of whole pixels; any other class
// cannot be reached line by line.
inline constexpr std::uint32_t kPixelFormatProperty_PackingMask = 0x1E000;
inline constexpr std::uint32_t kPixelFormatPacking_Planar420 = 1u << 13;
inline constexpr std::uint32_t kPixelFormatPacking_V210 = 2u << 13;
// Compressed frames kept whole (DV): no rows, no pixels to address. Bit 5
// tells the 625-line system from the 525-line one.
inline constexpr std::uint32_t kPixelFormatProperty_Lines625 = 0x20;
inline constexpr std::uint32_t kPixelFormatPacking_Compressed = 3u << 13;
inline constexpr std::uint32_t kPixelFormatPacking_YUY2 = 9u << 13;
inline constexpr std::uint32_t kPixelFormatPacking_UYVY = 10u << 13;

inline constexpr std::uint32_t kPixelFormatFourCC_Invalid = 0xFFFFFFFFu;
inline constexpr std::uint32_t kPixelFormatProperties_Invalid = 0xFFFFFFFFu;

constexpr std::uint32_t MakeFourCC(char a, char b, char c, char d) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24;
}

namespace pixelformat_detail {
inline constexpr std::uint32_t k8 = kPixelFormatProperty_Sample8u;
inline constexpr std::uint32_t k16 = kPixelFormatProperty_Sample16u;
inline constexpr std::uint32_t k32f = kPixelFormatProperty_Sample32f | kPixelFormatProperty_Float;
inline constexpr std::uint32_t kA = kPixelFormatProperty_AlphaStraight;
inline constexpr std::uint32_t kYUY2 =
    kPixelFormatProperty_NoAlpha | kPixelFormatProperty_Layout422 | kPixelFormatPacking_YUY2;
inline constexpr std::uint32_t kUYVY =
    kPixelFormatProperty_NoAlpha | kPixelFormatProperty_Layout422 | kPixelFormatPacking_UYVY;
inline constexpr std::uint32_t kV210 =
    kPixelFormatProperty_NoAlpha | k16 | kPixelFormatProperty_Layout422 | kPixelFormatPacking_V210;
inline constexpr std::uint32_t k420 =
    kPixelFormatProperty_NoAlpha | kPixelFormatProperty_Layout420 | kPixelFormatPacking_Planar420;
inline constexpr std::uint32_t k709 = kPixelFormatProperty_Rec709;
}  // namespace pixelformat_detail

// Any format, in requests and cache keys of frames whose format does not
// matter.
inline constexpr PixelFormat kPixelFormat_Any{0, 0};
// No format: what is asked for before a choice is made.
inline constexpr PixelFormat kPixelFormat_Invalid{kPixelFormatFourCC_Invalid, kPixelFormatProperties_Invalid};

// Four samples a pixel in the order of the name, alpha straight.
inline constexpr PixelFormat kPixelFormat_BGRA_4444_8u{MakeFourCC('B', 'G', 'R', 'A'),
                                                       pixelformat_detail::k8 | pixelformat_detail::kA};
inline constexpr PixelFormat kPixelFormat_BGRA_4444_16u{MakeFourCC('B', 'G', 'R', 'A'),
                                                        pixelformat_detail::k16 | pixelformat_detail::kA};
inline constexpr PixelFormat kPixelFormat_BGRA_4444_32f{MakeFourCC('B', 'G', 'R', 'A'),
                                                        pixelformat_detail::k32f | pixelformat_detail::kA};
// Premultiplied, in linear light.
inline constexpr PixelFormat kPixelFormat_BGRP_4444_32f_Linear{
    MakeFourCC('B', 'G', 'R', 'P'),
    pixelformat_detail::k32f | kPixelFormatProperty_AlphaPremultiplied | kPixelFormatProperty_Linear};
inline constexpr PixelFormat kPixelFormat_ARGB_4444_8u{MakeFourCC('A', 'R', 'G', 'B'),
                                                       pixelformat_detail::k8 | pixelformat_detail::kA};
inline constexpr PixelFormat kPixelFormat_ARGB_4444_16u{MakeFourCC('A', 'R', 'G', 'B'),
                                                        pixelformat_detail::k16 | pixelformat_detail::kA};
// Studio-range YUV with alpha: Rec. 601 unless the name says 709.
inline constexpr PixelFormat kPixelFormat_VUYA_4444_8u{MakeFourCC('V', 'U', 'Y', 'A'),
                                                       pixelformat_detail::k8 | pixelformat_detail::kA};
inline constexpr PixelFormat kPixelFormat_VUYA_4444_8u_709{
    MakeFourCC('V', 'U', 'Y', 'A'),
    pixelformat_detail::k8 | pixelformat_detail::kA | pixelformat_detail::k709};
inline constexpr PixelFormat kPixelFormat_VUYA_4444_16u{MakeFourCC('V', 'U', 'Y', 'A'),
                                                        pixelformat_detail::k16 | pixelformat_detail::kA};
inline constexpr PixelFormat kPixelFormat_VUYA_4444_32f{MakeFourCC('V', 'U', 'Y', 'A'),
                                                        pixelformat_detail::k32f | pixelformat_detail::kA};
inline constexpr PixelFormat kPixelFormat_VUYA_4444_32f_709{
    MakeFourCC('V', 'U', 'Y', 'A'),
    pixelformat_detail::k32f | pixelformat_detail::kA | pixelformat_detail::k709};
// Packed 4:2:2, two pixels in four bytes: Y0 U Y1 V and U Y0 V Y1.
inline constexpr PixelFormat kPixelFormat_YUY2_422_8u_601{MakeFourCC('Y', 'U', 'Y', '2'),
                                                          pixelformat_detail::kYUY2};
inline constexpr PixelFormat kPixelFormat_YUY2_422_8u_709{
    MakeFourCC('Y', 'U', 'Y', '2'), pixelformat_detail::kYUY2 | pixelformat_detail::k709};
inline constexpr PixelFormat kPixelFormat_UYVY_422_8u_601{MakeFourCC('U', 'Y', 'V', 'Y'),
                                                          pixelformat_detail::kUYVY};
inline constexpr PixelFormat kPixelFormat_UYVY_422_8u_709{
    MakeFourCC('U', 'Y', 'V', 'Y'), pixelformat_detail::kUYVY | pixelformat_detail::k709};
// 10-bit 4:2:2, six pixels in sixteen bytes.
inline constexpr PixelFormat kPixelFormat_V210_422_10u_601{MakeFourCC('v', '2', '1', '0'),
                                                           pixelformat_detail::kV210};
inline constexpr PixelFormat kPixelFormat_V210_422_10u_709{
    MakeFourCC('v', '2', '1', '0'), pixelformat_detail::kV210 | pixelformat_detail::k709};
// Planar 4:2:0: a luma plane, then half-width, half-height U and V planes.
inline constexpr PixelFormat kPixelFormat_YUV_420_Planar_8u_601{MakeFourCC('I', '4', '2', '0'),
                                                                pixelformat_detail::k420};
inline constexpr PixelFormat kPixelFormat_YUV_420_Planar_8u_709{
    MakeFourCC('I', '4', '2', '0'), pixelformat_detail::k420 | pixelformat_detail::k709};

// DV frames as they lie in a file, 120,000 bytes (525 lines) or 144,000
// bytes (625 lines) a frame. Outside the table: nothing converts into them,
// and they are far from every other format.
inline constexpr PixelFormat kPixelFormat_DV_525{
    MakeFourCC('d', 'v', 's', 'd'), kPixelFormatProperty_NoAlpha | kPixelFormatPacking_Compressed};
inline constexpr PixelFormat kPixelFormat_DV_625{
    MakeFourCC('d', 'v', 's', 'd'),
    kPixelFormatProperty_NoAlpha | kPixelFormatPacking_Compressed | kPixelFormatProperty_Lines625};
// DV50 (twice DV25's bytes) and DVCPRO HD frames, likewise kept whole: 1080
// lines at 60 or 50 fields, 720 lines at 60 or 50 frames a second.
inline constexpr PixelFormat kPixelFormat_DV50_525{
    MakeFourCC('d', 'v', '5', 'n'), kPixelFormatProperty_NoAlpha | kPixelFormatPacking_Compressed};
inline constexpr PixelFormat kPixelFormat_DV50_625{
    MakeFourCC('d', 'v', '5', 'p'),
    kPixelFormatProperty_NoAlpha | kPixelFormatPacking_Compressed | kPixelFormatProperty_Lines625};
inline constexpr PixelFormat kPixelFormat_DVCProHD_1080_60{
    MakeFourCC('d', 'v', 'h', '6'), kPixelFormatProperty_NoAlpha | kPixelFormatPacking_Compressed};
inline constexpr PixelFormat kPixelFormat_DVCProHD_1080_50{
    MakeFourCC('d', 'v', 'h', '5'), kPixelFormatProperty_NoAlpha | kPixelFormatPacking_Compressed};
inline constexpr PixelFormat kPixelFormat_DVCProHD_720_60{
    MakeFourCC('d', 'v', 'h', 'p'), kPixelFormatProperty_NoAlpha | kPixelFormatPacking_Compressed};
inline constexpr PixelFormat kPixelFormat_DVCProHD_720_50{
    MakeFourCC('d', 'v', 'h', 'q'), kPixelFormatProperty_NoAlpha | kPixelFormatPacking_Compressed};

// One row of the table of known formats.
struct PixelFormatInfo {
  PixelFormat format;
  const char* name;
  // RGB samples (else studio-range YUV).
  bool rgb;
  // Bits of each sample as stored.
  std::int32_t bitsPerSample;
  // Bytes of a row of `pixelsPerGroup` pixels, over that count (4:2:0 counts
  // the luma plane with its share of the chroma planes).
  std::int32_t bytesPerGroup;
  std::int32_t pixelsPerGroup;
};

// Every format above except Any and Invalid, in the order above.
std::span<const PixelFormatInfo> GetPixelFormatTable();
// The row of `format`, or null for a format the table does not know.
const PixelFormatInfo* FindPixelFormatInfo(const PixelFormat& format);

// The format to work in, from the formats a consumer `wishes` for (most
// wanted first; kPixelFormat_Any in it accepts every format), the format the
// pictures are in now (`current`, kPixelFormat_Invalid when there are none
// yet) and the formats a producer `offers` (empty: no limit). The rule is
// written down in this folder's README. `wishesAlwaysAcceptable` lets a wish
// win that nobody offers (its caller converts). kPixelFormat_Invalid when
// nothing fits.
PixelFormat SelectNearestPixelFormat(const std::vector<PixelFormat>& wishes, const PixelFormat& current,
                                     const std::vector<PixelFormat>& offers, RenderQuality quality,
                                     bool wishesAlwaysAcceptable);

}  // namespace yulmediatypes
