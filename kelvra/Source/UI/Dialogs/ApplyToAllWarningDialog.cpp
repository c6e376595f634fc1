/*
 * Asks whether to update or skip an item and combines the button pressed with the checkbox into
 * one of four answers. A button handler sets the answer and ends the dialog with kOK; RunModal
 * replaces the answer for any other ending, so it is to be read after RunModal returns.
 */
#include "Source/UI/Dialogs/ApplyToAllWarningDialog.h"

#include "Source/UI/CAppProps.h"
#include "Source/UI/Dialogs/GetDialogNode.h"
#include "Source/UI/WorkspaceAccess.h"
#include "framework/property/Atom.h"
#include "zul/utility/Resources.h"

namespace kelvra::ui {

namespace {

using yului::controls::UI_ControlChangedMessage;
using yului::controls::UI_TextButton;

// Update answers 0, or 1 with the box ticked; skip answers 2, or 3 with it ticked.
constexpr std::int32_t kThis = 0, kAll = 1, kSkip = 2, kSkipAll = 3;

}  // namespace

// Only the id of the name text varies by layout; the other ids are fixed here. appProps must
// already be set, as it is dereferenced in the initializer list.
ApplyToAllWarningDialog::ApplyToAllWarningDialog(const char* layout, std::u16string title,
                                                 const char* preference, std::uint32_t preferenceDefault,
                                                 const char* nameId, const std::u16string& name)
    : UI_ArchivedDialog(DialogSupplier(), zul::utility::GetResourceManager(), layout, std::move(title),
                        MainWindowNode()),
      applyToAllPreference_(QDGetAtom(preference), preferenceDefault, appProps->application.Get()) {
  skip_ = GetDialogNode<UI_TextButton>(*this, "ID_BTN_SKIP_CLIP");
  update_ = GetDialogNode<UI_TextButton>(*this, "ID_BTN_UPDATE_DATA");
  applyToAll_ = GetDialogNode<yului::controls::UI_Checkbox>(*this, "ID_CHECK_APPLY_TO_ALL");
  message_ = GetDialogNode<yului::controls::UI_StaticText>(*this, "ID_TEXT_MESSAGE");
  name_ = GetDialogNode<yului::controls::UI_StaticText>(*this, nameId);
  // The raw pointer captured here stays valid because skip_ and update_ hold references to the
  // buttons.
  for (UI_TextButton* button : {skip_.get(), update_.get()})
    if (button != nullptr)
      button->NotifyWhenChanged([this, button](const UI_ControlChangedMessage&) { OnButtonChanged(button); });
  if (applyToAll_)
    applyToAll_->NotifyWhenChanged([this](const UI_ControlChangedMessage&) { OnControlChanged(); });
  if (name_) name_->SetValue(name);
  // Only a stored 1 ticks the box; a 2, for instance, shows it clear.
  if (applyToAll_) applyToAll_->SetValue(applyToAllPreference_.Get() == 1u ? 1 : 0);
}

// A layout without the checkbox counts as unticked.
bool ApplyToAllWarningDialog::ApplyToAllTicked() const { return applyToAll_ && applyToAll_->GetValue() != 0; }

void ApplyToAllWarningDialog::OnButtonChanged(UI_TextButton* button) {
  const bool all = ApplyToAllTicked();
  if (button == skip_.get())
    answer_ = all ? kSkipAll : kSkip;
  else if (button == update_.get())
    answer_ = all ? kAll : kThis;
  else
    return;
  EndDialog(yului::ui::UI_DialogViewContainer::kOK);
}

// Written on each toggle, so the preference is kept even if the dialog is then closed without a
// button.
void ApplyToAllWarningDialog::OnControlChanged() { applyToAllPreference_ = ApplyToAllTicked() ? 1u : 0u; }

int ApplyToAllWarningDialog::RunModal() {
  // OnButtonChanged sets answer_ while this call is running.
  const int response = UI_ArchivedDialog::RunModal();
  // Closed from its frame or with Escape: this and every further item is left.
  if (response != yului::ui::UI_DialogViewContainer::kOK) answer_ = kSkipAll;
  return response;
}

}  // namespace kelvra::ui
