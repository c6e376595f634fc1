/*
 * Keeps a list of texts, a parallel list of enabled flags and the index of the current item, with
 * -1 for none. The menu and the arrow keys both end in Choose, which sets the value and sends the
 * message; SetValue alone sends nothing. The two lists must stay the same length, because index
 * checks are made against the texts and then used on the flags.
 */
#include "yului/controls/UI_Popup.h"

#include "yului/ui/PopupMenu.h"
#include "yului/ui/Theme.h"
#include "yului/utility/OS_Menu.h"

namespace yului::controls {

UI_Popup::UI_Popup() { SetWantsKeyboardFocus(true); }

void UI_Popup::DeleteAllItems() {
  items_.clear();
  enabled_.clear();
  value_ = -1;
  UI_Invalidate();
}

void UI_Popup::AddItem(std::u16string text) {
  items_.push_back(std::move(text));
  enabled_.push_back(true);
  UI_Invalidate();
}

void UI_Popup::SetItems(std::vector<std::u16string> items) {
  items_ = std::move(items);
  enabled_.assign(items_.size(), true);
  // The selection is kept by index, not by text: index 1 stays 1 whatever its new text, while
  // index 3 in a new list of 3 items becomes -1. All items start enabled again.
  if (value_ >= static_cast<int>(items_.size())) value_ = -1;
  UI_Invalidate();
}

void UI_Popup::SetValue(int index) {
  // -1 is accepted and clears the selection; other indices outside the list are ignored. A
  // disabled item can be set this way, unlike through Choose.
  if (index < -1 || index >= static_cast<int>(items_.size())) return;
  value_ = index;
  UI_Invalidate();
}

std::u16string UI_Popup::GetValueString() const {
  return value_ >= 0 && value_ < static_cast<int>(items_.size()) ? items_[static_cast<std::size_t>(value_)]
                                                                 : std::u16string();
}

void UI_Popup::EnableItem(int index, bool enabled) {
  if (index < 0 || index >= static_cast<int>(items_.size())) return;
  enabled_[static_cast<std::size_t>(index)] = enabled;
}

bool UI_Popup::IsItemEnabled(int index) const {
  return index >= 0 && index < static_cast<int>(items_.size()) && enabled_[static_cast<std::size_t>(index)];
}

int UI_Popup::FindItem(const std::u16string& text) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i] == text) return static_cast<int>(i);
  return -1;
}

// Searches from the neighbour of `index` without wrapping, so `step` must not be 0. With item 1
// disabled, going down from 0 gives 2. From -1, going down starts at item 0 and going up finds
// nothing.
int UI_Popup::NextEnabled(int index, int step) const {
  for (int i = index + step; i >= 0 && i < static_cast<int>(items_.size()); i += step)
    if (IsItemEnabled(i)) return i;
  return -1;
}

void UI_Popup::Choose(int index) {
  // Also stops the -1 that NextEnabled returns at either end of the list.
  if (!IsItemEnabled(index)) return;
  bool changed = index != value_;
  SetValue(index);
  if (changed || alwaysNotify_) SendControlMessages();
}

void UI_Popup::OpenMenu() {
  if (UI_IsDisabled() || items_.empty()) return;
  utility::OS_Menu menu;
  // Menu ids are the index plus one, since a result of 0 means nothing was chosen; id 3 maps back
  // to index 2.
  for (std::size_t i = 0; i < items_.size(); ++i)
    menu.AddItem(items_[i], static_cast<std::uint32_t>(i + 1), enabled_[i], static_cast<int>(i) == value_);
  ui::UI_NodeGuard keep(this);
  std::uint32_t chosen = ui::UI_DoPopupMenu(menu, this, UI_GetLocalRectF(false));
  if (chosen) Choose(static_cast<int>(chosen) - 1);
}

void UI_Popup::UI_Draw(drawbot::DrawContext& context) {
  ui::RectF r = UI_GetLocalRectF(false);
  context.FillRoundedRect(r, radius_, ui::GetColor(IsPressedLook() ? 1002 : 18));
  context.FrameRoundedRect(r, radius_, ui::GetColor(20));
  float arrow = std::min(14.f, r.height);
  // For a box 100 wide and 20 high the arrow area is 14, so the text runs from 4 to 84 and the
  // triangle is centred at 91.
  context.DrawText(GetValueString(), {4, 0, r.width - arrow - 6, r.height}, GetFont(), TextColor());
  drawbot::Path triangle;
  float cx = r.width - arrow / 2 - 2, cy = r.height / 2;
  triangle.MoveTo({cx - 3.5f, cy - 2});
  triangle.LineTo({cx + 3.5f, cy - 2});
  triangle.LineTo({cx, cy + 2.5f});
  triangle.Close();
  context.FillPath(triangle, context.GetSupplier()->NewSolidBrush(TextColor()));
  DrawFocus(context, radius_);
}

bool UI_Popup::UI_DoMouseEvent(ui::UI_Node* target, const ui::MouseEvent& event) {
  if (target != this) return false;
  UI_ControlView::UI_DoMouseEvent(target, event);
  if (event.GetButton() != ui::MouseEvent::kLeft) return false;
  if (event.GetAction() == ui::MouseEvent::kPress) OpenMenu();
  return true;
}

bool UI_Popup::UI_DoKeyboardEvent(ui::UI_Node* target, const ui::KeyboardEvent& event) {
  if (target != this || event.GetAction() != ui::KeyboardEvent::kKeyDown || UI_IsDisabled()) return false;
  switch (event.GetCode()) {
    case ui::keycode::kSpace:
      OpenMenu();
      return true;
    case ui::keycode::kUp:
      // Steps through the values without opening the menu. The key counts as handled even when
      // there is no further item.
      Choose(NextEnabled(value_, -1));
      return true;
    case ui::keycode::kDown:
      Choose(NextEnabled(value_, 1));
      return true;
    default:
      return false;
  }
}

}  // namespace yului::controls
