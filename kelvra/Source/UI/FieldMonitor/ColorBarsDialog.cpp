#include "Source/UI/FieldMonitor/ColorBarsDialog.h"

#include "Source/UI/FindControl.h"
#include "Source/UI/LayoutDialogParts.h"
#include "model/Localize.h"

namespace kelvra::ui {

ColorBarsDialog::ColorBarsDialog(yului::drawbot::SupplierInterface* supplier, yului::ui::UI_Node* parent)
    : UI_Dialog(supplier, Localize("$$$/ColorBarsDialog/Title=Calibrate Field Monitor"), {0, 0}, {300, 88},
                false, parent, true, false, true, true, 0) {
  root_ = layoutdialog::Build(*this, "ColorBarsDialog", nodes_);
  // OK alone: the calibration has nothing to cancel.
  if (auto ok = FindControl<yului::controls::UI_TextButton>(nodes_, "ID_BTN_OK")) {
    ok->SetWantsKeyboardFocus(true);
    ok->UI_Show(true);
    SetButtons(ok, nullptr);
  }
}

}  // namespace kelvra::ui
