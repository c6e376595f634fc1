#pragma once

#include <cstdint>
#include <string>

#include "Source/UI/CAppPropsManager.h"
#include "framework/property/Property.h"
#include "framework/property/TypeIds.h"
#include "yului/controls/UI_Checkbox.h"
#include "yului/controls/UI_StaticText.h"
#include "yului/controls/UI_TextButton.h"
#include "yului/ui/UI_ArchivedDialog.h"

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
class SchemaImportExportWarningDialog : public yului::ui::UI_ArchivedDialog,
                                        public appProps::CAppPropsManager {
 public:
  explicit SchemaImportExportWarningDialog(std::u16string schemaName);
  const char* UI_GetClassName() const override { return "kelvra::ui::SchemaImportExportWarningDialog"; }
  int RunModal() override;
  SchemaOverwriteAnswer GetResult() const { return answer_; }

 private:
  using UInt = qd::property::Property<std::uint32_t, qd::property::kTypeUInt32>;
  void OnButtonChanged(yului::controls::UI_TextButton* button);
  void OnControlChanged();
  bool ApplyToAllTicked() const;

  UInt applyToAllPreference_;
  boost::intrusive_ptr<yului::controls::UI_TextButton> skip_;
  boost::intrusive_ptr<yului::controls::UI_TextButton> replace_;
  boost::intrusive_ptr<yului::controls::UI_Checkbox> applyToAll_;
  boost::intrusive_ptr<yului::controls::UI_StaticText> message_;
  boost::intrusive_ptr<yului::controls::UI_StaticText> schemaName_;
  std::u16string name_;
  SchemaOverwriteAnswer answer_ = SkipAll;
};

}  // namespace kelvra::ui
