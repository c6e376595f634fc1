#pragma once

#include <vector>

#include "yului/controls/UI_ControlView.h"

namespace yului::controls {

class UI_RadioButton;

// A group of radio buttons (its descendants): its value is the index of the
// selected button in layout order, -1 for none.
class UI_RadioGroup : public UI_ControlView {
 public:
  explicit UI_RadioGroup(bool = false) {}
  const char* UI_GetClassName() const override { return "yului::controls::UI_RadioGroup"; }

  int GetValue() const;
  // Selects the button at `index` (-1: none) without a message.
  void SetValue(int index);
  std::vector<UI_RadioButton*> GetButtons() const;
  // Selects `button` as a user's choice: the others clear and the group's
  // changed message goes out when the selection changed.
  void Choose(UI_RadioButton* button);
};

}  // namespace yului::controls
