#pragma once

#include "mediafiles/imageio/ImageIOCodec.h"

namespace qd::imageio {

// Windows bitmaps, read and written directly on the stream. Reads 1 to
// 32 bits per pixel, 16-bit bit fields, RLE4 and RLE8 and the private
// "YUY2" variant; writes 24- or 32-bit files, or "YUY2" on request. The
// manager's default codec for saving.
class ImageIO_BMP : public ImageIOCodec {
 public:
  ImageIO_BMP();

  static void* Create();

  com::HRESULT Load(bitmap::bitmap_t* bitmap, property::IPropertySet* properties) override;
  com::HRESULT Save(const bitmap::bitmap_t* bitmap, property::IPropertySet* properties) override;
  com::HRESULT CheckSignature(const void* bytes, std::uint32_t count) override;
};

}  // namespace qd::imageio
