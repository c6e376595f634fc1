#pragma once

#include <cstdint>

#include "com/Stream.h"
#include "com/Unknown.h"
#include "framework/property/IPropertySet.h"
#include "mediafiles/imageio/IImageIO.h"
#include "picture/Bitmap.h"

namespace qd::imageio {

// The process-wide picker of still-image codecs: finds the codec for a
// stream, a file, a block of bytes, a class id or a MIME type, and loads or
// saves one picture between a stream and a bitmap. Created through the class
// registry (kCLSID_ImageIOManager, kIID_IImageIOManager) after
// RegisterImageIOClasses; every caller gets the same object while it lives.
class IImageIOManager : public com::IUnknown {
 public:
  virtual ~IImageIOManager() = default;

  // The index-th codec in recognition order; either output may be null, not both.
  virtual com::HRESULT GetCodecByIndex(std::uint32_t index, IImageIO** codec, com::CLSID* classId) = 0;
  virtual com::HRESULT CreateCodecForStream(com::IStream* stream, IImageIO** codec) = 0;
  virtual com::HRESULT CreateCodecByMimeType(const char* mimeType, IImageIO** codec) = 0;
  virtual com::HRESULT CreateCodec(const com::CLSID& classId, IImageIO** codec) = 0;
  virtual std::uint32_t GetCodecCount() = 0;
  // By content, then by the path's extension.
  virtual com::HRESULT GetMimeTypeOfFile(const char16_t* path, char* buffer, std::uint32_t size) = 0;
  virtual com::HRESULT GetClassOfFile(const char16_t* path, com::CLSID* classId) = 0;
  virtual com::HRESULT GetMimeTypeOfData(const void* bytes, std::uint32_t count, char* buffer,
                                         std::uint32_t size) = 0;
  virtual com::HRESULT GetClassOfData(const void* bytes, std::uint32_t count, com::CLSID* classId) = 0;
  // Peek at up to 256 bytes; the stream is left where it was.
  virtual com::HRESULT GetMimeTypeOfStream(com::IStream* stream, char* buffer, std::uint32_t size) = 0;
  virtual com::HRESULT GetClassOfStream(com::IStream* stream, com::CLSID* classId) = 0;
  // Recognises the stream's format and decodes it; `classId` (may be null)
  // receives the codec that was used.
  virtual com::HRESULT LoadImage(com::IStream* stream, bitmap::bitmap_t* bitmap,
                                 property::IPropertySet* properties, com::CLSID* classId) = 0;
  // Saves with the codec of a MIME type ("image/png" ...); null saves BMP.
  virtual com::HRESULT SaveImageAs(com::IStream* stream, const bitmap::bitmap_t* bitmap,
                                   property::IPropertySet* properties, const char* mimeType) = 0;
  virtual com::HRESULT SaveImage(com::IStream* stream, const bitmap::bitmap_t* bitmap,
                                 property::IPropertySet* properties, const com::CLSID& classId) = 0;
};

}  // namespace qd::imageio
