/*
 * Keeps what is presented in a picture of fixed size and logs each rectangle as it was given,
 * before clipping. Present writes both under the mutex, and the readers take the same mutex and
 * return copies, so a test may look while another thread draws.
 */
#include "d3d9/CaptureTarget.h"

#include <algorithm>
#include <cstring>

namespace d3d9 {

CaptureTarget::CaptureTarget(std::uint32_t width, std::uint32_t height)
    : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height * 4, 0) {}

// Needs no lock, since the size does not change after construction.
bool CaptureTarget::ClientSize(std::uint32_t* width, std::uint32_t* height) {
  *width = width_;
  *height = height_;
  return true;
}

void CaptureTarget::Present(const PresentedRect& rect) {
  std::lock_guard lock(mutex_);
  records_.push_back(Record{rect.x, rect.y, rect.width, rect.height});
  // Only the part inside the client area is kept.
  const std::int64_t x0 = std::max<std::int64_t>(rect.x, 0), y0 = std::max<std::int64_t>(rect.y, 0);
  // The sums are made in 64 bits so they cannot wrap. With x = -10, width 50 and a 100-pixel
  // target, columns 0 to 39 are written, starting 10 pixels into the source row.
  const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{rect.x} + rect.width, width_);
  const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{rect.y} + rect.height, height_);
  for (std::int64_t y = y0; y < y1; ++y) {
    const std::uint8_t* src = rect.pixels + (y - rect.y) * rect.pitch + (x0 - rect.x) * 4;
    std::uint8_t* dst = pixels_.data() + (static_cast<std::size_t>(y) * width_ + x0) * 4;
    for (std::int64_t x = x0; x < x1; ++x, src += 4, dst += 4) {
      dst[0] = src[0], dst[1] = src[1], dst[2] = src[2], dst[3] = 255;
    }
  }
}

std::uint32_t CaptureTarget::Pixel(std::uint32_t x, std::uint32_t y) const {
  std::lock_guard lock(mutex_);
  // Outside the picture the answer is 0, which is also the value of a pixel not yet presented.
  if (x >= width_ || y >= height_) return 0;
  const std::uint8_t* p = pixels_.data() + (static_cast<std::size_t>(y) * width_ + x) * 4;
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

std::vector<std::uint8_t> CaptureTarget::Pixels() const {
  std::lock_guard lock(mutex_);
  return pixels_;
}

std::vector<CaptureTarget::Record> CaptureTarget::Records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

void CaptureTarget::ClearRecords() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

}  // namespace d3d9
