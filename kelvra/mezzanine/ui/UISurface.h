#pragma once

#include "mezzanine/ui/UISurfaceBase.h"

namespace qd::ui {

// The top-level drawing surface of a window.
class UISurface : public UISurfaceBase {
 public:
  UISurface(float width, float height) : UISurfaceBase(width, height) {}
  UISurface(float width, float height, bool registerNow) : UISurfaceBase(width, height, registerNow) {}
  ~UISurface() override;
};

}  // namespace qd::ui
