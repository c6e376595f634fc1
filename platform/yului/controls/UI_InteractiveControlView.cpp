/*
 * Runs a stepwise change from begin to complete or abandon and reports each stage. Derived
 * controls supply the number through two virtuals; outside a running interaction the later calls
 * do nothing.
 */
#include "yului/controls/UI_InteractiveControlView.h"

namespace yului::controls {

void UI_InteractiveControlView::SendInteractiveMessage(int kind) {
  if (InteractiveHandler handler = interactive_) {
    ui::UI_NodeGuard keep(this);
    handler(UI_InteractiveControlChangedMessage(this, kind));
  }
}

void UI_InteractiveControlView::BeginInteraction() {
  interacting_ = true;
  // Kept both for restoring on abandon and for the comparison on completion.
  startValue_ = GetInteractiveValue();
  SendInteractiveMessage(kChangeBegin);
}

void UI_InteractiveControlView::ContinueInteraction(double value) {
  if (!interacting_) return;
  double before = GetInteractiveValue();
  SetInteractiveValue(value);
  // Compares what was really stored, so a step clamped at a limit stays silent.
  if (GetInteractiveValue() != before) SendInteractiveMessage(kChangeChanging);
}

void UI_InteractiveControlView::CompleteInteraction() {
  if (!interacting_) return;
  interacting_ = false;
  SendInteractiveMessage(kChangeComplete);
  // A drag that returns to its start completes but commits no change.
  if (GetInteractiveValue() != startValue_) SendControlMessages();
}

void UI_InteractiveControlView::AbandonInteraction() {
  if (!interacting_) return;
  interacting_ = false;
  SetInteractiveValue(startValue_);
  SendInteractiveMessage(kChangeAbandoned);
}

bool UI_InteractiveControlView::AbandonOnEscape(const ui::KeyboardEvent& event) {
  if (!interacting_ || event.GetAction() != ui::KeyboardEvent::kKeyDown ||
      event.GetCode() != ui::keycode::kEscape)
    return false;
  AbandonInteraction();
  return true;
}

}  // namespace yului::controls
