// Auto-Match on the project: media files merged into the timestamped
// placeholders their recordings cover, only when every pairing is one file
// to one placeholder, after the crew has seen how well they matched; one
// undo step "Auto Match Clips".
#include <cstdio>
#include <list>
#include <string>
#include <vector>

#include "Source/UI/App.h"
#include "Source/UI/AppImportSupport.h"
#include "Source/UI/MessageBoxes.h"
#include "Tracebook/Tracebook.h"
#include "com/Result.h"
#include "model/Localize.h"
#include "model/UndoRedoMgr.h"
#include "model/XMPDateConversion.h"
#include "shotlist/AutoMatch.h"
#include "shotlist/AutoMatchVerdict.h"
#include "yului/dialogs/UI_MessageBox.h"

namespace kelvra::ui {

namespace {

// Pairs a batch of media files with the project's timestamped placeholders and merges each pair.
// AutoMatchClips turns the placeholders into stamps and the files into candidates, passes both to
// MatchFilesToPlaceholders and works from the index pairs that come back. Those indexes are
// positions in parallel vectors (placeholders with stamps, paths with candidates), so each two
// must grow in step. No merge is made before ConfirmAutoMatchResult has returned true, and the
// merges then share one undo group.
constexpr std::int32_t kFail = com::E_FAIL;

// Gives not_a_date_time when the creation time cannot be converted. The value is set again in the
// handler because the conversion writes through a reference and may have stored something before
// it threw.
boost::posix_time::ptime TimestampOf(const CClipInfo& clip) {
  boost::posix_time::ptime time(boost::posix_time::not_a_date_time);
  try {
    XMPDateTimeToPTime(clip.GetCreationTime(), time);
  } catch (const std::exception&) {
    time = boost::posix_time::ptime(boost::posix_time::not_a_date_time);
  }
  return time;
}

}  // namespace

// Returns true when it found nothing, so callers read true as "no timestamped placeholders". The
// size before the scan is the yardstick, which keeps the answer right for a list that already held
// entries.
bool App::CollectTimestampedPlaceholders(std::list<CClipInfoPtr>& placeholders) {
  const std::size_t before = placeholders.size();
  for (const auto& bin : bins_)
    for (std::int32_t i = 0; i < bin->GetClipCount(); ++i)
      if (CClipInfoPtr clip = bin->GetClipAt(i); clip && clip->GetStatus() == TimestampedPlaceholder)
        placeholders.push_back(clip);
  return placeholders.size() == before;
}

bool App::CanAutoMatch(const std::list<yulcore::filesupport::File>&) {
  std::list<CClipInfoPtr> placeholders;
  if (!CollectTimestampedPlaceholders(placeholders)) return true;
  ShowStopAlert(Localize("$$$/ClipList/MessageBox/AutoMatchWarningTitle=Auto-Match Warning"),
                Localize("$$$/ClipList/MessageBox/AutoMatchNoTsPhMsg=Auto-Match cannot proceed because this "
                         "project does not contain any timestamped placeholders."));
  return false;
}

std::int32_t App::AutoMatchClips(std::list<yulcore::filesupport::File> files) {
  std::list<CClipInfoPtr> placeholderList;
  if (CollectTimestampedPlaceholders(placeholderList)) return kFail;
  // Raised only after the early return above, so that path has nothing to lower.
  importsupport::SetBusy(true);
  const std::u16string label = ImportCameraLabel.Get();
  const std::vector<CClipInfoPtr> placeholders(placeholderList.begin(), placeholderList.end());
  std::vector<AutoMatchPlaceholder> stamps;
  // One stamp per placeholder in the same order, so a stamp index from the matcher also selects
  // the placeholder.
  for (const CClipInfoPtr& placeholder : placeholders) {
    AutoMatchPlaceholder stamp;
    stamp.timestamp = TimestampOf(*placeholder);
    placeholder->GetCameraLabel(stamp.cameraLabel);
    stamps.push_back(stamp);
  }

  std::vector<std::u16string> paths;
  std::vector<AutoMatchFile> candidates;
  bool skipAllDuplicates = false;
  bool skipBox = true;
  for (const yulcore::filesupport::File& file : files) {
    // A file already in the project never becomes a candidate, but it still counts in filesGiven
    // below.
    if (FindClipIndexByMediaPath(file.Path()) >= 0) {
      if (!skipAllDuplicates) {
        ShowDuplicateFileNotice(importsupport::FileNameOf(file.Path()), skipBox);
        skipAllDuplicates = skipBox;
      }
      continue;
    }
    AutoMatchFile candidate;
    candidate.start = boost::posix_time::ptime(boost::posix_time::not_a_date_time);
    // A file whose media information cannot be read is left out. One that is readable but has no
    // known start returns 0 and stays a candidate with not_a_date_time.
    if (GetMediaStartAndDuration(file.Path(), candidate.start, candidate.duration) != 0) continue;
    paths.push_back(file.Path());
    candidates.push_back(candidate);
  }
  const AutoMatchOutcome outcome = MatchFilesToPlaceholders(candidates, stamps, MultiCamera != 0u, label);

  AutoMatchCounts counts;
  // Counts the whole list, with duplicates and unreadable files. For 10 files with 2 duplicates
  // and 5 matches, the usage log gets 5 as "Total cannot merge".
  counts.filesGiven = static_cast<std::uint32_t>(files.size());
  counts.matches = static_cast<std::uint32_t>(outcome.matches.size());
  counts.withoutMatch = outcome.withoutMatch;
  counts.oneToMany = outcome.oneToMany;
  counts.manyToOne = outcome.manyToOne;
  for (const auto& [file, stamp] : outcome.matches) {
    const CClipInfoPtr& placeholder = placeholders[stamp];
    if (!placeholder->HasUserDefects()) continue;
    // Whole seconds from the start of the file to the placeholder's timestamp. For a file starting
    // at 10:00:00 and a placeholder at 10:00:30 this is 30; if the file lasts 60 seconds, limit is
    // 30 seconds in ticks, and a marker later than that would fall past the end of the media.
    const std::int64_t offset =
        (stamps[stamp].timestamp - candidates[file].start).total_microseconds() / 1000000;
    const std::int64_t limit = candidates[file].duration - offset * CClipInfo::kTicksPerSecond;
    if (placeholder->GetNextUserDefectTime(limit) != yulmediatypes::kTime_Invalid) ++counts.markersOutOfRange;
  }
  // Lowered before the confirmation, which may wait on a message box.
  importsupport::SetBusy(false);
  // Declining is not an error: the result is 0 and no placeholder has been merged.
  if (!ConfirmAutoMatchResult(counts)) return 0;

  UndoRedoMgr* undo = UndoRedoMgr::Get();
  undo->BeginUndoGroup(Localize("$$$/UndoRedo/Property/ClipInfo/AutoMatchClips=Auto Match Clips"));
  for (const auto& [file, stamp] : outcome.matches) {
    XMP_DateTime start{};
    PTimeToXMPDateTime(candidates[file].start, start);
    placeholders[stamp]->MergeMediaIntoPlaceholder(paths[file], start, candidates[file].duration);
  }
  undo->EndUndoGroup();
  if (!outcome.matches.empty()) RefreshProjectMediaFileList();
  return 0;
}

// The counts are logged before a box is shown, so the log also holds the runs that are then
// refused or cancelled.
bool App::ConfirmAutoMatchResult(const AutoMatchCounts& counts) {
  const AutoMatchVerdict verdict = DecideAutoMatch(counts);
  if (usageLogHandle_ != nullptr) {
    UTGroup group = 0;
    if (UTNewDataGroup(usageLogHandle_, "Project", "Import", "Auto-Match", &group, 0, 0) == 0) {
      const std::pair<const char*, std::uint32_t> fields[] = {
          {"Success Ratio", verdict.successRatio},
          {"Clips Selected", counts.filesGiven},
          {"Clips Matched", counts.matches},
          {"Markers Out of Range", counts.markersOutOfRange},
          {"Total cannot merge", counts.filesGiven - counts.matches},
          {"No match", counts.withoutMatch},
          {"1:Many", counts.oneToMany},
          {"Many:1", counts.manyToOne},
      };
      for (const auto& [key, value] : fields) {
        // A 32-bit integer needs at most 11 characters and the terminator, so 16 are enough.
        char text[16];
        std::snprintf(text, sizeof text, "%i", static_cast<int>(value));
        UTAddToGroup(usageLogHandle_, group, key, text);
      }
    }
  }
  if (verdict.box == AutoMatchVerdict::kProceed) return true;
  namespace button = yului::dialogs::button;
  const std::u16string help = Localize("$$$/ClipList/MessageBox/AutoMatchBtn_Help=Help");
  // An error verdict offers no way to go on, whichever button closes the box.
  if (verdict.box == AutoMatchVerdict::kError) {
    ShowMessageBoxWithHelp(Localize("$$$/ClipList/MessageBox/AutoMatchErrorTitle=Auto-Match Error"),
                           verdict.text, button::kOK | button::kHelp, yului::dialogs::icon::kStop, &help,
                           nullptr, verdict.help, false);
    return false;
  }
  // OK alone lets the merge run; any other result counts as a refusal.
  return ShowMessageBoxWithHelp(Localize("$$$/ClipList/MessageBox/AutoMatchResultTitle=Auto-Match Result"),
                                verdict.text, button::kOK | button::kCancel | button::kHelp,
                                yului::dialogs::icon::kCaution, &help, nullptr, verdict.help,
                                false) == button::kOK;
}

}  // namespace kelvra::ui
