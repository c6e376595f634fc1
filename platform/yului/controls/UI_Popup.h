#pragma once

#include <string>
#include <vector>

#include "yului/controls/UI_ControlView.h"

namespace yului::controls {

// A pop-up list: shows the chosen item and, when clicked (or Space), a
// menu of the items; Up and Down step through them. The value is the
// chosen index, -1 for none. A choice sends the changed message (also when
// the same item is chosen again, if "always notify" is set).
class UI_Popup : public UI_ControlView {
 public:
  UI_Popup();
  const char* UI_GetClassName() const override { return "yului::controls::UI_Popup"; }

  void DeleteAllItems();
  void AddItem(std::u16string text);
  void SetItems(std::vector<std::u16string> items);
  const std::vector<std::u16string>& GetItems() const { return items_; }
  int GetValue() const { return value_; }
  // Chooses `index` (-1: none; out of range is ignored) without a message.
  void SetValue(int index);
  std::u16string GetValueString() const;
  // Items are enabled when added; a disabled item shows in the menu but
  // cannot be chosen, and Up and Down step over it.
  void EnableItem(int index, bool enabled);
  bool IsItemEnabled(int index) const;
  // The index of the item with exactly this text, -1 for none.
  int FindItem(const std::u16string& text) const;
  void SetAlwaysNotify(bool always) { alwaysNotify_ = always; }
  void SetCornerRadius(float radius) { radius_ = radius; }

  void UI_Draw(drawbot::DrawContext& context) override;
  bool UI_DoMouseEvent(ui::UI_Node* target, const ui::MouseEvent& event) override;
  bool UI_DoKeyboardEvent(ui::UI_Node* target, const ui::KeyboardEvent& event) override;

 private:
  void OpenMenu();
  void Choose(int index);
  // The next enabled item from `index` in `step`'s direction; -1 for none.
  int NextEnabled(int index, int step) const;

  std::vector<std::u16string> items_;
  std::vector<bool> enabled_;
  int value_ = -1;
  bool alwaysNotify_ = false;
  float radius_ = 3;
};

}  // namespace yului::controls
