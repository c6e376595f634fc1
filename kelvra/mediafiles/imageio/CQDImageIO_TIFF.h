#pragma once

#include <cstdint>

#include "mediafiles/imageio/ImageIOCodec.h"

struct tiff;

namespace qd::imageio {

// TIFF through libtiff over the attached stream: the first directory of a
// file is read (strips or tiles, contiguous or separate planes, grey, RGB,
// YCbCr and the SGI log forms, any compression libtiff decodes); pictures
// are written as uncompressed 8-bit scanlines.
class CQDImageIO_TIFF : public ImageIOCodec {
 public:
  CQDImageIO_TIFF();

  static void* Create();

  com::HRESULT Load(bitmap::bitmap_t* bitmap, property::IPropertySet* properties) override;
  com::HRESULT Save(const bitmap::bitmap_t* bitmap, property::IPropertySet* properties) override;
  com::HRESULT CheckSignature(const void* bytes, std::uint32_t count) override;

  // The client procedures libtiff calls with this codec as its handle.
  std::int64_t ClientRead(void* buffer, std::int64_t size);
  std::int64_t ClientWrite(const void* buffer, std::int64_t size);
  std::uint64_t ClientSeek(std::uint64_t offset, int origin);
  std::uint64_t ClientSize();

 protected:
  ~CQDImageIO_TIFF() override;

 private:
  bool Open(const char* mode);
  void Close();

  tiff* tiff_ = nullptr;
  bool writing_ = false;
  std::uint64_t base_ = 0;  // where the file starts in the stream
};

}  // namespace qd::imageio
