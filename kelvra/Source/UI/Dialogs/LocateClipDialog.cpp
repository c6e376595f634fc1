/*
 * Puts one question about a clip without its media and turns the answer into a result code and,
 * for a located file, its path. The constructor wires the layout's controls and seeds the check
 * box from its preference. OnButton maps a button to a result and closes the dialog, with the
 * browse button going through BrowseForFile first. RunModal has a second path that leaves the
 * question out and runs the open-file dialog alone. Both paths may still change the result at
 * their end, so it is to be read after RunModal has returned.
 */
#include "Source/UI/Dialogs/LocateClipDialog.h"

#include "Source/UI/CAppProps.h"
#include "Source/UI/FindControl.h"
#include "Source/UI/WorkspaceAccess.h"
#include "framework/appprops/AppPropsDefaults.h"
#include "framework/property/Atom.h"
#include "mezzanine/mediabin/MediaBin.h"
#include "model/Localize.h"
#include "yului/dialogs/OS_FileOpenDialog.h"
#include "zul/utility/Resources.h"

namespace kelvra::ui {

namespace {

using yului::controls::UI_ControlChangedMessage;
using yului::controls::UI_TextButton;

constexpr char kPreference[] = "LocateClipsApplyToAll";

// Either separator counts, so a path that mixes them splits at the last one of both kinds; npos
// when there is none.
std::size_t LastSeparator(const std::u16string& path) { return path.find_last_of(u"/\\"); }

// The media bin's extensions; none while no media bin runs (the open-file
// dialog then shows every file).
std::vector<std::u16string> MediaBinExtensions() {
  if (mezzanine::MediaBin* bin = mezzanine::MediaBin::Peek()) return bin->GetSupportedExtensions();
  return {};
}

}  // namespace

LocateClipDialog::LocateClipDialog(CClipInfoPtr clip, bool showApplyToAll, bool applyToAllChosen,
                                   bool browseAtOnce)
    : UI_ArchivedDialog(DialogSupplier(), zul::utility::GetResourceManager(), "LocateClipDialog",
                        Localize("$$$/LocateClipsDialog/LocateClipsDialogTitle=Locate Missing Clips"),
                        MainWindowNode()),
      clip_(std::move(clip)),
      applyToAllChosen_(applyToAllChosen),
      browseAtOnce_(browseAtOnce),
      applyToAllPreference_(QDGetAtom(kPreference), appProps::DefaultUInt32(kPreference),
                            appProps->application.Get()) {
  const yului::ui::UI_NodeMap& nodes = GetNodeMap();
  message_ = FindControl<yului::controls::UI_StaticText>(nodes, "ID_TEXT_MESSAGE");
  fileName_ = FindControl<yului::controls::UI_StaticText>(nodes, "ID_TEXT_MISSING_FILENAME");
  skip_ = FindControl<UI_TextButton>(nodes, "ID_BTN_SKIP");
  offline_ = FindControl<UI_TextButton>(nodes, "ID_BTN_OFFLINE");
  browse_ = FindControl<UI_TextButton>(nodes, "ID_BTN_BROWSE");
  applyToAll_ = FindControl<yului::controls::UI_Checkbox>(nodes, "ID_CHECK_APPLY_TO_ALL");
  // Each callback holds its button as a plain pointer, which the member of the same dialog keeps
  // alive; OnButton tells the three apart by that address.
  for (UI_TextButton* button : {skip_.get(), offline_.get(), browse_.get()})
    if (button != nullptr)
      button->NotifyWhenChanged([this, button](const UI_ControlChangedMessage&) { OnButton(button); });
  if (applyToAll_)
    applyToAll_->NotifyWhenChanged([this](const UI_ControlChangedMessage&) { OnApplyToAllChanged(); });
  // Cancel is the only dialog button: Escape and the close box answer it.
  SetButtons(nullptr, FindControl<UI_TextButton>(nodes, "ID_BTN_CANCEL"));

  if (fileName_ && clip_) fileName_->SetValue(clip_->GetFileName());
  if (applyToAll_) {
    applyToAll_->SetValue(applyToAllPreference_.Get() == 1u ? 1 : 0);
    if (!showApplyToAll) {
      // A hidden box has to read as clear: ApplyToAllTicked looks at its value, and a stored tick
      // would turn the answer for this clip into one for all.
      applyToAll_->SetValue(0);
      applyToAll_->UI_Hide();
    }
  }
  if (browseAtOnce_) UI_Hide();
}

// A layout without the box counts as not ticked.
bool LocateClipDialog::ApplyToAllTicked() const { return applyToAll_ && applyToAll_->GetValue() != 0; }

void LocateClipDialog::OnApplyToAllChanged() { applyToAllPreference_ = ApplyToAllTicked() ? 1u : 0u; }

void LocateClipDialog::OnButton(UI_TextButton* button) {
  const bool all = ApplyToAllTicked();
  if (button == skip_.get()) result_ = all ? kSkipAll : kSkip;
  if (button == offline_.get()) result_ = all ? kOfflineAll : kOffline;
  // An open-file dialog closed without a file answers nothing: the question
  // stays until one of its buttons answers it.
  if (button == browse_.get() && !BrowseForFile()) return;
  // Skip and offline also close with kOK, because RunModal takes any other response for a cancel
  // and overwrites the result.
  EndDialog(yului::ui::UI_DialogViewContainer::kOK);
}

// Extensions {".mov", ".mp4"} give the patterns "*.mov;*.mp4" for the visible text and the plain
// list "mov;mp4" for the other two members.
yului::dialogs::FileDialogFilterInfo LocateClipDialog::MediaFilter(
    const std::vector<std::u16string>& extensions) {
  std::u16string patterns, plain;
  for (const std::u16string& extension : extensions) {
    // After the first extension the patterns hold at least a "*", even if that extension was
    // empty, so this one test keeps the separators of both lists in step.
    if (!patterns.empty()) {
      patterns += u';';
      plain += u';';
    }
    patterns += u"*" + extension;
    plain += extension.empty() || extension[0] != u'.' ? extension : extension.substr(1);
  }
  std::u16string text = Localize("$$$/LocateClipsDialog/FileFormats=All Supported Files (@0)");
  const std::size_t at = text.find(u"@0");
  if (at != std::u16string::npos) text.replace(at, 2, patterns);
  return {text, plain, plain};
}

std::u16string LocateClipDialog::BrowseTitle(const std::u16string& fileName) {
  return Localize("$$$/LocateClipsDialog/OpenDialogTitle1=Where is the file ") + fileName +
         Localize("$$$/LocateClipsDialog/OpenDialogTitle2=?");
}

bool LocateClipDialog::BrowseForFile() {
  const std::u16string name = clip_ ? clip_->GetFileName() : std::u16string();
  yului::dialogs::OS_FileOpenDialog open(MainWindowNode(), {MediaFilter(MediaBinExtensions())}, 0, 0, {},
                                         BrowseTitle(name));
  // On this return neither the result nor the chosen path has been touched, which both callers
  // rely on.
  if (open.RunModal() != yului::dialogs::OS_FileDialogBase::kOK || open.GetFile().empty()) return false;
  chosen_ = open.GetFile();
  result_ = ApplyToAllTicked() ? kLocatedApplyToAll : kLocated;
  return true;
}

int LocateClipDialog::RunModal() {
  if (browseAtOnce_) {
    BrowseForFile();
    // An earlier answer for all carries over to this file, so the caller sees kLocatedApplyToAll
    // although no box was ticked here.
    if (applyToAllChosen_ && result_ == kLocated) result_ = kLocatedApplyToAll;
    // Closing the open-file dialog without a file skips only this clip.
    if (result_ != kLocated && result_ != kLocatedApplyToAll) result_ = kSkip;
    return yului::ui::UI_DialogViewContainer::kOK;
  }
  const int response = UI_ArchivedDialog::RunModal();
  // Escape, the close box and Cancel end the whole run: whatever a button had set gives way to
  // kSkipAll.
  if (response != yului::ui::UI_DialogViewContainer::kOK) result_ = kSkipAll;
  return response;
}

// "/media/a.mov" gives "a.mov"; a path without a separator is returned whole.
std::u16string LocateClipDialog::GetChosenFileName() const {
  const std::size_t slash = LastSeparator(chosen_);
  return slash == std::u16string::npos ? chosen_ : chosen_.substr(slash + 1);
}

// "/media/a.mov" gives "/media", without the separator; "/a.mov" and a bare name both give an
// empty folder.
std::u16string LocateClipDialog::GetChosenFolder() const {
  const std::size_t slash = LastSeparator(chosen_);
  return slash == std::u16string::npos ? std::u16string() : chosen_.substr(0, slash);
}

}  // namespace kelvra::ui
