#pragma once

#include <cstdint>

#include "analysis/geometry/Transform2D.h"

namespace qd::ui {

class UISurfaceManager;

// What monitor drawing paints on: a rectangle with its own coordinates, an
// opacity, a clip rectangle and a 2-D transform. A top-level surface belongs
// to a window and is registered with the surface manager, which sets its
// origin and clip for every band it draws. (The drawing operations come with
// the video and scope windows.)
class UISurfaceBase {
 public:
  // A top-level surface of the given size, registered with the manager.
  UISurfaceBase(float width, float height);
  // A child of `parent`, sharing its manager and absolute placement.
  explicit UISurfaceBase(UISurfaceBase* parent);
  UISurfaceBase(const UISurfaceBase&) = delete;
  UISurfaceBase& operator=(const UISurfaceBase&) = delete;

  // The native window handle; 0 for a plain surface.
  virtual void* GetNativeHandle() { return nullptr; }
  virtual void Hook() {}
  // No surface of the program is off-screen.
  virtual bool IsOffscreen() { return false; }
  // Unregisters a top-level surface.
  virtual ~UISurfaceBase();

  bool IsTopLevel() const { return parent == this; }
  // A top-level surface leaves the manager's chain; a child does nothing.
  void Unregister();
  // Stores the size; the clip becomes the whole surface; a top-level surface
  // tells the manager.
  void SetSize(float width, float height);

  float originX = 0, originY = 0;
  float absOriginX = 0, absOriginY = 0;
  float width = 0, height = 0;
  float width2 = 0, height2 = 0;  // kept equal to width and height
  float ownOpacity = 1, parentOpacity = 1, opacity = 1;
  float clip[4] = {};     // in this surface's coordinates before the origin
  float absClip[4] = {};  // in back-buffer coordinates
  // What the manager set at the start of the current band.
  float savedOriginX = 0, savedOriginY = 0;
  float savedClip[4] = {};
  Transform2D transform;
  UISurfaceBase* next = nullptr;
  UISurfaceBase* registeredLink = nullptr;
  UISurfaceBase* parent;
  std::uint8_t in3D = 0;
  std::uint8_t absolute = 1;
  UISurfaceManager* manager = nullptr;
};

}  // namespace qd::ui
