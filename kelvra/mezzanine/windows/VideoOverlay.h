#pragma once

#include <cstdint>
#include <mutex>

namespace qd::ui {
class UISurfaceBase;
}

namespace kelvra::mezzanine {

// The framing guides over a monitor picture, each switched on by one flag:
// aspect mask, thirds grid or marks, safe area with centre cross, brackets
// around the frame rectangle, a vertical and a horizontal line and two
// shades. All are plain filled rectangles drawn after the picture. Positions
// are fractions of the picture. Setters run on the UI thread, Draw on the
// render thread; the values cross under a small lock.
class VideoOverlay {
 public:
  // In the order Draw paints them.
  enum Flags : std::uint32_t {
    kMask = 4,
    kThirdsGrid = 1,
    kThirdsMarks = 2,
    kSafeArea = 8,
    kFrameBrackets = 16,
    kVerticalLine = 32,
    kHorizontalLine = 64,
    kLeftShade = 128,
    kRightShade = 256,
  };

  VideoOverlay() = default;
  virtual ~VideoOverlay();

  void AddFlags(std::uint32_t flags);
  void RemoveFlags(std::uint32_t flags);
  std::uint32_t GetFlags() const;

  void SetThirdsOffset(float percent);  // percent x 0.5 / 100
  void SetMaskAspect(float value);
  void SetMaskColour(std::uint32_t colour);
  void SetSafeAreaSize(float percent);  // percent x 0.5 / 100
  void SetFrameRect(const float rect[4]);
  void SetLineColour(std::uint32_t colour);
  void SetVerticalLine(float value);
  void SetHorizontalLine(float value);
  void SetLeftShade(float value);
  void SetRightShade(float value);
  void SetLineWidth(float value);

  // After the picture: `bounds` and `pictureRect` of the view port,
  // `displaySize` the whole picture's size at its scale.
  void Draw(const float bounds[4], const float pictureRect[4], const float displaySize[2],
            qd::ui::UISurfaceBase* surface) const;

  struct Values {
    std::uint32_t flags = 0;
    float thirdsOffset = 0.1665f;
    float maskAspect = 1.3333334f;
    std::uint32_t maskColour = 0x90000000;
    float safeAreaHalf = 0.45f;
    float frameRect[4] = {0.25f, 0.25f, 0.75f, 0.75f};
    std::uint32_t lineColour = 0x7FCFCFCF;
    float verticalLine = 0;
    float horizontalLine = 0;
    float leftShade = 0;
    float rightShade = 0;
    float lineWidth = 2.0f;
  };
  Values GetValues() const;

 private:
  template <class F>
  void Update(F change) {
    std::lock_guard hold(lock_);
    change(v_);
  }

  mutable std::mutex lock_;
  Values v_;
};

}  // namespace kelvra::mezzanine
