#pragma once

#include "mediafiles/imageio/ImageIOCodec.h"

namespace qd::imageio {

// Portable anymaps: recognises P1 to P6, reads raw colour files (P6) of any
// maximum value, writes raw grey (P5) or colour (P6) files with a one-line
// comment.
class ImageIO_PPM : public ImageIOCodec {
 public:
  ImageIO_PPM();

  static void* Create();

  com::HRESULT Load(bitmap::bitmap_t* bitmap, property::IPropertySet* properties) override;
  com::HRESULT Save(const bitmap::bitmap_t* bitmap, property::IPropertySet* properties) override;
  com::HRESULT CheckSignature(const void* bytes, std::uint32_t count) override;
};

}  // namespace qd::imageio
