/*
 * Draws one selectable row and turns a click, Space or Return into a call of the stored callback.
 * Pointer moves only switch the highlight, while the mouse and keyboard paths both end in Choose.
 * Events meant for another target are declined.
 */
#include "yului/sharedui/YULWelcomeItem.h"

#include "yului/drawbot/DrawContext.h"
#include "yului/ui/MouseEvent.h"
#include "yului/ui/Theme.h"

namespace yului::sharedui {

YULWelcomeItem::YULWelcomeItem(std::u16string text, drawbot::ImageP picture, std::function<void()> chosen)
    : picture_(std::move(picture)), chosen_(std::move(chosen)) {
  SetText(std::move(text));
  SetWantsKeyboardFocus(true);
}

void YULWelcomeItem::Choose() {
  // Running a copy keeps the callable alive even if it causes this item to be destroyed. An empty
  // callback does nothing.
  if (std::function<void()> chosen = chosen_) chosen();
}

void YULWelcomeItem::UI_Draw(drawbot::DrawContext& context) {
  ui::RectF r = UI_GetLocalRectF(false);
  if (hover_ || UI_HasKeyboardFocus(true)) context.FillRoundedRect(r, 4, ui::GetColor(pressed_ ? 18 : 278));
  float x = 6;
  if (picture_) {
    // A picture 32 wide puts the text at 6 + 32 + 10 = 48; without a picture it starts at 6.
    float w = static_cast<float>(picture_->GetWidth()), h = static_cast<float>(picture_->GetHeight());
    context.DrawImage(picture_, {x, (r.height - h) / 2, w, h});
    x += w + 10;
  }
  context.DrawText(GetText(), {x, 0, r.width - x - 4, r.height}, GetFont(), TextColor(), drawbot::kAlignLeft,
                   truncation_ == 2 ? drawbot::kTruncateMiddle : drawbot::kTruncateEnd);
}

bool YULWelcomeItem::UI_DoMouseEvent(ui::UI_Node* target, const ui::MouseEvent& event) {
  if (target != this) return false;
  if (event.GetAction() == ui::MouseEvent::kMove || event.GetAction() == ui::MouseEvent::kLeave) {
    bool inside = event.GetAction() == ui::MouseEvent::kMove;
    // Repeated moves inside the item cause no redraw.
    if (hover_ != inside) {
      hover_ = inside;
      UI_Invalidate();
    }
    return true;
  }
  UI_ControlView::UI_DoMouseEvent(target, event);
  if (TrackClick(event)) Choose();
  // Choose may have ended the dialog, so the result is taken from the event alone and not from
  // members.
  return event.GetButton() == ui::MouseEvent::kLeft || event.GetAction() == ui::MouseEvent::kDrag;
}

bool YULWelcomeItem::UI_DoKeyboardEvent(ui::UI_Node* target, const ui::KeyboardEvent& event) {
  if (target != this || event.GetAction() != ui::KeyboardEvent::kKeyDown) return false;
  if (event.GetCode() != ui::keycode::kSpace && event.GetCode() != ui::keycode::kReturn) return false;
  Choose();
  return true;
}

}  // namespace yului::sharedui
