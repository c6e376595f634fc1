#pragma once

#include "yului/controls/UI_TextButton.h"
#include "yului/drawbot/SupplierInterface.h"
#include "yului/ui/OS_Dialog.h"

namespace yului::ui {

// The toolkit's dialog: an OS_Dialog with OK and Cancel buttons. Return
// presses OK and Escape Cancel (when no control took the key); the buttons
// end the dialog with response 1 (OK) or 2 (Cancel).
class UI_Dialog : public OS_Dialog {
 public:
  UI_Dialog(drawbot::SupplierInterface* supplier, std::u16string title, PointF position, PointF size,
            bool resizable = false, UI_Node* parent = nullptr, bool centred = true, bool floating = false,
            bool closeBox = true, bool modal = true, int style = 0);
  const char* UI_GetClassName() const override { return "yului::ui::UI_Dialog"; }

  void SetButtons(const boost::intrusive_ptr<controls::UI_TextButton>& ok,
                  const boost::intrusive_ptr<controls::UI_TextButton>& cancel);
  // Gives the OK button the keyboard focus when the dialog opens.
  void SetOkButtonOnFocus(bool on) { okOnFocus_ = on; }
  controls::UI_TextButton* GetOkButton() const { return ok_.get(); }
  controls::UI_TextButton* GetCancelButton() const { return cancel_.get(); }

  int RunModal() override;
  bool UI_DoKeyboardEvent(UI_Node* target, const KeyboardEvent& event) override;
  void UI_Draw(drawbot::DrawContext& context) override;

  // Called when OK or Cancel is pressed; the base ends the dialog. A dialog
  // that checks its values first overrides them.
  virtual void OnOK();
  virtual void OnCancel();

 private:
  boost::intrusive_ptr<controls::UI_TextButton> ok_;
  boost::intrusive_ptr<controls::UI_TextButton> cancel_;
  bool okOnFocus_ = false;
};

}  // namespace yului::ui
