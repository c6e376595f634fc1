#pragma once

#include <cstdint>

#include "Source/UI/CAppPropsManager.h"
#include "framework/property/Property.h"
#include "framework/property/TypeIds.h"
#include "model/CClipInfo.h"
#include "yului/controls/UI_Checkbox.h"
#include "yului/controls/UI_StaticText.h"
#include "yului/controls/UI_TextButton.h"
#include "yului/ui/UI_ArchivedDialog.h"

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
class ScriptImportWarningDialog : public yului::ui::UI_ArchivedDialog, public appProps::CAppPropsManager {
 public:
  explicit ScriptImportWarningDialog(CClipInfoPtr clip);
  const char* UI_GetClassName() const override { return "kelvra::ui::ScriptImportWarningDialog"; }
  int RunModal() override;
  ScriptUpdateAnswer GetResult() const { return answer_; }

 private:
  using UInt = qd::property::Property<std::uint32_t, qd::property::kTypeUInt32>;
  void OnButtonChanged(yului::controls::UI_TextButton* button);
  void OnControlChanged();
  bool ApplyToAllTicked() const;

  UInt applyToAllPreference_;
  boost::intrusive_ptr<yului::controls::UI_TextButton> skip_;
  boost::intrusive_ptr<yului::controls::UI_TextButton> update_;
  boost::intrusive_ptr<yului::controls::UI_Checkbox> applyToAll_;
  boost::intrusive_ptr<yului::controls::UI_StaticText> message_;
  boost::intrusive_ptr<yului::controls::UI_StaticText> clipName_;
  CClipInfoPtr clip_;
  ScriptUpdateAnswer answer_ = SkipAllClips;
};

}  // namespace kelvra::ui
