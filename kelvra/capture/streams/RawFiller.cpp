/*
 * Writes bands of packed source rows into one destination's pixels. The row routine is chosen
 * once, at construction, from the two format codes. Begin names the target, FillRows then takes
 * band after band, and End forgets the target, after which FillRows does nothing.
 */
#include "capture/streams/RawFiller.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace qd::ctrl {

RawFiller::RawFiller(std::uint32_t destinationFourCC, std::uint32_t sourceFourCC)
    : convert_(qd::bitmap::GetRowConverter(destinationFourCC, sourceFourCC)) {}

void RawFiller::Begin(qd::bitmap::bitmap_t& target) { target_ = &target; }

void RawFiller::FillRows(const void* source, std::uint32_t firstRow, std::uint32_t rows) {
  const auto* from = static_cast<const qd::bitmap::bitmap_t*>(source);
  if (target_ == nullptr || !target_->HasPixels() || from == nullptr || from->planes[0] == nullptr) return;
  // Rows past the shorter picture are left out: firstRow 16 with 16 rows and a height of 24 writes
  // only rows 16 to 23.
  const std::uint32_t end = std::min({firstRow + rows, target_->height, from->height});
  const std::uint32_t width = std::min(target_->width, from->width);
  // Without a routine the row bytes are copied as they stand; never more
  // than either row holds.
  const std::size_t copyBytes =
      std::min<std::size_t>(static_cast<std::size_t>(std::abs(target_->rowBytes[0])),
                            static_cast<std::size_t>(std::abs(from->rowBytes[0])));
  for (std::uint32_t y = firstRow; y < end; ++y) {
    // The stride keeps its sign here, so a negative one steps backwards through memory.
    std::uint8_t* dst = target_->planes[0] + static_cast<std::ptrdiff_t>(y) * target_->rowBytes[0];
    const std::uint8_t* src = from->planes[0] + static_cast<std::ptrdiff_t>(y) * from->rowBytes[0];
    if (convert_ != nullptr) {
      convert_(dst, src, width);
    } else {
      std::memcpy(dst, src, copyBytes);
    }
  }
}

void RawFiller::End() { target_ = nullptr; }

}  // namespace qd::ctrl
