/*
 * Works out how a frame's pixels are laid out from its format and size alone, without allocating
 * or touching pixels. GetFrameLayout first asks GetDVFrameSize, whose table fixes the size of DV
 * frames, and otherwise computes planar, v210 or grouped packed rows. Sizes are computed in 64
 * bits and narrowed only for the row bytes.
 */
#include "Pictline/FrameLayout.h"

namespace PQ {

namespace {

// Rounds up to a multiple of 16: 1 gives 16, 16 stays, 17 gives 32.
std::int64_t Align16(std::int64_t n) { return (n + 15) / 16 * 16; }

}  // namespace

bool GetDVFrameSize(const yulmediatypes::PixelFormat& format, std::int32_t* width, std::int32_t* height,
                    std::int64_t* bytes) {
  struct DVSize {
    yulmediatypes::PixelFormat format;
    std::int32_t width, height;
    std::int64_t bytes;
  };
  static constexpr DVSize kSizes[] = {
      {yulmediatypes::kPixelFormat_DV_525, 720, 480, 120000},
      {yulmediatypes::kPixelFormat_DV_625, 720, 576, 144000},
      {yulmediatypes::kPixelFormat_DV50_525, 720, 480, 240000},
      {yulmediatypes::kPixelFormat_DV50_625, 720, 576, 288000},
      {yulmediatypes::kPixelFormat_DVCProHD_1080_60, 1280, 1080, 480000},
      {yulmediatypes::kPixelFormat_DVCProHD_1080_50, 1440, 1080, 576000},
      {yulmediatypes::kPixelFormat_DVCProHD_720_60, 960, 720, 240000},
      {yulmediatypes::kPixelFormat_DVCProHD_720_50, 960, 720, 288000},
  };
  // On no match the outputs are left as they were.
  for (const DVSize& size : kSizes)
    if (size.format == format) {
      *width = size.width, *height = size.height, *bytes = size.bytes;
      return true;
    }
  return false;
}

bool GetFrameLayout(const yulmediatypes::PixelFormat& format, std::int32_t width, std::int32_t height,
                    FrameLayout* layout) {
  *layout = FrameLayout{};
  std::int32_t dvWidth = 0, dvHeight = 0;
  std::int64_t dvBytes = 0;
  if (GetDVFrameSize(format, &dvWidth, &dvHeight, &dvBytes)) {
    layout->planeCount = 1;
    // A compressed frame has no pixel rows, so all of it counts as one row; the width and height
    // passed in are ignored.
    layout->rowBytes[0] = static_cast<std::int32_t>(dvBytes);
    layout->totalBytes = dvBytes;
    return true;
  }
  const yulmediatypes::PixelFormatInfo* info = yulmediatypes::FindPixelFormatInfo(format);
  if (info == nullptr) return false;
  const std::int64_t w = width, h = height;
  const std::uint32_t packing = format.properties & yulmediatypes::kPixelFormatProperty_PackingMask;
  if (packing == yulmediatypes::kPixelFormatPacking_Planar420) {
    // The renderer's planar layout, worked out on a null base.
    const std::int64_t chromaWidth = (w + 1) / 2, chromaHeight = (h + 1) / 2;
    layout->planeCount = 3;
    // Planes follow each other without padding: 5 x 3 has chroma of 3 x 2, offsets 15 and 21, and
    // 27 bytes in all.
    layout->planeOffset[1] = w * h;
    layout->planeOffset[2] = w * h + chromaWidth * chromaHeight;
    layout->rowBytes[0] = width;
    layout->rowBytes[1] = layout->rowBytes[2] = static_cast<std::int32_t>(chromaWidth);
    layout->bytesPerPixel = 1;
    layout->totalBytes = w * h + 2 * chromaWidth * chromaHeight;
    return true;
  }
  std::int64_t row = 0;
  if (packing == yulmediatypes::kPixelFormatPacking_V210) {
    // A started group of 48 pixels takes its full 128 bytes: 1280 pixels need 27 groups, 3456
    // bytes.
    row = (w + 47) / 48 * 128;
    layout->bytesPerPixel = 0;
  } else {
    // A partly filled pixel group still takes all its bytes.
    const std::int64_t groups = (w + info->pixelsPerGroup - 1) / info->pixelsPerGroup;
    row = Align16(groups * info->bytesPerGroup);
    layout->bytesPerPixel = info->bytesPerGroup / info->pixelsPerGroup;
  }
  // rowBytes is 32-bit, so a longer row is refused rather than cut.
  if (row > 0x7FFFFFFF) return false;
  layout->planeCount = 1;
  layout->rowBytes[0] = static_cast<std::int32_t>(row);
  layout->totalBytes = row * h;
  return true;
}

}  // namespace PQ
