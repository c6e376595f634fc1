#include "Source/UI/Schemas/SchemaImportExportWarningDialog.h"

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

constexpr char kPreference[] = "SchemaImportExportWrnApplyToAll";

}  // namespace

SchemaImportExportWarningDialog::SchemaImportExportWarningDialog(std::u16string schemaName)
    : UI_ArchivedDialog(
          DialogSupplier(), zul::utility::GetResourceManager(), "SchemaImportExportWarningDialog",
          Localize(
              "$$$/SchemaImportExportWarningDialog/SchemaImportExportWarningsDialogTitle=Confirm Overwrite"),
          MainWindowNode()),
      applyToAllPreference_(QDGetAtom(kPreference), appProps::DefaultUInt32(kPreference),
                            appProps->application.Get()),
      name_(std::move(schemaName)) {
  skip_ = GetDialogNode<UI_TextButton>(*this, "ID_BTN_SKIP_CLIP");
  replace_ = GetDialogNode<UI_TextButton>(*this, "ID_BTN_UPDATE_DATA");
  applyToAll_ = GetDialogNode<yului::controls::UI_Checkbox>(*this, "ID_CHECK_APPLY_TO_ALL");
  message_ = GetDialogNode<yului::controls::UI_StaticText>(*this, "ID_TEXT_MESSAGE");
  schemaName_ = GetDialogNode<yului::controls::UI_StaticText>(*this, "ID_TEXT_SCHEMA_NAME");
  for (UI_TextButton* button : {skip_.get(), replace_.get()})
    if (button != nullptr)
      button->NotifyWhenChanged([this, button](const UI_ControlChangedMessage&) { OnButtonChanged(button); });
  if (applyToAll_)
    applyToAll_->NotifyWhenChanged([this](const UI_ControlChangedMessage&) { OnControlChanged(); });
  if (schemaName_) schemaName_->SetValue(name_);
  if (applyToAll_) applyToAll_->SetValue(applyToAllPreference_.Get() == 1u ? 1 : 0);
}

bool SchemaImportExportWarningDialog::ApplyToAllTicked() const {
  return applyToAll_ && applyToAll_->GetValue() != 0;
}

void SchemaImportExportWarningDialog::OnButtonChanged(UI_TextButton* button) {
  const bool all = ApplyToAllTicked();
  if (button == skip_.get())
    answer_ = all ? SkipAll : Skip;
  else if (button == replace_.get())
    answer_ = all ? ReplaceAll : Replace;
  else
    return;
  EndDialog(yului::ui::UI_DialogViewContainer::kOK);
}

void SchemaImportExportWarningDialog::OnControlChanged() {
  applyToAllPreference_ = ApplyToAllTicked() ? 1u : 0u;
}

int SchemaImportExportWarningDialog::RunModal() {
  const int response = UI_ArchivedDialog::RunModal();
  // Closed from its frame or with Escape: this and every further schema is kept.
  if (response != yului::ui::UI_DialogViewContainer::kOK) answer_ = SkipAll;
  return response;
}

}  // namespace kelvra::ui
