#pragma once

#include <atomic>
#include <cstdint>

#include "yulmediatypes/PixelFormat.h"

namespace YW {

// The pixel formats live with the media types; the frame interface names
// them as its own.
using yulmediatypes::kPixelFormat_Any;
using yulmediatypes::kPixelFormat_ARGB_4444_16u;
using yulmediatypes::kPixelFormat_ARGB_4444_8u;
using yulmediatypes::kPixelFormat_BGRA_4444_16u;
using yulmediatypes::kPixelFormat_BGRA_4444_32f;
using yulmediatypes::kPixelFormat_BGRA_4444_8u;
using yulmediatypes::kPixelFormat_BGRP_4444_32f_Linear;
using yulmediatypes::kPixelFormat_Invalid;
using yulmediatypes::kPixelFormat_UYVY_422_8u_601;
using yulmediatypes::kPixelFormat_UYVY_422_8u_709;
using yulmediatypes::kPixelFormat_V210_422_10u_601;
using yulmediatypes::kPixelFormat_V210_422_10u_709;
using yulmediatypes::kPixelFormat_VUYA_4444_16u;
using yulmediatypes::kPixelFormat_VUYA_4444_32f;
using yulmediatypes::kPixelFormat_VUYA_4444_32f_709;
using yulmediatypes::kPixelFormat_VUYA_4444_8u;
using yulmediatypes::kPixelFormat_VUYA_4444_8u_709;
using yulmediatypes::kPixelFormat_YUV_420_Planar_8u_601;
using yulmediatypes::kPixelFormat_YUV_420_Planar_8u_709;
using yulmediatypes::kPixelFormat_YUY2_422_8u_601;
using yulmediatypes::kPixelFormat_YUY2_422_8u_709;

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
