#pragma once

#include <mutex>

#include "mezzanine/ui/LayoutBase.h"

namespace kelvra::mezzanine {

// Decides where a picture goes in its window: Fit (zoom negative: as large
// as fits, centred, keeping the display aspect), Overscan (zoom 0: Fit of
// the middle `overscanFactor` of the source) or a fixed scale (zoom > 0,
// 1.0 = 100 %), panned by the bounds' origin. Changed on the UI thread, read
// by the render thread through GetGeometry.
class ViewPort : public qd::ui::LayoutBase {
 public:
  struct Geometry {
    float bounds[4] = {};
    float pictureRect[4] = {};  // where the picture goes in the window
    float sourceRect[4] = {};   // the part of the source shown; all 0: the whole source
    float displayWidth = 0, displayHeight = 0;
  };

  // 720 x 480, aspect 1.3333334, Fit.
  ViewPort();
  ~ViewPort() override;

  void SetSource(float width, float height, float aspect);
  void ResetSource() { SetSource(720, 480, 1.3333334f); }
  void SetZoom(float zoom);
  // Used from the next layout on.
  void SetOverscanFactor(float factor);
  void SetBounds(const float rect[4]);
  void Layout(const float box[4], bool force);

  Geometry GetGeometry() const;
  float GetZoom() const;
  void GetSource(float* width, float* height, float* aspect) const;

  // The layout base's placement of the picture item.
  int Place(void* target, void* argument, const float rect[4]) override;

 private:
  void LayoutLocked(const float box[4], bool force);
  void LayoutBoundsLocked();

  mutable std::mutex lock_;
  float sourceWidth_ = 720, sourceHeight_ = 480, sourceAspect_ = 1.3333334f;
  float zoom_ = -1;
  float overscanFactor_ = 0.9f;
  Geometry g_;
  float placed_[4] = {};
};

}  // namespace kelvra::mezzanine
