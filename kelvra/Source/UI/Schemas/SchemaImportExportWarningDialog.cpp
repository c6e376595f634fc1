/*
 * Hands the shared apply-to-all dialog its localized title, the preference that stores the check
 * box with that preference's default, and the text control that shows the schema's name.
 */
#include "Source/UI/Schemas/SchemaImportExportWarningDialog.h"

#include "framework/appprops/AppPropsDefaults.h"
#include "model/Localize.h"

namespace kelvra::ui {

SchemaImportExportWarningDialog::SchemaImportExportWarningDialog(std::u16string schemaName)
    : ApplyToAllWarningDialog(
          "SchemaImportExportWarningDialog",
          Localize(
              "$$$/SchemaImportExportWarningDialog/SchemaImportExportWarningsDialogTitle=Confirm Overwrite"),
          "SchemaImportExportWrnApplyToAll", appProps::DefaultUInt32("SchemaImportExportWrnApplyToAll"),
          "ID_TEXT_SCHEMA_NAME", schemaName) {}

}  // namespace kelvra::ui
