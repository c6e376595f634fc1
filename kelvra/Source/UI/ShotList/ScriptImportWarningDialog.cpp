/*
 * Fills the general apply-to-all warning with the title, preference and clip name for a script
 * metadata update.
 */
#include "Source/UI/ShotList/ScriptImportWarningDialog.h"

#include "framework/appprops/AppPropsDefaults.h"
#include "model/Localize.h"

namespace kelvra::ui {

// The base is initialized before clip_, so the name is read before the pointer is moved away. A
// null clip gives an empty name.
ScriptImportWarningDialog::ScriptImportWarningDialog(CClipInfoPtr clip)
    : ApplyToAllWarningDialog(
          "ScriptImportWarningDialog",
          Localize(
              "$$$/ScriptImportWarningDialog/ScriptImportWarningsDialogTitle=Confirm Script Metadata Update"),
          "ScriptImportWrnApplyToAll", appProps::DefaultUInt32("ScriptImportWrnApplyToAll"),
          "ID_TEXT_RECORDED_CLIPNAME", clip ? clip->GetClipName() : std::u16string()),
      clip_(std::move(clip)) {}

}  // namespace kelvra::ui
