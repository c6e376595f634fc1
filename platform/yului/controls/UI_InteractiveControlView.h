#pragma once

#include "yului/controls/UI_ControlView.h"

namespace yului::controls {

// A control whose value changes step by step (a drag, typing): besides the
// committed change it reports every step with its kind (begin, changing,
// complete, abandoned).
class UI_InteractiveControlView : public UI_ControlView {
 public:
  using InteractiveHandler = std::function<void(const UI_InteractiveControlChangedMessage&)>;

  const char* UI_GetClassName() const override { return "yului::controls::UI_InteractiveControlView"; }

  void NotifyWhenChangedInteractively(InteractiveHandler handler) { interactive_ = std::move(handler); }
  // Calls the interactive handler with `kind`.
  void SendInteractiveMessage(int kind);

  bool IsInteracting() const { return interacting_; }

 protected:
  // A drag of the control's number: begin remembers the value (kind 0),
  // each step sets and reports a new one (1), complete reports 2 and then
  // the committed change, abandon restores the old value first and
  // reports 3. The control gives its number through the two virtuals.
  virtual double GetInteractiveValue() const { return 0; }
  virtual void SetInteractiveValue(double) {}
  void BeginInteraction();
  void ContinueInteraction(double value);
  void CompleteInteraction();
  void AbandonInteraction();
  // Escape abandons a running interaction; true when it did.
  bool AbandonOnEscape(const ui::KeyboardEvent& event);

 private:
  bool interacting_ = false;
  double startValue_ = 0;
  InteractiveHandler interactive_;
};

}  // namespace yului::controls
