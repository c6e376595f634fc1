// Media files dropped on a row of the Project panel merged into it: a
// placeholder becomes the clip of its file, further files become new takes
// of its shot, as one undo step "Import and Merge".
#include <list>
#include <string>

#include "Source/UI/App.h"
#include "Source/UI/AppImportSupport.h"
#include "Source/UI/MessageBoxes.h"
#include "com/Result.h"
#include "model/Localize.h"
#include "model/UndoRedoMgr.h"
#include "model/XMPDateConversion.h"
#include "yulcore/Utf16.h"
#include "yului/dialogs/UI_MessageBox.h"

namespace kelvra::ui {

namespace {

// Merges dropped files into one target row. ManualMerge first removes files the project already
// has, then asks ConfirmManualMerge, and only then opens the undo group and merges file by file.
// The confirmation judges the shortened list, so the number of files left decides both the
// question asked and how a timestamped placeholder is treated. A file goes into the target itself
// while that is still a fitting placeholder, otherwise into a new record made from the target.
constexpr std::int32_t kFail = com::E_FAIL;

// Whether the clip has a comment marker at all (one that starts after -1).
bool HasCommentMarker(const CClipInfo& clip) {
  return clip.GetNextUserDefectTime(-1) != yulmediatypes::kTime_Invalid;
}

}  // namespace

// Returns kFail when there is nothing to merge, no panel or no target, and also when the merge is
// refused or cancelled. Files that cannot be read are skipped without changing the result of 0.
std::int32_t App::ManualMerge(CClipInfoPtr target, std::list<yulcore::filesupport::File> files) {
  if (files.empty() || clipListPanel_ == nullptr || !target) return kFail;
  importsupport::SetBusy(true);
  bool skipAllDuplicates = false;
  bool skipBox = true;
  for (auto it = files.begin(); it != files.end();) {
    if (FindClipIndexByMediaPath(it->Path()) < 0) {
      ++it;
      continue;
    }
    if (!skipAllDuplicates) {
      ShowDuplicateFileNotice(importsupport::FileNameOf(it->Path()), skipBox);
      skipAllDuplicates = skipBox;
    }
    // erase returns the next element, which is why the loop header does not advance the iterator
    // itself.
    it = files.erase(it);
  }
  // If every file was a duplicate the list is now empty, and the confirmation refuses it without a
  // box.
  if (!ConfirmManualMerge(target, files)) {
    importsupport::SetBusy(false);
    return kFail;
  }
  UndoRedoMgr* undo = UndoRedoMgr::Get();
  undo->BeginUndoGroup(Localize("$$$/UndoRedo/Property/ClipInfo/MateClipstoShot=Import and Merge"));
  // Taken after duplicates are removed: two dropped files of which one is already in the project
  // count as one.
  const bool one = files.size() == 1;
  for (const yulcore::filesupport::File& file : files) {
    boost::posix_time::ptime start(boost::posix_time::not_a_date_time);
    std::int64_t duration = 0;
    if (GetMediaStartAndDuration(file.Path(), start, duration) != 0) continue;
    // An unknown start stays an empty date: the markers are not moved.
    XMP_DateTime recorded{};
    if (!start.is_special()) PTimeToXMPDateTime(start, recorded);
    // Read anew for each file, because merging into the target can change its status. With three
    // files on a plain placeholder, the first goes into the target and the later ones get records
    // of their own once it is no longer a placeholder.
    const std::uint32_t status = target->GetStatus();
    CClipInfoPtr record = target;
    if (!(status == Placeholder || (status == TimestampedPlaceholder && one))) {
      // The new record is created with the target as its model, and the file is then merged into
      // it like into any placeholder. If none can be made, this file is skipped and the rest go
      // on.
      record = CreatePlaceholderClip(true, -1, target, true, false);
      if (!record) continue;
    }
    record->MergeMediaIntoPlaceholder(file.Path(), recorded, duration);
  }
  SaveModifiedClips();
  undo->EndUndoGroup();
  RefreshProjectMediaFileList();
  importsupport::SetBusy(false);
  return 0;
}

// Picks the wording, the usage label and the "already shown" flag from the number of files and the
// kind of target. Several files on a timestamped placeholder are refused outright, since its one
// timestamp can stand for one recording only.
bool App::ConfirmManualMerge(CClipInfoPtr target, std::list<yulcore::filesupport::File>& files) {
  if (!target || files.empty()) return false;
  const bool several = files.size() > 1;
  std::string label;
  if (several && target->IsTimestampedPlaceholder()) {
    ShowStopAlert(
        Localize("$$$/ClipList/Import/MergeErrorTitle_MTPH=Cannot Merge with Timestamped Placeholder"),
        Localize("$$$/ClipList/Import/MergeErrorMsg_Nto1TPH=Multiple clips cannot be merged with a "
                 "timestamped placeholder.^nThe selected clips will not be imported.^n"));
    LogUsageEvent("Project", "Import", "Manual Merge - N:TPH", 0, 0);
    return false;
  }
  const char* title = "$$$/ClipList/Import/MergeWarningTitle_MMD=Merge Metadata";
  const char* text = nullptr;
  // Default for the two cases that add takes, N:1 and 1:1, so they share one flag. Each
  // placeholder case switches to its own below.
  bool* shown = &mergeNoticeShownTake_;
  bool markers = false;
  if (several) {
    label = "Manual Merge - N:1";
    text =
        "$$$/ClipList/Import/MergeWarningMsg_Nto1=The selected clips will be imported as takes of the "
        "following shot:^n";
  } else if (target->IsTimestampedPlaceholder()) {
    label = "Manual Merge - 1:TPH";
    title = "$$$/ClipList/Import/MergeWarningTitle_MTPH=Merge with Timestamped Placeholder";
    text =
        "$$$/ClipList/Import/MergeWarningMsg_1to1TPH=The selected clip will be merged with the following "
        "timestamped placeholder:^n";
    shown = &mergeNoticeShownTPH_;
    // Looked up only here, as the hint about moving comment markers belongs to the timestamped
    // case alone.
    markers = HasCommentMarker(*target);
  } else if (target->GetStatus() == Placeholder) {
    label = "Manual Merge - 1:PH";
    text =
        "$$$/ClipList/Import/MergeWarningMsg_1to1PH=The selected clip will be merged with the following "
        "placeholder:^n";
    shown = &mergeNoticeShownPH_;
  } else {
    label = "Manual Merge - 1:1";
    text =
        "$$$/ClipList/Import/MergeWarningMsg_1to1=The selected clip will be imported as a take of the "
        "following shot:^n";
  }
  bool proceed = true;
  // Each kind of notice appears once while its flag stays set; later merges of that kind proceed
  // without a question.
  if (!*shown) {
    *shown = true;
    std::u16string message =
        Localize(text) + target->GetClipName() +
        Localize(
            "$$$/ClipList/Import/MetadataMergeWarningMsg_p2=^n^nConflicting metadata will be reconciled "
            "according to the File Handling preferences.");
    if (markers)
      message += Localize(
          "$$$/ClipList/Import/MergeWarningMsg_1to1TPH_CM=^nIt may be necessary to move any "
          "comment markers to their correct position.");
    namespace button = yului::dialogs::button;
    proceed = ShowButtonBox(Localize(title), message, button::kOK | button::kCancel, button::kOK,
                            yului::dialogs::icon::kCaution) == button::kOK;
    // The answer is added only when the box was shown, so the log can hold "Manual Merge - 1:PHOK"
    // the first time and "Manual Merge - 1:PH" after that.
    label += proceed ? "OK" : "Cancel";
  }
  LogUsageEvent("Project", "Import", label.c_str(), 0, 0);
  return proceed;
}

}  // namespace kelvra::ui
