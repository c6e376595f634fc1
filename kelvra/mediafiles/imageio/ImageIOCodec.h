#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>

#include "framework/property/RefCounted.h"
#include "mediafiles/imageio/IImageIO.h"
#include "picture/Bitmap.h"

namespace qd::imageio {

// What every codec class shares: the reference count, the attached stream and
// the answers that only differ in their data (MIME type, extensions, the
// pixel formats it saves).
class ImageIOCodec : public IImageIO, public qd::RefCounted {
 public:
  struct Description {
    const char* mimeType;
    const char* const* extensions;  // null-terminated list
    std::uint32_t formatFlag;
    const std::uint32_t* saveFormats;  // pixel formats Save writes rows in
    std::uint32_t saveFormatCount;
  };

  explicit ImageIOCodec(const Description& description);

  com::HRESULT QueryInterface(const com::IID& iid, void** object) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;

  com::HRESULT SetStream(com::IStream* stream, std::uint32_t reserved) override;
  // Empties the bitmap and the property set and fills nothing in.
  com::HRESULT GetInfo(bitmap::bitmap_t* bitmap, property::IPropertySet* properties) override;
  com::HRESULT GetMimeType(char* buffer, std::uint32_t size) override;
  const char* GetExtension(std::uint32_t index) override;
  std::uint32_t GetFormatFlag() override;
  std::uint32_t IsPixelFormatSupported(std::uint32_t code) override;

  // Codec objects alive in the process (tests check that none leak).
  static std::int32_t LiveCount();

 protected:
  ~ImageIOCodec() override;

  com::IStream* stream() const { return stream_; }

 private:
  Description description_;
  com::IStream* stream_ = nullptr;
};

// Copies `text` and its terminator into `size` bytes (0 means 64); a buffer
// too small receives an empty text.
void CopyMimeType(const char* text, char* buffer, std::uint32_t size);

}  // namespace qd::imageio
