#include "analysis/video/SplitVideo.h"

#include <algorithm>
#include <cmath>

#include "picture/BitmapScale.h"
#include "picture/RowConverter.h"

namespace qd::ctrl {

namespace {

std::uint32_t Fraction(float f, std::uint32_t size) {
  const double v = std::nearbyint(static_cast<double>(f) * size);
  if (!(v > 0)) return 0;
  return v >= size ? size : static_cast<std::uint32_t>(v);
}

// Converts every row of `still` to `format` into a new picture, through the
// 32-bit format when no direct converter exists. False when nothing applies.
bool Convert(bitmap_t& still, std::uint32_t format, std::uint16_t bytesPerPixel) {
  using namespace qd::bitmap;
  RowConverter first = GetRowConverter(format, still.fourcc);
  RowConverter second = nullptr;
  if (first == nullptr) {
    if (still.bytesPerPixel < 3) return false;
    first = GetRowConverter(fmt::A8R8G8B8, still.fourcc);
    second = GetRowConverter(format, fmt::A8R8G8B8);
    if (first == nullptr || second == nullptr) return false;
  }
  bitmap_t out;
  out.width = still.width;
  out.height = still.height;
  out.fourcc = format;
  out.bytesPerPixel = bytesPerPixel;
  out.SetStride(16);
  if (!out.Allocate()) return false;
  bitmap_t middle;
  if (second != nullptr) {
    middle.width = still.width;
    middle.height = 1;
    middle.fourcc = fmt::A8R8G8B8;
    middle.bytesPerPixel = 4;
    middle.SetStride(16);
    if (!middle.Allocate()) return false;
  }
  for (std::uint32_t y = 0; y < still.height; ++y) {
    const std::uint8_t* src = still.planes[0] + static_cast<std::ptrdiff_t>(y) * still.rowBytes[0];
    std::uint8_t* dst = out.planes[0] + static_cast<std::ptrdiff_t>(y) * out.rowBytes[0];
    if (second != nullptr) {
      first(middle.planes[0], src, still.width);
      second(dst, middle.planes[0], still.width);
    } else {
      first(dst, src, still.width);
    }
  }
  still = std::move(out);
  return true;
}

}  // namespace

SplitVideo::SplitVideo() : rect_(kSplitVideoDefaults.rect) { SetAlpha(kSplitVideoDefaults.alpha); }

void SplitVideo::SetOn(bool on) {
  on_.store(on);
  if (on) {
    reload_.store(true);
  } else {
    ready_.store(false);
  }
}

void SplitVideo::SetAlpha(float percent) {
  // The factor is taken in single precision and the product in double, so 50
  // percent gives 127.
  const double a = std::nearbyint(static_cast<double>(percent) * static_cast<double>(2.55f));
  alpha_.store(static_cast<std::uint8_t>(std::clamp(a, 0.0, 255.0)));
}

void SplitVideo::SetRect(const FractionRect& rect) {
  qd::os::CriticalSectionLock hold(lock_);
  rect_ = rect;
}

void SplitVideo::BeginFrame(std::uint32_t width, std::uint32_t height, std::uint32_t bytesPerPixel) {
  frameStill_.reset();
  frameWidth_ = width;
  frameHeight_ = height;
  frameBytes_ = bytesPerPixel;
  if (!on_.load()) return;
  qd::os::CriticalSectionLock hold(lock_);
  if (!working_ || !working_->HasPixels()) return;
  frameStill_ = working_;
  top_ = Fraction(rect_.top, height);
  bottom_ = Fraction(rect_.bottom, height);
  const std::uint32_t left = Fraction(rect_.left, width);
  const std::uint32_t right = std::max(left, Fraction(rect_.right, width));
  leftBytes_ = left * bytesPerPixel;
  widthBytes_ = (right - left) * bytesPerPixel;
}

void SplitVideo::CompositeRow(std::uint8_t* row, std::uint32_t y) {
  const bitmap_t* still = frameStill_.get();
  if (still == nullptr || !on_.load() || !ready_.load() || y < top_ || y >= bottom_) return;
  // The still must be the one this frame started with, fitted to the frame.
  if (current_.load() != still || frameBytes_ == 0 || frameBytes_ > 3) return;
  if (still->width != frameWidth_ || still->height != frameHeight_ || still->bytesPerPixel != frameBytes_)
    return;
  const std::uint32_t stillRow = std::min<std::uint32_t>(y, still->height >= 2 ? still->height - 2 : 0);
  const std::uint8_t* s =
      still->planes[0] + static_cast<std::ptrdiff_t>(stillRow) * still->rowBytes[0] + leftBytes_;
  std::uint8_t* d = row + leftBytes_;
  const int alpha = alpha_.load();
  const int half = alpha >> 1;
  const std::uint32_t runs = widthBytes_ / 8 * 8;
  for (std::uint32_t i = 0; i < runs; ++i) {
    const int live = d[i];
    // An arithmetic shift, not a division: the blend rounds toward minus infinity.
    const int shifted = live + (static_cast<std::int16_t>((s[i] - live) * half) >> 7);
    d[i] = static_cast<std::uint8_t>(std::clamp(shifted, 0, 255));
  }
  for (std::uint32_t i = runs; i < widthBytes_; ++i) {
    const int live = d[i];
    d[i] = static_cast<std::uint8_t>(std::clamp(live + (((s[i] - live) * alpha) >> 8), 0, 255));
  }
}

void SplitVideo::EndFrame(const bitmap_t& frame) {
  frameStill_.reset();
  if (frame.width == 0 || frame.height == 0) return;
  if (reload_.load()) {
    qd::os::CriticalSectionLock hold(lock_);
    grabbed_.Assign(frame);
    working_.reset();
    current_.store(nullptr);
    reload_.store(false);
  }
  if (!on_.load()) return;

  Still still;
  // Whether a still comes into place with this frame; one that is in place
  // and fits already is kept, unannounced, so the set hears of a still once
  // and not every frame.
  bool fresh = false;
  {
    qd::os::CriticalSectionLock hold(lock_);
    still = working_;
    if (still && (still->width != frame.width || still->height != frame.height)) still.reset();
    if (!still) {
      if (!grabbed_.HasPixels()) return;
      still = std::make_shared<const bitmap_t>(grabbed_);
      fresh = true;
    }
  }
  // Fit a private copy, then publish it: rows of a frame in flight keep theirs.
  if (still->width != frame.width || still->height != frame.height || still->fourcc != frame.fourcc) {
    auto fitted = std::make_shared<bitmap_t>(*still);
    if (fitted->width != frame.width || fitted->height != frame.height)
      qd::bitmap::ScaleTo(*fitted, frame.width, frame.height);
    if (fitted->fourcc != frame.fourcc) Convert(*fitted, frame.fourcc, frame.bytesPerPixel);
    still = std::move(fitted);
    fresh = true;
  }
  if (!fresh) return;
  {
    qd::os::CriticalSectionLock hold(lock_);
    working_ = still;
    current_.store(still.get());
    ready_.store(true);
  }
  if (grabbedNotify_) grabbedNotify_();
}

bool SplitVideo::GetGrabbedFrame(bitmap_t* out) {
  qd::os::CriticalSectionLock hold(lock_);
  if (out == nullptr || !working_ || working_->width == 0 || working_->height == 0 || !working_->HasPixels())
    return false;
  out->Assign(*working_);
  return true;
}

}  // namespace qd::ctrl
