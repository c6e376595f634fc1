/*
 * Ties the buttons and the keyboard to the virtual OnOK and OnCancel, which end the dialog. Return
 * and Escape press the matching button if SetButtons gave one and call the virtual directly if
 * not.
 */
#include "yului/ui/UI_Dialog.h"

#include "yului/controls/UI_TextButton.h"
#include "yului/ui/Theme.h"

namespace yului::ui {

UI_Dialog::UI_Dialog(drawbot::SupplierInterface* supplier, std::u16string title, PointF, PointF size, bool,
                     UI_Node* parent, bool, bool, bool, bool, int)
    : OS_Dialog(std::move(title), parent) {
  if (supplier) UI_SetDrawSupplier(drawbot::SupplierP(supplier));
  // An empty size leaves the content size alone; UI_ArchivedDialog relies on this and sets it
  // later from its layout.
  if (size.x > 0 && size.y > 0) SetContentSize(size.x, size.y);
}

void UI_Dialog::SetButtons(const boost::intrusive_ptr<controls::UI_TextButton>& ok,
                           const boost::intrusive_ptr<controls::UI_TextButton>& cancel) {
  ok_ = ok;
  cancel_ = cancel;
  if (ok_) {
    ok_->SetDefault(true);
    // Calls the virtual, so an override that checks values also runs for a click.
    ok_->NotifyWhenChanged([this](const controls::UI_ControlChangedMessage&) { OnOK(); });
  }
  if (cancel_) cancel_->NotifyWhenChanged([this](const controls::UI_ControlChangedMessage&) { OnCancel(); });
}

void UI_Dialog::OnOK() { EndDialog(UI_DialogViewContainer::kOK); }
void UI_Dialog::OnCancel() { EndDialog(UI_DialogViewContainer::kCancel); }

int UI_Dialog::RunModal() {
  // Focus has to be set before the modal run starts.
  if (okOnFocus_ && ok_) ok_->UI_GainKeyboardFocus();
  return OS_Dialog::RunModal();
}

bool UI_Dialog::UI_DoKeyboardEvent(UI_Node*, const KeyboardEvent& event) {
  if (event.GetAction() != KeyboardEvent::kKeyDown) return false;
  switch (event.GetCode()) {
    case keycode::kReturn:
    case keycode::kEnter:
      // Takes the key without acting, so Return can't get past a disabled OK button.
      if (ok_ && ok_->UI_IsDisabled()) return true;
      if (ok_)
        ok_->Press();
      else
        OnOK();
      return true;
    case keycode::kEscape:
      if (cancel_)
        cancel_->Press();
      else
        OnCancel();
      return true;
    default:
      return false;
  }
}

void UI_Dialog::UI_Draw(drawbot::DrawContext& context) { UI_DispatchDrawFromRoot(context, GetColor(277)); }

}  // namespace yului::ui
