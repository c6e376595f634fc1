#pragma once

#include "yului/ui/UI_Node.h"

namespace yului::controls {

// Sent to a control's change handler: names the control that changed.
class UI_ControlChangedMessage {
 public:
  explicit UI_ControlChangedMessage(ui::UI_Node* node) : node_(node) {}
  virtual ~UI_ControlChangedMessage() = default;
  ui::UI_NodeP GetNode() const { return node_; }

 private:
  ui::UI_NodeP node_;
};

// The kinds of an interactive change: a drag (or edit) begins, goes on,
// completes, or is abandoned (the old value is already restored).
enum ChangeKind : int { kChangeBegin = 0, kChangeChanging = 1, kChangeComplete = 2, kChangeAbandoned = 3 };

// Sent to the interactive handler at every step of an interactive change.
class UI_InteractiveControlChangedMessage : public UI_ControlChangedMessage {
 public:
  UI_InteractiveControlChangedMessage(ui::UI_Node* node, int kind)
      : UI_ControlChangedMessage(node), kind_(kind) {}
  int GetChangeMessage() const { return kind_; }

 private:
  int kind_;
};

// A button was pressed (clicked, or Space/Return while focused).
class UI_ButtonChangedMessage : public UI_ControlChangedMessage {
 public:
  using UI_ControlChangedMessage::UI_ControlChangedMessage;
};

}  // namespace yului::controls
