#pragma once

#include <cstdint>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "Tapewell/Rect.h"
#include "yulmediatypes/AlphaChannel.h"
#include "yulmediatypes/FieldType.h"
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
using yulmediatypes::kPixelFormat_DV_525;
using yulmediatypes::kPixelFormat_DV_625;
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

// {5A2A4FE9-EE01-4438-8F14-AA8946104D5F}
inline constexpr com::GUID kIID_IVideoFrame{
    0x5A2A4FE9, 0xEE01, 0x4438, {0x8F, 0x14, 0xAA, 0x89, 0x46, 0x10, 0x4D, 0x5F}};
// {58D1D4D6-E9FB-4FE0-A8BC-3A3C7634EB3B}
inline constexpr com::GUID kIID_IVideoFrameBuffer{
    0x58D1D4D6, 0xE9FB, 0x4FE0, {0xA8, 0xBC, 0x3A, 0x3C, 0x76, 0x34, 0xEB, 0x3B}};
// {282D21CF-D8DA-4E4F-82BE-6E9C176CA796}
inline constexpr com::GUID kIID_IVideoFrameLayout{
    0x282D21CF, 0xD8DA, 0x4E4F, {0x82, 0xBE, 0x6E, 0x9C, 0x17, 0x6C, 0xA7, 0x96}};

// The alpha bounds a frame stores when nobody has told it any.
inline constexpr Rect kAlphaBounds_None{-1, -1, -1, -1};

class IVideoFrame;
using VideoFrameRef = KWB::InterfaceRef<IVideoFrame>;

// A video frame of the media layer: a picture of one pixel format over its
// bounds, with the shape of its pixels, its field order and how its alpha is
// to be read. Its pixels are reached through the buffer and layout faces
// (QueryInterface with kIID_IVideoFrameBuffer / kIID_IVideoFrameLayout).
//
// A frame held by the shared frame cache is cached: its picture and its
// description never change again (MakeWriteableVideoFrame of Pictline gives
// a copy to change). A frame may also be marked read-only by its maker.
// Changing either kind is refused; debug builds stop on the spot, so the
// writer is found.
class IVideoFrame : public KWB::KWBUnknown {
 public:
  virtual Rect GetBounds() const = 0;
  virtual yulmediatypes::PixelFormat GetPixelFormat() const = 0;
  virtual yulmediatypes::PixelAspectRatio GetPixelAspectRatio() const = 0;
  virtual yulmediatypes::FieldType GetFieldType() const = 0;
  virtual yulmediatypes::AlphaChannel GetAlphaChannel() const = 0;
  // Set once the producer has given the frame its final description.
  virtual bool IsFinished() const = 0;
  virtual void SetFinished(bool finished) = 0;
  virtual void SetPixelAspectRatio(const yulmediatypes::PixelAspectRatio& aspect) = 0;
  virtual void SetFieldType(yulmediatypes::FieldType field) = 0;
  virtual void SetAlphaChannel(yulmediatypes::AlphaChannel alpha) = 0;
  // Whether the pixel format has an alpha sample.
  virtual bool HasAlpha() const = 0;
  // The part of the frame whose alpha is not zero, as last stored;
  // kAlphaBounds_None until something is stored.
  virtual Rect GetAlphaBounds() const = 0;
  virtual void SetAlphaBounds(const Rect& bounds) = 0;
  // Whether `rect` lies inside the frame's bounds.
  virtual bool ContainsRect(const Rect& rect) const = 0;
  // Where the frame's picture sits in the picture it was cut from (0, 0 for
  // a whole frame).
  virtual void GetDisplayOffset(std::int32_t* x, std::int32_t* y) const = 0;
  virtual void SetDisplayOffset(std::int32_t x, std::int32_t y) = 0;
  // The part of the bounds that holds picture (all of it unless told).
  virtual Rect GetValidRegion() const = 0;
  virtual void SetValidRegion(const Rect& region) = 0;
  virtual bool IsReadOnly() const = 0;
  virtual void SetReadOnly(bool readOnly) = 0;
  // The frame cache marks the frames it holds; a cached frame refuses every
  // change.
  virtual bool IsCached() const = 0;
  virtual void SetCached(bool cached) = 0;
  // A writer about to change the pixels says so first: false (and a stop in
  // debug builds) for a cached or read-only frame. Counts the changes.
  virtual bool MarkModified() = 0;
  virtual std::uint32_t GetModificationCount() const = 0;
  // A new frame of this frame's kind (pixel format, shape, field order,
  // alpha) and the given size, its pixels zeroed; 0 or the negative result
  // of the maker.
  virtual std::int32_t CreateCompatibleFrame(VideoFrameRef& frame, std::int32_t width,
                                             std::int32_t height) const = 0;

  std::int32_t GetWidth() const { return GetBounds().Width(); }
  std::int32_t GetHeight() const { return GetBounds().Height(); }
};

// The pixel memory of a frame. Plane 0 is the whole picture of a packed
// format, the luma plane of a planar one and the bytes of a compressed one
// (DV); planar 4:2:0 adds planes 1 (U) and 2 (V).
class IVideoFrameBuffer : public KWB::KWBUnknown {
 public:
  // The first byte of plane 0: the pixel at the bounds' top left.
  virtual std::uint8_t* GetPixels() = 0;
  // Bytes of the whole buffer (every plane).
  virtual std::int64_t GetBufferSize() const = 0;
  // The first byte of a plane; null past the last.
  virtual std::uint8_t* GetPlane(std::int32_t plane) = 0;
};

// How a frame's pixels lie in its buffer.
class IVideoFrameLayout : public KWB::KWBUnknown {
 public:
  // Bytes of one pixel of plane 0 (2 for 4:2:2, where two pixels share four
  // bytes; 1 for the luma of planar formats; 0 for a compressed frame).
  virtual std::int32_t GetBytesPerPixel() const = 0;
  // Bytes from one row of plane 0 to the next (a compressed frame: its byte
  // count, all of it one row).
  virtual std::int32_t GetRowBytes() const = 0;
  virtual std::int32_t GetPlaneCount() const = 0;
  virtual std::int32_t GetPlaneRowBytes(std::int32_t plane) const = 0;
};

// The frame's face `T` (one of the three above), or empty.
template <class T>
KWB::InterfaceRef<T> QueryFrameInterface(KWB::KWBUnknown* object, const com::GUID& iid) {
  void* face = nullptr;
  if (object == nullptr || object->QueryInterface(iid, &face) != 0 || face == nullptr) return {};
  return KWB::InterfaceRef<T>::Adopt(static_cast<T*>(face));
}

}  // namespace YW
