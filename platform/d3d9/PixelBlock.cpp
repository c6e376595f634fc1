#include "d3d9/PixelBlock.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

namespace d3d9 {

namespace {

// Large blocks (a back buffer, a video texture) lie on 2 MB pages where the
// system allows it: with 4 KB pages a draw down the side of a picture (a
// mask bar) needs a page walk for nearly every row.
constexpr std::size_t kLargePage = std::size_t{2} << 20;

// The bytes a block of `size` takes: large ones fill whole 2 MB pages, so
// that their last rows do not lie on small pages.
std::size_t Rounded(std::size_t size) {
  return size >= kLargePage ? (size + kLargePage - 1) / kLargePage * kLargePage : size;
}

std::uint8_t* AllocateZeroed(std::size_t size) {
  void* memory = nullptr;
  const std::size_t alignment = size >= kLargePage ? kLargePage : 64;
  if (posix_memalign(&memory, alignment, size) != 0) return nullptr;
  if (size >= kLargePage) madvise(memory, size, MADV_HUGEPAGE);
  std::memset(memory, 0, size);
  return static_cast<std::uint8_t*>(memory);
}

}  // namespace

UINT PixelBlock::BytesPerPixel(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
      return 4;
    case D3DFMT_A8:
      return 1;
    default:
      return 0;
  }
}

PixelBlock::PixelBlock(UINT width, UINT height, D3DFORMAT format)
    : width_(width), height_(height), format_(format) {
  const UINT bpp = BytesPerPixel(format);
  if (bpp == 0 || width == 0 || height == 0 || width > 16384 || height > 16384) return;
  pitch_ = static_cast<std::int32_t>((width * bpp + 15) / 16 * 16);
  // Room past the end for reads of whole vectors of texels.
  const std::size_t size = Rounded((static_cast<std::size_t>(pitch_) * height + 128 + 63) / 64 * 64);
  pixels_ = AllocateZeroed(size);
  bytes_ = pixels_ ? size : 0;
}

void PixelBlock::ReplaceMemory(std::uint8_t* memory) {
  if (memory == nullptr && bytes_ != 0) memory = AllocateZeroed(bytes_);
  pixels_ = memory;
  if (pixels_ == nullptr) bytes_ = 0, pitch_ = 0;
}

PixelBlock::~PixelBlock() { std::free(pixels_); }

HRESULT PixelBlock::Lock(D3DLOCKED_RECT* locked, const RECT* rect) {
  if (locked == nullptr || pixels_ == nullptr || locked_) return D3DERR_INVALIDCALL;
  RECT r{0, 0, static_cast<std::int32_t>(width_), static_cast<std::int32_t>(height_)};
  if (rect) {
    if (rect->left < 0 || rect->top < 0 || rect->right > r.right || rect->bottom > r.bottom ||
        rect->left >= rect->right || rect->top >= rect->bottom)
      return D3DERR_INVALIDCALL;
    r = *rect;
  }
  locked_ = true;
  locked->Pitch = pitch_;
  locked->pBits = pixels_ + static_cast<std::ptrdiff_t>(r.top) * pitch_ + r.left * BytesPerPixel(format_);
  return D3D_OK;
}

HRESULT PixelBlock::Unlock() {
  if (!locked_) return D3DERR_INVALIDCALL;
  locked_ = false;
  return D3D_OK;
}

raster::SamplerView PixelBlock::View() const {
  raster::SamplerView v;
  v.texels = pixels_;
  v.pitch = pitch_;
  v.width = static_cast<std::int32_t>(width_);
  v.height = static_cast<std::int32_t>(height_);
  v.kind = format_ == D3DFMT_A8R8G8B8 ? 1 : format_ == D3DFMT_X8R8G8B8 ? 2 : format_ == D3DFMT_A8 ? 3 : 0;
  if (pixels_ == nullptr) v.kind = 0;
  return v;
}

}  // namespace d3d9
