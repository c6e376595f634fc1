#pragma once

namespace kelvra::mezzanine {

// Lets the user drag, resize and maximise a rectangle over a picture (the
// split-screen rectangle or the white-balance centre): grab boxes at the
// edges' middles, the corners and the centre; a double click in the centre
// box maximises and restores. The rectangle is kept as fractions of the
// tracker area. UI thread only.
class PositionTrackerRect {
 public:
  // Grab codes: edges 1 left, 2 top, 4 right, 8 bottom; corners are sums;
  // 15 the centre (moves the whole rectangle).
  enum Hit : int { kNone = 0, kLeft = 1, kTop = 2, kRight = 4, kBottom = 8, kCentre = 15 };

  PositionTrackerRect() = default;
  virtual ~PositionTrackerRect();
  // Told of every change a drag or double click makes.
  virtual void Changed(const float rect[4]);

  // The area in window pixels (x1, y1, x2, y2).
  void SetArea(const float area[4]);
  // No callback.
  void SetRect(const float r[4]);
  // Points in window pixels.
  void MouseDown(float x, float y);
  void MouseMove(float x, float y);
  void MouseUp(float x, float y);
  void DoubleClick(float x, float y);

  // The grab code of a point relative to the area origin.
  int HitTest(float qx, float qy) const;
  // The toolkit's cursor for a grab code.
  static int CursorFor(int hitCode);

  float rect[4] = {0, 0, 0, 0};
  float savedRect[4] = {0, 0, 1, 1};
  float anchor[2] = {0, 0};
  float minWidth = 0, minHeight = 0;
  float grabHalfWidth = 0, grabHalfHeight = 0;
  float areaOrigin[2] = {0, 0};
  float areaSize[2] = {0, 0};
  int hitCode = kNone;
  bool dragging = false;

 protected:
  // Shows the cursor through the toolkit's resource manager.
  virtual void ShowCursor(int cursor);

 private:
  bool InBox(float qx, float qy, float cx, float cy) const;
  void DragTo(float qx, float qy);
};

}  // namespace kelvra::mezzanine
