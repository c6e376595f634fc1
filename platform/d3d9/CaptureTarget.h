#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "d3d9/PresentTarget.h"

namespace d3d9 {

// A present target that keeps the client area as a picture (four bytes a
// pixel, blue, green, red, 255) and a list of the rectangles presented, for
// tests of whatever draws through the device.
class CaptureTarget : public PresentTarget {
 public:
  struct Record {
    std::int32_t x, y;
    std::uint32_t width, height;
  };

  CaptureTarget(std::uint32_t width, std::uint32_t height);

  bool ClientSize(std::uint32_t* width, std::uint32_t* height) override;
  void Present(const PresentedRect& rect) override;

  std::uint32_t Width() const { return width_; }
  std::uint32_t Height() const { return height_; }
  // Pixel (x, y) as 0xAARRGGBB.
  std::uint32_t Pixel(std::uint32_t x, std::uint32_t y) const;
  std::vector<std::uint8_t> Pixels() const;
  std::vector<Record> Records() const;
  void ClearRecords();

 private:
  mutable std::mutex mutex_;
  std::uint32_t width_, height_;
  std::vector<std::uint8_t> pixels_;
  std::vector<Record> records_;
};

}  // namespace d3d9
