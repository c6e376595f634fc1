#pragma once

#include "yului/ui/UI_Dialog.h"
#include "yului/ui/UI_NodeBuilder.h"

namespace kelvra::ui {

// The Field Monitor's calibration dialog: it stays open, modal, while the
// monitor shows colour bars, so the user can adjust the screen against
// them; OK (or closing it) ends the calibration. Made for one run by its
// opener. UI thread.
class ColorBarsDialog : public yului::ui::UI_Dialog {
 public:
  ColorBarsDialog(yului::drawbot::SupplierInterface* supplier, yului::ui::UI_Node* parent);
  const char* UI_GetClassName() const override { return "kelvra::ui::ColorBarsDialog"; }

 private:
  yului::ui::UI_NodeMap nodes_;
  yului::ui::UI_NodeP root_;
};

}  // namespace kelvra::ui
