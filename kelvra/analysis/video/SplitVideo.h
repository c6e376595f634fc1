#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "analysis/video/VideoAnalyzerParams.h"
#include "framework/os/CriticalSection.h"
#include "picture/Bitmap.h"

namespace qd::ctrl {

using qd::bitmap::bitmap_t;

// Lays a grabbed still over part of the live picture. The UI thread grabs,
// shares and switches; the stream thread composites rows. A frame holds its
// own reference to the still it started with, so a still replaced or dropped
// by another thread meanwhile is never read after it is gone.
class SplitVideo {
 public:
  SplitVideo();

  // Settings as the property set delivers them.
  void SetOn(bool on);
  void SetAlpha(float percent);
  void SetRect(const FractionRect& rect);
  std::uint8_t Alpha() const { return alpha_.load(); }
  bool On() const { return on_.load(); }

  // Called with "a still is in place" whenever the working still is ready.
  void SetGrabbedNotify(std::function<void()> notify) { grabbedNotify_ = std::move(notify); }

  void BeginFrame(std::uint32_t width, std::uint32_t height, std::uint32_t bytesPerPixel);
  // Blends the still into `row` (picture row `y`) where the rectangle covers it.
  void CompositeRow(std::uint8_t* row, std::uint32_t y);
  // End-of-frame step: takes a requested reload from `frame`, then fits the
  // working still to the frame's size and format.
  void EndFrame(const bitmap_t& frame);

  bool GetGrabbedFrame(bitmap_t* out);
  void SetGrabbedFrame(const bitmap_t& frame) { EndFrame(frame); }

 private:
  using Still = std::shared_ptr<const bitmap_t>;

  qd::os::CriticalSection lock_;
  std::atomic<bool> on_{false};
  std::atomic<bool> reload_{false};
  std::atomic<bool> ready_{false};
  std::atomic<std::uint8_t> alpha_{255};
  FractionRect rect_;
  bitmap_t grabbed_;
  Still working_;
  std::atomic<const bitmap_t*> current_{nullptr};
  std::function<void()> grabbedNotify_;

  // This frame's geometry and still.
  Still frameStill_;
  std::uint32_t top_ = 0, bottom_ = 0, leftBytes_ = 0, widthBytes_ = 0;
  std::uint32_t frameWidth_ = 0, frameHeight_ = 0, frameBytes_ = 0;
};

}  // namespace qd::ctrl
