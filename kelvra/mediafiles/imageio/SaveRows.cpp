/*
 * Feeds picture rows to an encoder as a plain copy, through one row converter, or through an
 * interleaver and then a converter. Open picks one of the three and leaves the choice in
 * copyBytes_ and interleave_, which Convert tests in that order. Open must succeed before Convert
 * runs, and the bitmap must stay alive meanwhile, as just its address is kept.
 */
#include "mediafiles/imageio/SaveRows.h"

#include <cstring>

#include "picture/PixelFormat.h"

namespace qd::imageio {

bool SaveRows::Open(const bitmap::bitmap_t& bitmap, std::uint32_t target) {
  bitmap_ = &bitmap;
  interleave_ = nullptr;
  copyBytes_ = 0;
  convert_ = bitmap::GetRowConverter(target, bitmap.fourcc, nullptr, &interleave_);
  if (convert_ == nullptr && target == bitmap.fourcc &&
      bitmap::LayoutOf(target) == bitmap::PlaneLayout::kPacked) {
    // A packed format the converters do not copy ("BGR2", "AL16", "CMYK"):
    // the encoder takes the stored bytes.
    copyBytes_ = static_cast<std::size_t>(bitmap::BytesPerPixel(target)) * bitmap.width;
    return copyBytes_ != 0 && bitmap.HasPixels();
  }
  if (convert_ == nullptr || !bitmap.HasPixels()) return false;
  // Two bytes a pixel and 16 spare: 5 pixels get 26 bytes.
  if (interleave_ != nullptr) packed_.assign(2 * static_cast<std::size_t>(bitmap.width) + 16, 0);
  return true;
}

const std::uint8_t* SaveRows::Stored(std::uint32_t y) const {
  const bitmap::bitmap_t& b = *bitmap_;
  // With height 4 and bottom-up storage, picture row 0 is stored row 3; y must stay below the
  // height or the subtraction wraps.
  const std::uint32_t stored = (b.flags & bitmap::bitmap_t::kBottomUp) ? b.height - 1 - y : y;
  return b.planes[0] + static_cast<std::size_t>(stored) * static_cast<std::size_t>(b.rowBytes[0]);
}

void SaveRows::Convert(std::uint32_t y, void* out) {
  const bitmap::bitmap_t& b = *bitmap_;
  if (copyBytes_ != 0) {
    std::memcpy(out, Stored(y), copyBytes_);
    return;
  }
  if (interleave_ == nullptr) {
    convert_(out, Stored(y), b.width);
    return;
  }
  const std::uint32_t stored = (b.flags & bitmap::bitmap_t::kBottomUp) ? b.height - 1 - y : y;
  const bool halfChroma = bitmap::LayoutOf(b.fourcc) == bitmap::PlaneLayout::kPlanar420;
  // In 4:2:0 two rows share their chroma: stored rows 6 and 7 both use chroma row 3.
  const std::uint32_t chroma = halfChroma ? stored / 2 : stored;
  bitmap::PlanarRow row{
      b.planes[0] + static_cast<std::size_t>(stored) * static_cast<std::size_t>(b.rowBytes[0]),
      b.planes[1] + static_cast<std::size_t>(chroma) * static_cast<std::size_t>(b.rowBytes[1]),
      b.planes[2] + static_cast<std::size_t>(chroma) * static_cast<std::size_t>(b.rowBytes[2])};
  interleave_(packed_.data(), &row, b.width);
  convert_(out, packed_.data(), b.width);
}

}  // namespace qd::imageio
