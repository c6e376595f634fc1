#pragma once

#include "mediafiles/imageio/ImageIOCodec.h"

namespace qd::imageio {

// Layered-image (PSD) files: only the merged picture at the end is read;
// grey, RGB and CMYK of 8 or 16 bits per channel with 1 to 5 channels.
// Grey and RGB pictures, with or without an extra channel, are written with
// empty colour-mode, resource and layer sections.
class ImageIO_PSD : public ImageIOCodec {
 public:
  ImageIO_PSD();

  static void* Create();

  com::HRESULT Load(bitmap::bitmap_t* bitmap, property::IPropertySet* properties) override;
  com::HRESULT Save(const bitmap::bitmap_t* bitmap, property::IPropertySet* properties) override;
  com::HRESULT CheckSignature(const void* bytes, std::uint32_t count) override;
};

}  // namespace qd::imageio
