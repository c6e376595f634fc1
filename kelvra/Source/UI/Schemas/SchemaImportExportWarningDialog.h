#pragma once

#include <cstdint>
#include <string>

#include "Source/UI/Dialogs/ApplyToAllWarningDialog.h"

namespace kelvra::ui {

// The answer of the schema overwrite dialog for one exported schema.
enum SchemaOverwriteAnswer : std::int32_t {
  Replace = 0,     // replace this schema, ask again at the next conflict
  ReplaceAll = 1,  // replace this and every further conflicting schema
  Skip = 2,        // keep the file's schema, ask again at the next conflict
  SkipAll = 3,     // keep the file's schema and every further one
};

// "Confirm Overwrite": asked before an exported schema replaces the schema
// of the same namespace in an existing definition file. Names the schema;
// OK replaces it, Cancel keeps the file's, each for every further conflict
// of the export when the check box is ticked. The box keeps its state in the
// preference "SchemaImportExportWrnApplyToAll". Closing the dialog any other
// way answers SkipAll. Modal, UI thread.
class SchemaImportExportWarningDialog : public ApplyToAllWarningDialog {
 public:
  explicit SchemaImportExportWarningDialog(std::u16string schemaName);
  const char* UI_GetClassName() const override { return "kelvra::ui::SchemaImportExportWarningDialog"; }
  SchemaOverwriteAnswer GetResult() const { return static_cast<SchemaOverwriteAnswer>(Answer()); }
};

}  // namespace kelvra::ui
