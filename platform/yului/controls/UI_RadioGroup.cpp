/*
 * Keeps radio buttons exclusive without storing the selection: the buttons' own values hold it,
 * and each call searches the descendants afresh, so an index follows the current tree. A user's
 * choice comes in through Choose, which sends the message; SetValue is silent.
 */
#include "yului/controls/UI_RadioGroup.h"

#include "yului/controls/UI_RadioButton.h"

namespace yului::controls {

namespace {

// Depth first, in child order: this order defines the indexes.
void Collect(const ui::UI_Node* node, std::vector<UI_RadioButton*>& out) {
  for (const ui::UI_NodeP& child : node->UI_GetChildren()) {
    if (auto* button = dynamic_cast<UI_RadioButton*>(child.get())) out.push_back(button);
    Collect(child.get(), out);
  }
}

}  // namespace

std::vector<UI_RadioButton*> UI_RadioGroup::GetButtons() const {
  std::vector<UI_RadioButton*> buttons;
  Collect(this, buttons);
  return buttons;
}

int UI_RadioGroup::GetValue() const {
  std::vector<UI_RadioButton*> buttons = GetButtons();
  for (std::size_t i = 0; i < buttons.size(); ++i)
    if (buttons[i]->GetValue()) return static_cast<int>(i);
  return -1;
}

void UI_RadioGroup::SetValue(int index) {
  std::vector<UI_RadioButton*> buttons = GetButtons();
  // An index that matches no button, such as -1, clears them all.
  for (std::size_t i = 0; i < buttons.size(); ++i) buttons[i]->SetValue(static_cast<int>(i) == index);
}

void UI_RadioGroup::Choose(UI_RadioButton* button) {
  std::vector<UI_RadioButton*> buttons = GetButtons();
  int before = GetValue();
  int index = -1;
  for (std::size_t i = 0; i < buttons.size(); ++i)
    if (buttons[i] == button) index = static_cast<int>(i);
  // A foreign button or the one already selected changes nothing and sends nothing.
  if (index < 0 || index == before) return;
  SetValue(index);
  SendControlMessages();
}

}  // namespace yului::controls
