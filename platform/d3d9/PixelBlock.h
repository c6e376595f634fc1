#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "d3d9/D3D9Types.h"
#include "d3d9/Lanes.h"

namespace d3d9 {

// The pixels of a surface or texture in memory: rows of `pitch` bytes (a
// multiple of 16), followed by spare bytes so that four-byte reads of the
// last texel stay inside.
class PixelBlock {
 public:
  PixelBlock(UINT width, UINT height, D3DFORMAT format);
  ~PixelBlock();
  PixelBlock(const PixelBlock&) = delete;
  PixelBlock& operator=(const PixelBlock&) = delete;

  bool Valid() const { return pixels_ != nullptr; }
  UINT Width() const { return width_; }
  UINT Height() const { return height_; }
  D3DFORMAT Format() const { return format_; }
  std::int32_t Pitch() const { return pitch_; }
  std::uint8_t* Pixels() const { return pixels_; }
  // The allocation: `Bytes` from `Pixels` on, from std::aligned_alloc.
  std::size_t Bytes() const { return bytes_; }
  bool Locked() const { return locked_; }
  // Gives up the memory for `memory`, a block of the same `Bytes` that the
  // caller hands over (null: a new one, cleared). The old memory belongs to
  // whoever took it.
  void ReplaceMemory(std::uint8_t* memory);

  // One lock at a time; `rect` null means the whole block. D3DERR_INVALIDCALL
  // for a second lock or a rectangle outside.
  HRESULT Lock(D3DLOCKED_RECT* locked, const RECT* rect);
  HRESULT Unlock();

  raster::SamplerView View() const;
  static UINT BytesPerPixel(D3DFORMAT format);

 private:
  UINT width_, height_;
  D3DFORMAT format_;
  std::int32_t pitch_ = 0;
  std::uint8_t* pixels_ = nullptr;
  std::size_t bytes_ = 0;
  bool locked_ = false;
};

}  // namespace d3d9
