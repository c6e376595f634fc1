#include "Source/UI/ShotList/ScriptImportWarningDialog.h"

#include "Source/UI/CAppProps.h"
#include "Source/UI/Dialogs/GetDialogNode.h"
#include "Source/UI/WorkspaceAccess.h"
#include "framework/appprops/AppPropsDefaults.h"
#include "framework/property/Atom.h"
#include "model/Localize.h"
#include "zul/utility/Resources.h"

namespace kelvra::ui {

namespace {

using yului::controls::UI_ControlChangedMessage;
using yului::controls::UI_TextButton;

constexpr char kPreference[] = "ScriptImportWrnApplyToAll";

}  // namespace

ScriptImportWarningDialog::ScriptImportWarningDialog(CClipInfoPtr clip)
    : UI_ArchivedDialog(
          DialogSupplier(), zul::utility::GetResourceManager(), "ScriptImportWarningDialog",
          Localize(
              "$$$/ScriptImportWarningDialog/ScriptImportWarningsDialogTitle=Confirm Script Metadata Update"),
          MainWindowNode()),
      applyToAllPreference_(QDGetAtom(kPreference), appProps::DefaultUInt32(kPreference),
                            appProps->application.Get()),
      clip_(std::move(clip)) {
  skip_ = GetDialogNode<UI_TextButton>(*this, "ID_BTN_SKIP_CLIP");
  update_ = GetDialogNode<UI_TextButton>(*this, "ID_BTN_UPDATE_DATA");
  applyToAll_ = GetDialogNode<yului::controls::UI_Checkbox>(*this, "ID_CHECK_APPLY_TO_ALL");
  message_ = GetDialogNode<yului::controls::UI_StaticText>(*this, "ID_TEXT_MESSAGE");
  clipName_ = GetDialogNode<yului::controls::UI_StaticText>(*this, "ID_TEXT_RECORDED_CLIPNAME");
  for (UI_TextButton* button : {skip_.get(), update_.get()})
    if (button != nullptr)
      button->NotifyWhenChanged([this, button](const UI_ControlChangedMessage&) { OnButtonChanged(button); });
  if (applyToAll_)
    applyToAll_->NotifyWhenChanged([this](const UI_ControlChangedMessage&) { OnControlChanged(); });
  if (clipName_ && clip_) clipName_->SetValue(clip_->GetClipName());
  if (applyToAll_) applyToAll_->SetValue(applyToAllPreference_.Get() == 1u ? 1 : 0);
}

bool ScriptImportWarningDialog::ApplyToAllTicked() const {
  return applyToAll_ && applyToAll_->GetValue() != 0;
}

void ScriptImportWarningDialog::OnButtonChanged(UI_TextButton* button) {
  const bool all = ApplyToAllTicked();
  if (button == skip_.get())
    answer_ = all ? SkipAllClips : SkipClip;
  else if (button == update_.get())
    answer_ = all ? UpdateAllClips : UpdateClip;
  else
    return;
  EndDialog(yului::ui::UI_DialogViewContainer::kOK);
}

void ScriptImportWarningDialog::OnControlChanged() { applyToAllPreference_ = ApplyToAllTicked() ? 1u : 0u; }

int ScriptImportWarningDialog::RunModal() {
  const int response = UI_ArchivedDialog::RunModal();
  // Closed from its frame or with Escape: nothing is updated.
  if (response != yului::ui::UI_DialogViewContainer::kOK) answer_ = SkipAllClips;
  return response;
}

}  // namespace kelvra::ui
