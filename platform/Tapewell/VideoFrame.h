#pragma once

#include <atomic>
#include <cstdint>

#include "yulmediatypes/PixelFormat.h"

namespace YW {

// Packed 8-bit blue, green, red and alpha, four bytes a pixel in that order.
inline constexpr yulmediatypes::PixelFormat kPixelFormat_BGRA_4444_8u{0x41524742 /* "BGRA" */, 0x0008};
// Any format, in cache keys of frames whose format does not matter.
inline constexpr yulmediatypes::PixelFormat kPixelFormat_Any{0, 0};

// The pixels of a frame: rows from the top, `rowBytes` apart.
class IVideoFramePixels {
 public:
  virtual std::uint8_t* GetPixels() = 0;
  virtual std::int32_t GetRowBytes() const = 0;

 protected:
  ~IVideoFramePixels() = default;
};

// A video frame of the media layer: its size, pixel format and pixel shape,
// and its pixels. Counted (AddRef, Release), held by KWB::InterfaceRef.
class IVideoFrame {
 public:
  virtual void AddRef() = 0;
  virtual void Release() = 0;
  virtual std::int32_t GetWidth() const = 0;
  virtual std::int32_t GetHeight() const = 0;
  virtual yulmediatypes::PixelFormat GetPixelFormat() const = 0;
  virtual yulmediatypes::PixelAspectRatio GetPixelAspectRatio() const = 0;
  // The pixel access of the frame, or null when its pixels cannot be reached.
  virtual IVideoFramePixels* GetPixelAccess() = 0;

 protected:
  virtual ~IVideoFrame() = default;
};

}  // namespace YW
