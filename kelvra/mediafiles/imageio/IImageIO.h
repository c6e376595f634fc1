#pragma once

#include <cstdint>

#include "com/Stream.h"
#include "com/Unknown.h"
#include "framework/property/IPropertySet.h"
#include "picture/Bitmap.h"

namespace qd::imageio {

// One still-image format. A codec object serves one operation: attach a
// stream, then one Load or Save (or GetInfo). Results are 32-bit codes, 0 is
// success; the image I/O codes are in ImageIOIds.h.
class IImageIO : public com::IUnknown {
 public:
  virtual ~IImageIO() = default;

  // Keeps `stream` (one reference). The word is not read (callers pass 0).
  virtual com::HRESULT SetStream(com::IStream* stream, std::uint32_t reserved) = 0;
  // Describes the picture without decoding pixels; either argument may be null.
  virtual com::HRESULT GetInfo(bitmap::bitmap_t* bitmap, property::IPropertySet* properties) = 0;
  // Decodes the attached stream from its current position into `bitmap`.
  virtual com::HRESULT Load(bitmap::bitmap_t* bitmap, property::IPropertySet* properties) = 0;
  // Encodes `bitmap` onto the attached stream at its current position; the
  // properties ("FORMAT", "QUALITY", "INTERLACE", text fields) steer the encoder.
  virtual com::HRESULT Save(const bitmap::bitmap_t* bitmap, property::IPropertySet* properties) = 0;
  // Copies the MIME type and its terminator into `size` bytes (0 means 64);
  // a buffer too small gets an empty text. Always 0.
  virtual com::HRESULT GetMimeType(char* buffer, std::uint32_t size) = 0;
  // 0 when the bytes start like this format, kWarnNotThisFormat when not.
  virtual com::HRESULT CheckSignature(const void* bytes, std::uint32_t count) = 0;
  // The index-th file-name extension (lower case, no dot), null past the last.
  virtual const char* GetExtension(std::uint32_t index) = 0;
  virtual std::uint32_t GetFormatFlag() = 0;
  // 0 when a bitmap of pixel format `code` can be saved, 1 when not.
  virtual std::uint32_t IsPixelFormatSupported(std::uint32_t code) = 0;
};

}  // namespace qd::imageio
