#pragma once

#include <cstdint>

#include "analysis/geometry/Region.h"
#include "analysis/geometry/Transform2D.h"

namespace qd::ui {

class UISurfaceManager;
class UISubTexture;

// What monitor drawing paints on: a rectangle with its own coordinates, an
// opacity, a clip rectangle and a 2-D transform. A top-level surface belongs
// to a window and is registered with the surface manager, which sets its
// origin and clip for every band it draws; a window paints each dirty
// rectangle through a child surface restricted to it. Fills, lines and
// textured rectangles become vertices of the manager's 2-D batch, moved into
// back-buffer coordinates and clipped here (rectangles as rectangles,
// transformed triangles edge by edge).
//
// Rectangles are four floats left, top, right, bottom (right and bottom
// exclusive); colours 0xAARRGGBB.
class UISurfaceBase {
 public:
  // Draw flags of the texture operations; the low five bits go to the
  // manager's stage mode.
  enum DrawFlags : std::uint32_t {
    kAlphaTimesVertex = 0x1,  // texture alpha times vertex alpha (else vertex alpha)
    kColourTexture = 0x4,
    kColourVertex = 0x8,
    kMirrorX = 0x20,
    kMirrorY = 0x40,
    kTile = 0x80,
    kNoCentre = 0x100,
    kKeepShader = 0x200,
  };

  struct ColouredPoint {
    float x, y;
    std::uint32_t colour;
  };
  // The vertex the manager's AddVertex reads: position, eight texture
  // coordinate pairs, colour.
  struct TexturedVertex {
    float x, y;
    float uv[8][2];
    std::uint32_t colour;
  };
  struct Quad {
    float dest[4];
    std::uint32_t colour;
    float src[4];  // texture pixels
  };

  // A top-level surface of the given size, registered with the manager.
  UISurfaceBase(float width, float height);
  // The same, registered only when `registerNow`; otherwise Register does it
  // (a window, once its native window exists and it is whole: the drawing
  // thread walks the chain and calls on every surface in it).
  UISurfaceBase(float width, float height, bool registerNow);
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
  // A top-level surface joins the manager's chain (once); a child does
  // nothing.
  void Register();
  // A top-level surface leaves the manager's chain; a child does nothing.
  void Unregister();
  // Stores the size; the clip becomes the whole surface; a top-level surface
  // tells the manager.
  void SetSize(float width, float height);

  // Narrows the clip rectangles to `rect`; disjoint rectangles leave
  // (0, 0, 0, 0).
  void Restrict(const float rect[4]);
  // True when nothing of `rect` can show: opacity 0 here or in a parent, or
  // the rectangle outside the clip.
  bool IsClippedAway(const float rect[4]);
  bool IsVisible(const float rect[4]) { return !IsClippedAway(rect); }

  // ---- frame calls ----
  // The manager's next pass over `region`: 0 draw it (the background filled
  // with `colour` when its alpha is not 0, the scene begun), 1 no further
  // pass, negative a failure.
  std::int32_t BeginPass(std::int32_t* cookie, const Region& region, std::uint32_t colour);
  // The same for the whole surface in one pass (managers that cannot draw
  // regions).
  std::int32_t BeginPassWhole(std::uint32_t colour);
  void FillRegion(std::uint32_t colour, const Region& region);
  std::int32_t EndScene();
  std::int32_t PresentRect(const float rect[4]);
  // Presents the rectangles from the last to the first, stopping at the
  // first that fails; returns that answer (0 when all went).
  std::int32_t PresentRegion(const Region& region);

  // ---- drawing ----
  // Nothing with opacity 0 or a transparent colour.
  void FillRect(const float rect[4], std::uint32_t colour);
  // A thickness of 1 fills from the line's coordinate to coordinate + 1,
  // any other thickness a band centred on it. End points in either order.
  void DrawHorizontalLine(float x1, float x2, float y, float thickness, std::uint32_t colour);
  void DrawVerticalLine(float x, float y1, float y2, float thickness, std::uint32_t colour);
  void DrawLine(const float p1[2], const float p2[2], float thickness, std::uint32_t colour);
  // Draws the sub-texture into `dest`. With kTile, `extra` is an offset
  // (x, y) of the tile pattern; otherwise four insets (left, top, right,
  // bottom) kept at their size in source and destination (nine-part
  // drawing). `extra` may be null (all 0).
  void DrawTexture(UISubTexture* subTexture, const float dest[4], std::uint32_t colour, std::uint32_t flags,
                   const float* extra);

  void BeginUntextured();
  void BeginTextured(UISubTexture* subTexture, std::uint32_t flags);
  void DrawColouredRect(const float rect[4], std::uint32_t colour);
  void DrawQuad(const Quad& quad);
  void DrawColouredTriangle(const ColouredPoint triangle[3]);
  // `stages` texture coordinate pairs of each vertex are used.
  void DrawTexturedTriangle(const TexturedVertex triangle[3], int stages);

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

 private:
  // Six vertices of a rectangle already in back-buffer coordinates.
  void EmitRect(const float r[4], std::uint32_t colour, const float* src);
  void DrawRectOrQuad(const float rect[4], std::uint32_t colour, const float* src);
  void DrawPolygon(TexturedVertex* v, int n, int stages);
};

}  // namespace qd::ui
