#pragma once

#include "yului/ui/Geometry.h"
#include "yului/ui/KeyboardEvent.h"

namespace yului::ui {

class UI_Node;

// A pointer event, routed by the toolkit to the node under the pointer (or
// the node holding the capture while a button is down) and then up its
// ancestors. The position is kept in the root node's coordinates.
class MouseEvent {
 public:
  enum Action : int {
    kPress = 1,
    kRelease = 2,
    kMove = 3,
    kDrag = 4,
    kDoubleClick = 5,
    kWheel = 6,
    kLeave = 7
  };
  enum Button : int { kNoButton = 0, kLeft = 1, kRight = 2, kMiddle = 3 };

  MouseEvent() = default;
  MouseEvent(Action action, Button button, PointF rootPoint, Modifiers mods, float wheelDelta = 0)
      : action_(action), button_(button), root_(rootPoint), mods_(mods), wheel_(wheelDelta) {}

  Action GetAction() const { return action_; }
  Button GetButton() const { return button_; }
  Modifiers GetModKey() const { return mods_; }
  // Wheel steps (one notch is 1, away from the user positive).
  float GetWheelDelta() const { return wheel_; }
  PointF GetRootPoint() const { return root_; }
  // The position in `node`'s own coordinates.
  PointF GetLocalPoint(const UI_Node* node) const;

 private:
  Action action_ = kMove;
  Button button_ = kNoButton;
  PointF root_;
  Modifiers mods_;
  float wheel_ = 0;
};

}  // namespace yului::ui
