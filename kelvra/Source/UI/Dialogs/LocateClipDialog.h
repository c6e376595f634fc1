#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Source/UI/CAppPropsManager.h"
#include "framework/property/Property.h"
#include "framework/property/TypeIds.h"
#include "model/CClipInfo.h"
#include "yului/controls/UI_Checkbox.h"
#include "yului/controls/UI_StaticText.h"
#include "yului/controls/UI_TextButton.h"
#include "yului/dialogs/FileDialogFilterInfo.h"
#include "yului/ui/UI_ArchivedDialog.h"

namespace kelvra::ui {

// "Locate Missing Clips": asks what to do with one clip whose media file is
// gone: find the file (the open-file dialog), skip the clip or take it
// offline, for this clip or, with the check box, for every remaining one.
// The check box keeps its state in the preference "LocateClipsApplyToAll".
// The caller (the clip locator, through the application) makes one dialog
// per question, runs it, and reads the result and the chosen file.
// Modal, UI thread.
class LocateClipDialog : public yului::ui::UI_ArchivedDialog, public appProps::CAppPropsManager {
 public:
  enum Result : std::int32_t {
    kLocated = 0,
    kLocatedApplyToAll = 1,
    kSkip = 2,
    kSkipAll = 3,
    kOffline = 4,
    kOfflineAll = 5,
  };

  // `showApplyToAll`: the question is one of several (the check box is
  // offered); `applyToAllChosen`: the last answer of the run was given for
  // all; `browseAtOnce`: go straight to the open-file dialog without showing
  // the question.
  LocateClipDialog(CClipInfoPtr clip, bool showApplyToAll, bool applyToAllChosen, bool browseAtOnce);
  const char* UI_GetClassName() const override { return "kelvra::ui::LocateClipDialog"; }

  int RunModal() override;
  Result GetResult() const { return result_; }
  // The chosen file: its full path, its name and its folder ("" until a
  // file was chosen).
  const std::u16string& GetChosenFilePath() const { return chosen_; }
  std::u16string GetChosenFileName() const;
  std::u16string GetChosenFolder() const;

  // The open-file dialog's one filter for media of these extensions (each
  // with its leading dot, in the media bin's order).
  static yului::dialogs::FileDialogFilterInfo MediaFilter(const std::vector<std::u16string>& extensions);
  // The open-file dialog's title for the clip's file name.
  static std::u16string BrowseTitle(const std::u16string& fileName);

 private:
  using UInt = qd::property::Property<std::uint32_t, qd::property::kTypeUInt32>;

  void OnButton(yului::controls::UI_TextButton* button);
  void OnApplyToAllChanged();
  // Runs the open-file dialog; a chosen file sets the result (true).
  bool BrowseForFile();
  bool ApplyToAllTicked() const;

  CClipInfoPtr clip_;
  bool applyToAllChosen_;
  bool browseAtOnce_;
  Result result_ = kSkipAll;
  std::u16string chosen_;
  UInt applyToAllPreference_;
  boost::intrusive_ptr<yului::controls::UI_StaticText> message_;
  boost::intrusive_ptr<yului::controls::UI_StaticText> fileName_;
  boost::intrusive_ptr<yului::controls::UI_TextButton> skip_;
  boost::intrusive_ptr<yului::controls::UI_TextButton> offline_;
  boost::intrusive_ptr<yului::controls::UI_TextButton> browse_;
  boost::intrusive_ptr<yului::controls::UI_Checkbox> applyToAll_;
};

}  // namespace kelvra::ui
