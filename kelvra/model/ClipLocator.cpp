/*
 * Relinks clips to media that is no longer at its stored path. LocateAll and LocateClips clear the
 * earlier decision and then pass their clips one by one to Locate, which tries the remembered
 * folders, then a standing skip or offline decision, and then the dialog. An apply-to-all answer
 * is carried to later clips in two ways: links through folders_, skip and offline through
 * decision_. Calling Locate directly keeps whatever decision is in force.
 */
#include "model/ClipLocator.h"

#include "model/CClipBin.h"
#include "model/Localize.h"
#include "model/UndoRedoMgr.h"
#include "yulcore/Utf16.h"

namespace kelvra::ui {

namespace {

std::u16string FileNameOf(const std::u16string& path) {
  // Both separators count, so "C:\Media\a.mov" gives "a.mov". A path without one is returned
  // whole, while FolderOf returns an empty string for it.
  const std::size_t slash = path.find_last_of(u"/\\");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

std::u16string FolderOf(const std::u16string& path) {
  const std::size_t slash = path.find_last_of(u"/\\");
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

}  // namespace

void ClipLocator::StartRun() {
  // -1 equals none of the Answer values, so it means that no decision stands. The remembered
  // folders are not cleared here.
  decision_ = -1;
  applyToAll_ = false;
}

void ClipLocator::LocateAll(const std::vector<CClipBin*>& bins) {
  StartRun();
  for (CClipBin* bin : bins)
    for (std::int32_t i = 0; bin != nullptr && i < bin->GetClipCount(); ++i)
      Locate(bin->GetClipAt(i), true, false, false);
}

void ClipLocator::LocateClips(const std::vector<CClipInfoPtr>& clips, bool askAlways, bool force) {
  StartRun();
  for (const CClipInfoPtr& clip : clips) Locate(clip, true, askAlways, force);
}

bool ClipLocator::NameTakenByAnotherClip(const std::u16string& name, const CClipInfo* clip) {
  CClipInfoPtr found;
  // The host is already told to skip this clip; the pointer comparison also covers a host that
  // returns it anyway.
  return Host().FindClipByFileName(name, clip, found) && found && found.get() != clip;
}

void ClipLocator::Link(const CClipInfoPtr& clip, const std::u16string& path) {
  // The mark is cleared before the undo group opens, so this call lies outside the "Link Media"
  // step.
  clip->SetNeverAskToLocate(false);
  UndoRedoMgr* undo = UndoRedoMgr::Get();
  undo->BeginUndoGroup(Localize("$$$/UndoRedo/ClipEvent/ClipLocator/LinkMedia=Link Media"));
  clip->LinkMedia(path);
  undo->EndUndoGroup();
}

void ClipLocator::Locate(const CClipInfoPtr& clip, bool several, bool askAlways, bool force) {
  if (!clip) return;
  // A placeholder is never counted as missing, and askAlways overrides just the never-ask mark. A
  // clip that is not missing goes on only with force.
  const bool missing = !clip->IsPlaceholder() && !clip->MediaFileExists(clip->GetMediaFilePath(), false) &&
                       (askAlways || !clip->GetNeverAskToLocate());
  if (!missing && !force) return;

  if (several) {
    // Every remembered folder that holds the file links it; the last wins.
    bool found = false;
    for (const std::u16string& folder : folders_) {
      const std::u16string candidate = folder + u"/" + clip->GetFileName();
      if (!clip->MediaFileExists(candidate, false) || NameTakenByAnotherClip(clip->GetFileName(), clip.get()))
        continue;
      Link(clip, candidate);
      found = true;
    }
    if (found) return;
  }
  // An earlier answer for the whole run settles this clip without a dialog. Both decisions refresh
  // status and editability, but only offline also marks the clip never to be asked for.
  if (decision_ == kSkipAll || decision_ == kOfflineAll) {
    clip->UpdateStatus(false, false, false);
    clip->UpdateEditable(false);
    if (decision_ == kOfflineAll) clip->SetNeverAskToLocate(true);
    return;
  }
  for (;;) {
    std::u16string chosen;
    const std::int32_t answer = Host().RunLocateClipDialog(clip, several, applyToAll_, force, chosen);
    switch (answer) {
      case kLink:
      case kLinkAll: {
        const std::u16string name = FileNameOf(chosen);
        if (NameTakenByAnotherClip(name, clip.get())) {
          Host().ShowStopAlert(
              Localize("$$$/LocateClipsDialog/MessageBox/ImportFileErrorTitle=Duplicate File"),
              Localize("$$$/LocateClipsDialog/MessageBox/ImportFileErrorMsg1=The following file cannot be "
                       "linked to this clip because a file by the same name is already in the project:^n^n") +
                  name);
          // This continues the outer loop, so the dialog opens again with an empty path and the
          // clip stays unlinked until another answer comes.
          continue;
        }
        Link(clip, chosen);
        applyToAll_ = answer == kLinkAll;
        // Choosing "D:/Shots/a.mov" for all remembers "D:/Shots", and a later clip named "b.mov"
        // is then tried as "D:/Shots/b.mov". No decision is stored, so clips not found there still
        // bring up the dialog.
        if (applyToAll_) folders_.push_back(FolderOf(chosen));
        decision_ = -1;
        return;
      }
      case kSkip:
      case kSkipAll:
        clip->UpdateStatus(false, false, false);
        clip->UpdateEditable(false);
        applyToAll_ = answer == kSkipAll;
        decision_ = applyToAll_ ? kSkipAll : -1;
        return;
      case kOffline:
      case kOfflineAll:
        clip->UpdateStatus(false, false, false);
        clip->UpdateEditable(false);
        clip->SetNeverAskToLocate(true);
        applyToAll_ = answer == kOfflineAll;
        decision_ = applyToAll_ ? kOfflineAll : -1;
        return;
      default:
        // This leaves the switch but not the loop, so an answer outside the enum asks again.
        break;
    }
  }
}

}  // namespace kelvra::ui
