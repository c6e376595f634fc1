#pragma once

#include "mediafiles/imageio/ImageIOCodec.h"

namespace qd::imageio {

// PNG: read by our own decoder (PngDecoder) over zlib, written through
// libpng. Loads give 32-bit pictures; saves write 8-bit grey, grey and
// alpha, RGB or RGBA with the picture's aspect and up to ten text fields.
class ImageIO_PNG : public ImageIOCodec {
 public:
  ImageIO_PNG();

  static void* Create();

  com::HRESULT Load(bitmap::bitmap_t* bitmap, property::IPropertySet* properties) override;
  com::HRESULT Save(const bitmap::bitmap_t* bitmap, property::IPropertySet* properties) override;
  com::HRESULT CheckSignature(const void* bytes, std::uint32_t count) override;
};

}  // namespace qd::imageio
