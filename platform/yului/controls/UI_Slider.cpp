/*
 * Maps pointer positions and arrow keys to a number between min_ and max_. Pointer input goes
 * through ValueAt and the base class's begin, continue and complete calls, while the keys call
 * SetValue and send the message themselves. SetValue is where the grid and the range are applied,
 * and it is silent.
 */
#include "yului/controls/UI_Slider.h"

#include <algorithm>
#include <cmath>

#include "yului/ui/Theme.h"

namespace yului::controls {

UI_Slider::UI_Slider() { SetWantsKeyboardFocus(true); }

void UI_Slider::SetValue(double value) {
  // The grid starts at min_, not at 0: with min 1 and increment 2, 3.8 becomes 3. Clamping follows
  // rounding, because from 0 to 10 in steps of 4 the value 10 rounds to 12 and must be cut back to
  // 10.
  if (increment_ > 0) value = min_ + std::round((value - min_) / increment_) * increment_;
  // The inner max keeps the bounds in order while min_ is above max_; std::clamp requires that.
  value = std::clamp(value, min_, std::max(min_, max_));
  if (value == value_) return;
  value_ = value;
  UI_Invalidate();
}

void UI_Slider::SetMinValue(double value) {
  min_ = value;
  SetValue(value_);
}

void UI_Slider::SetMaxValue(double value) {
  max_ = value;
  SetValue(value_);
}

double UI_Slider::ValueAt(float x) const {
  // The thumb's centre travels the width less kThumb: at width 110, x 30 gives 25 / 100, a quarter
  // of the range.
  float track = UI_GetLocalRectF(false).width - kThumb;
  if (track <= 0 || max_ <= min_) return min_;
  return min_ + (max_ - min_) * std::clamp((x - kThumb / 2) / track, 0.f, 1.f);
}

// Computes the thumb's left edge as UI_Draw does; the two must stay in step, or presses would miss
// the visible thumb.
bool UI_Slider::OnThumb(float x) const {
  const double t = max_ > min_ ? (value_ - min_) / (max_ - min_) : 0;
  const float left = static_cast<float>(t) * (UI_GetLocalRectF(false).width - kThumb);
  return x >= left && x <= left + kThumb;
}

void UI_Slider::UI_Draw(drawbot::DrawContext& context) {
  ui::RectF r = UI_GetLocalRectF(false);
  float cy = r.height / 2;
  context.FillRoundedRect({kThumb / 2, cy - 2, r.width - kThumb, 4}, 2, ui::GetColor(278));
  context.FrameRoundedRect({kThumb / 2, cy - 2, r.width - kThumb, 4}, 2, ui::GetColor(20));
  double t = max_ > min_ ? (value_ - min_) / (max_ - min_) : 0;
  float x = static_cast<float>(t) * (r.width - kThumb);
  ui::RectF thumb{x, cy - kThumb / 2 - 1, kThumb, kThumb + 2};
  context.FillRoundedRect(thumb, 2, ui::GetColor(IsInteracting() ? 1002 : 18));
  context.FrameRoundedRect(thumb, 2, ui::GetColor(UI_IsDisabled() ? 232 : 20));
  DrawFocus(context);
}

bool UI_Slider::UI_DoMouseEvent(ui::UI_Node* target, const ui::MouseEvent& event) {
  if (target != this || UI_IsDisabled()) return false;
  UI_ControlView::UI_DoMouseEvent(target, event);
  float x = event.GetLocalPoint(this).x;
  switch (event.GetAction()) {
    case ui::MouseEvent::kPress:
      if (event.GetButton() != ui::MouseEvent::kLeft) return false;
      BeginInteraction();
      if (backgroundClick_ == kClickPages && !OnThumb(x)) {
        const double page = (max_ - min_) / 10;
        ContinueInteraction(ValueAt(x) < value_ ? value_ - page : value_ + page);
        return true;
      }
      ContinueInteraction(ValueAt(x));
      return true;
    case ui::MouseEvent::kDrag:
      ContinueInteraction(ValueAt(x));
      return true;
    case ui::MouseEvent::kRelease:
      CompleteInteraction();
      return true;
    default:
      return false;
  }
}

bool UI_Slider::UI_DoKeyboardEvent(ui::UI_Node* target, const ui::KeyboardEvent& event) {
  if (target != this || UI_IsDisabled()) return false;
  if (AbandonOnEscape(event)) return true;
  // Other keys are refused during a drag, so Escape has to be tested before this line.
  if (event.GetAction() != ui::KeyboardEvent::kKeyDown || IsInteracting()) return false;
  double step = increment_ > 0 ? increment_ : (max_ - min_) / 100;
  double before = value_;
  switch (event.GetCode()) {
    case ui::keycode::kLeft:
    case ui::keycode::kDown:
      SetValue(value_ - step);
      break;
    case ui::keycode::kRight:
    case ui::keycode::kUp:
      SetValue(value_ + step);
      break;
    default:
      return false;
  }
  // At the end of the range the value stays put: no message goes out, yet the key counts as
  // handled.
  if (value_ != before) SendControlMessages();
  return true;
}

}  // namespace yului::controls
