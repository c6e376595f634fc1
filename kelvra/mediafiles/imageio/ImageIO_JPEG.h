#pragma once

#include "mediafiles/imageio/ImageIOCodec.h"

namespace qd::imageio {

// JPEG through libjpeg (the libjpeg-turbo build of API 62) over the
// attached stream. Loads grey, RGB and CMYK files; saves RGB and YUV
// pictures as YCbCr JFIF files and ink pictures as Adobe CMYK files.
class ImageIO_JPEG : public ImageIOCodec {
 public:
  ImageIO_JPEG();

  static void* Create();

  com::HRESULT GetInfo(bitmap::bitmap_t* bitmap, property::IPropertySet* properties) override;
  com::HRESULT Load(bitmap::bitmap_t* bitmap, property::IPropertySet* properties) override;
  com::HRESULT Save(const bitmap::bitmap_t* bitmap, property::IPropertySet* properties) override;
  com::HRESULT CheckSignature(const void* bytes, std::uint32_t count) override;
  std::uint32_t IsPixelFormatSupported(std::uint32_t code) override;
};

}  // namespace qd::imageio
