#pragma once

#include <cstdint>

#include "yulmediatypes/PixelFormat.h"

namespace PQ {

// The largest side of a frame this library makes, and its largest buffer.
inline constexpr std::int32_t kMaxFrameSide = 16384;
inline constexpr std::int64_t kMaxFrameBytes = std::int64_t{1} << 30;

// How the pixels of a frame of one format and size lie in one buffer.
struct FrameLayout {
  std::int32_t planeCount = 0;
  std::int64_t planeOffset[3] = {0, 0, 0};
  std::int32_t rowBytes[3] = {0, 0, 0};
  // Bytes of a pixel of plane 0 (0 for compressed frames).
  std::int32_t bytesPerPixel = 0;
  std::int64_t totalBytes = 0;
};

// The layout of `format` at `width` x `height`, in 64-bit sizes: packed
// rows 16-byte aligned; 4:2:0 as the image renderer's planar buffers; v210
// rows of 48 pixels in 128 bytes; DV its frame size. False for a format
// frames cannot be made in.
bool GetFrameLayout(const yulmediatypes::PixelFormat& format, std::int32_t width, std::int32_t height,
                    FrameLayout* layout);

// The picture size and frame bytes of a DV format (DV25, DV50, DVCPRO HD),
// false for others.
bool GetDVFrameSize(const yulmediatypes::PixelFormat& format, std::int32_t* width, std::int32_t* height,
                    std::int64_t* bytes);

}  // namespace PQ
