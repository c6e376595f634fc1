#pragma once

#include <atomic>
#include <vector>

#include "Tapewell/VideoFrame.h"

namespace PQ {

// A video frame whose pixels are one block of memory.
class MemoryVideoFrame : public YW::IVideoFrame, public YW::IVideoFramePixels {
 public:
  MemoryVideoFrame(yulmediatypes::PixelFormat format, std::int32_t width, std::int32_t height,
                   yulmediatypes::PixelAspectRatio aspect, std::int32_t bytesPerPixel);

  void AddRef() override { ++references_; }
  void Release() override {
    if (--references_ == 0) delete this;
  }
  std::int32_t GetWidth() const override { return width_; }
  std::int32_t GetHeight() const override { return height_; }
  yulmediatypes::PixelFormat GetPixelFormat() const override { return format_; }
  yulmediatypes::PixelAspectRatio GetPixelAspectRatio() const override { return aspect_; }
  YW::IVideoFramePixels* GetPixelAccess() override { return this; }

  std::uint8_t* GetPixels() override { return pixels_.data(); }
  std::int32_t GetRowBytes() const override { return rowBytes_; }

 private:
  ~MemoryVideoFrame() override = default;
  std::atomic<int> references_{0};
  yulmediatypes::PixelFormat format_;
  std::int32_t width_;
  std::int32_t height_;
  yulmediatypes::PixelAspectRatio aspect_;
  std::int32_t rowBytes_;
  std::vector<std::uint8_t> pixels_;
};

}  // namespace PQ
