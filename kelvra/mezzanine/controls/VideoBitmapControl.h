#pragma once

#include <cstdint>

#include "mezzanine/controls/VideoControlBase.h"
#include "picture/Bitmap.h"

namespace kelvra::mezzanine {

// The still-picture source: a generated test picture (colour bars) shown
// through the same stream machinery as a camera. It relays no item events.
class VideoBitmapControl : public VideoControlBase {
 public:
  explicit VideoBitmapControl(qd::ctrl::Controller* controller);
  ~VideoBitmapControl() override;

  // Replaces the open item by test pattern `kind` (720 x 480), prepared and
  // started at rate 0; the preparation's result, or the controller's
  // negative result when the picture cannot be opened as an item.
  std::int32_t ShowTestPattern(std::int32_t kind);
  // Starts the item (prints "Device is ready!" or "Failed to start the
  // device"); 0x80004005 without item.
  std::int32_t Start() override;
  std::int32_t Stop() override;
  // As the device control's (the stream's format).
  std::int32_t GetVideoFormat(float format[3]) override { return StreamFormat(format); }

  void OnStarted(ControllerItem*) override {}
  void OnPaused(ControllerItem*) override {}
  void OnStopped(ControllerItem*) override {}
  void OnSeekCompleted(ControllerItem*, std::int64_t, std::int64_t) override {}
  void OnFramePresented(ControllerItem*, std::int64_t, std::int64_t) override {}

  const qd::bitmap::bitmap_t& GetPicture() const { return picture_; }

 private:
  // The one value the still producer is given (its interval, Part 0.3).
  static constexpr std::uint32_t kProducerValue = 100;

  qd::bitmap::bitmap_t picture_;
};

}  // namespace kelvra::mezzanine
