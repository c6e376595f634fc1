#pragma once

namespace kelvra::mezzanine {

// Holds the position of a line over a picture (the analysed picture line)
// as a fraction of the area; with an orientation, the user can drag it.
// UI thread only.
class PositionTrackerLine {
 public:
  enum Orientation : int { kNone = 0, kVertical = 1, kHorizontal = 2 };

  // `thickness`: the width of the band that grabs the line, in pixels.
  PositionTrackerLine(int orientation, float thickness);
  virtual ~PositionTrackerLine();
  // Told of the position during a drag and at its end.
  virtual void Changed(float position);

  void SetArea(const float area[4]);
  // No callback.
  void SetPosition(float value) { position = value; }
  void MouseDown(float x, float y);
  void MouseMove(float x, float y);
  void MouseUp(float x, float y);

  float position = 0.5f;
  float halfThickness;
  float areaOrigin[2] = {0, 0};
  float areaSize[2] = {0, 0};
  int orientation;
  bool dragging = false;

 private:
  // The position follows the pointer across the area, within 0..1.
  void Follow(float x, float y);
};

}  // namespace kelvra::mezzanine
