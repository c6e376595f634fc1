#pragma once

#include <cstdint>

#include "Source/UI/Dialogs/ApplyToAllWarningDialog.h"
#include "model/CClipInfo.h"

namespace kelvra::ui {

// The answer of the Script Import Warning dialog for one recorded clip.
enum ScriptUpdateAnswer : std::int32_t {
  UpdateClip = 0,      // update this clip, ask again at the next one
  UpdateAllClips = 1,  // update this and every further recorded clip
  SkipClip = 2,        // leave this clip, ask again at the next one
  SkipAllClips = 3,    // leave this and every further recorded clip
};

// "Confirm Script Metadata Update": asked before a screenplay's metadata
// overwrites the metadata of a clip that is recorded or imported. Names the
// clip; OK updates it, Skip leaves it, each for all further recorded clips
// when the check box is ticked. The box keeps its state in the preference
// "ScriptImportWrnApplyToAll". Closing the dialog any other way answers
// SkipAllClips. Modal, UI thread.
class ScriptImportWarningDialog : public ApplyToAllWarningDialog {
 public:
  explicit ScriptImportWarningDialog(CClipInfoPtr clip);
  const char* UI_GetClassName() const override { return "kelvra::ui::ScriptImportWarningDialog"; }
  ScriptUpdateAnswer GetResult() const { return static_cast<ScriptUpdateAnswer>(Answer()); }

 private:
  CClipInfoPtr clip_;
};

}  // namespace kelvra::ui
