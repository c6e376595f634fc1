#pragma once

#include "mediafiles/imageio/ImageIOCodec.h"

namespace qd::imageio {

// Targa: colour-mapped, true-colour and grey files, plain or run-length
// coded, are read into 32-bit B, G, R, A pictures (the image ID goes to
// the "DESCRIPTION" property); uncompressed 24- or 32-bit files are written.
class ImageIO_TGA : public ImageIOCodec {
 public:
  ImageIO_TGA();

  static void* Create();

  com::HRESULT GetInfo(bitmap::bitmap_t* bitmap, property::IPropertySet* properties) override;
  com::HRESULT Load(bitmap::bitmap_t* bitmap, property::IPropertySet* properties) override;
  com::HRESULT Save(const bitmap::bitmap_t* bitmap, property::IPropertySet* properties) override;
  com::HRESULT CheckSignature(const void* bytes, std::uint32_t count) override;
};

}  // namespace qd::imageio
