// Linking a media file to a clip as undo records of the current step, and
// the clip's format values taken from the media information.
#include <sys/stat.h>

#include <boost/date_time/c_local_time_adjustor.hpp>
#include <boost/date_time/posix_time/conversion.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <optional>

#include "capture/device/Device.h"
#include "model/CClipInfo.h"
#include "model/ClipAtoms.h"
#include "model/ClipModelHost.h"
#include "model/ClipNameTables.h"
#include "model/UndoRedoClipBackupXMP.h"
#include "model/UndoRedoMgr.h"
#include "yulcore/Utf16.h"
#include "yulcore/filesupport/File.h"

namespace kelvra::ui {

namespace {

// Links a media file to a clip and takes the clip's format values from the media information.
// LinkMedia checks the path, records a backup step and sets the folder and name; the later steps
// build the media path from those two, so they must come after. RefreshFromMedia gets the
// information from the host and ApplyMediaFormat spreads it over the properties. An undo flag runs
// through these methods and chooses between undo records and direct setters. Merging into a
// placeholder is a link followed by a shift of the comment markers.
const ClipAtoms& A() { return ClipAtoms::Get(); }

// Paths of this length or more are refused, so the longest accepted has 1,023 units.
constexpr std::size_t kPathUnits = 1024;

bool MediaExists(const std::u16string& path) {
  return !path.empty() && yulcore::filesupport::File(path).Exists();
}

// The whole seconds from `a` to `b`, truncated toward zero; none when
// either date is missing or outside the calendar.
std::optional<std::int64_t> WholeSecondsBetween(const XMP_DateTime& a, const XMP_DateTime& b) {
  try {
    boost::posix_time::ptime ta, tb;
    XMPDateTimeToPTime(a, ta);
    XMPDateTimeToPTime(b, tb);
    // A special value such as not-a-date-time has no usable difference.
    if (ta.is_special() || tb.is_special()) return std::nullopt;
    // The result is b minus a: 1.5 s earlier is -1,500,000 microseconds, which divides to -1.
    return (tb - ta).total_microseconds() / 1000000;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// When the media was recorded: the recording date's day at midnight plus
// its time of day, else the file's creation time in local time; none when
// neither can be had.
std::optional<XMP_DateTime> RecordDateOf(const qd::ctrl::MediaInfo& info, const std::u16string& path) {
  boost::posix_time::ptime when;
  if (info.creationTime > 0) {
    // Only the day comes from creationTime; the clock time comes from importerTime. A date on 4
    // March at 15:30 with an importer time of 36,000 s gives 4 March, 10:00:00.
    when = boost::posix_time::ptime(
               boost::posix_time::from_time_t(static_cast<std::time_t>(info.creationTime)).date()) +
           boost::posix_time::seconds(info.importerTime / yulmediatypes::kTicksPerSecond);
  } else {
    try {
      const boost::posix_time::ptime created = yulcore::filesupport::File(path).Created();
      // The local clock cannot give a time before 1970.
      if (created < boost::posix_time::from_time_t(0)) return std::nullopt;
      // The file's creation time is taken as UTC, so it has to be converted before it can serve as
      // a local date.
      when = boost::date_time::c_local_adjustor<boost::posix_time::ptime>::utc_to_local(created);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  XMP_DateTime date{};
  PTimeToXMPDateTime(when, date);
  return date;
}

}  // namespace

// Pairs are compared as given, without reducing them: 10:11 gives 1, but 20:22 is not in the table
// and gives -1. ApplyMediaFormat stores nothing for -1.
std::int32_t PixelAspectRatioCode(std::uint32_t numerator, std::uint32_t denominator) {
  struct Pair {
    std::uint32_t numerator, denominator;
    std::int32_t code;
  };
  static constexpr Pair kCodes[] = {{1, 1, 0},      {10, 11, 1}, {40, 33, 2}, {768, 702, 3},
                                    {1024, 702, 4}, {4, 3, 5},   {3, 2, 7}};
  for (const Pair& pair : kCodes)
    if (pair.numerator == numerator && pair.denominator == denominator) return pair.code;
  return -1;
}

void CClipInfo::UpdateFileSize(bool undo) {
  struct stat info {};
  // A file that is missing, empty or not a regular file leaves the stored size as it was.
  if (::stat(yulcore::ToUTF8(GetMediaFilePath()).c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_size <= 0)
    return;
  const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
  if (undo)
    ExecuteSetProp(qd::property::kTypeUInt64, A().fileSize, &size, sizeof size, false, false);
  else
    SetFileSize(size);
}

void CClipInfo::ApplyMediaFormat(const qd::ctrl::MediaInfo& info, bool undo, bool forceDate) {
  const std::u16string path = GetMediaFilePath();
  if (!MediaExists(path)) return;
  const std::int64_t frameDuration = trovan::device::SnapTicksPerFrame(info.frameDuration, false);
  const std::int32_t aspect = PixelAspectRatioCode(info.pixelAspectNumerator, info.pixelAspectDenominator);
  const std::int32_t fieldOrder = FieldTypeToFieldOrder(info.fieldType);
  const XMP_DateTime had = GetCreationTime();
  // An existing date is kept unless forced; only a date whose year and month are both 0 counts as
  // missing.
  const std::optional<XMP_DateTime> recorded =
      forceDate || (had.year == 0 && had.month == 0) ? RecordDateOf(info, path) : std::nullopt;
  // A start time already set is kept, and a media start of 0 would change nothing.
  const bool setStart = GetStartTime() == 0 && info.mediaStart != 0;
  const float aspectValue = static_cast<float>(aspect);

  // Each value becomes an undo record of the current step. Markers are not shifted on this path;
  // MergeMediaIntoPlaceholder does that itself after the link.
  if (undo) {
    using namespace qd::property;
    ExecuteSetProp(kTypeInt64, A().duration2, &info.duration, sizeof info.duration, false, false);
    ExecuteSetProp(kTypeInt64, A().frameDuration2, &frameDuration, sizeof frameDuration, false, false);
    if (setStart)
      ExecuteSetProp(kTypeInt64, A().startTime2, &info.mediaStart, sizeof info.mediaStart, false, false);
    ExecuteSetProp(kTypeUInt32, A().imageWidth, &info.width, sizeof info.width, false, false);
    ExecuteSetProp(kTypeUInt32, A().imageHeight, &info.height, sizeof info.height, false, false);
    if (recorded) {
      const XMPDateTimeBytes bytes = EncodeXMPDateTime(*recorded);
      ExecuteSetProp(kTypeData, A().creationTime, bytes.data(), static_cast<std::int32_t>(bytes.size()),
                     false, false);
    }
    if (aspect != -1)
      ExecuteSetProp(kTypeFloat32, A().pixelAspectRatio, &aspectValue, sizeof aspectValue, false, false);
    if (fieldOrder != -1)
      ExecuteSetProp(kTypeInt32, A().fieldOrder, &fieldOrder, sizeof fieldOrder, false, false);
    return;
  }
  // Read before the setters below, because afterwards the comparison at the end could not see a
  // change.
  const std::int64_t previousFrameDuration = GetFrameDuration();
  // Has to be set before the markers are shifted, since the new duration is their limit.
  SetDuration(info.duration);
  SetFrameDuration(frameDuration);
  SetImageSize(info.width, info.height);
  if (setStart) SetStartTime(info.mediaStart);
  if (aspect != -1) SetPixelAspectRatio(aspectValue);
  if (fieldOrder != -1) SetFieldOrder(fieldOrder);
  if (recorded) SetCreationTime(*recorded);
  // Markers past the new length go to its end.
  if (frameDuration != previousFrameDuration) ShiftUserDefects(0, GetDuration(), 0, false);
}

void CClipInfo::ApplyMediaInfo(const qd::ctrl::MediaInfo& info, bool commit) {
  ApplyMediaFormat(info, false, false);
  // Without commit the new values stay in the properties, and the XMP packet is not rewritten
  // here.
  if (commit) CommitChanges(false);
}

void CClipInfo::RefreshFromMedia(bool apply, bool undo, bool forceDate) {
  const std::u16string path = GetMediaFilePath();
  if (!MediaExists(path)) return;
  ClipModelHost& host = GetClipModelHost();
  if (apply) {
    qd::ctrl::MediaInfo info{};
    if (host.GetMediaInfo(path, info)) ApplyMediaFormat(info, undo, forceDate);
  } else {
    // Only starts the request: the information is not applied in this call.
    host.GetMediaInfoAsync(path);
  }
  // Asked for after the request, so that the stored state reflects it.
  SetMediaProbeState(host.GetImporterStatus(path));
}

bool CClipInfo::LinkMedia(const std::u16string& path) {
  // A longer path would be cut to another file's name: refused.
  if (path.size() >= kPathUnits) return false;
  // Either separator is accepted. "/media/a.mov" splits into "/media" and "a.mov"; a path that
  // ends in a separator has no name and is refused.
  const std::size_t slash = path.find_last_of(u"/\\");
  // A path without a folder names no file the clip could keep.
  if (slash == std::u16string::npos || slash + 1 == path.size()) return false;
  const std::u16string folder = path.substr(0, slash);
  const std::u16string name = path.substr(slash + 1);
  ClipModelHost& host = GetClipModelHost();
  const CClipInfoPtr self = host.FindClipPtr(this);
  // The backup record needs a shared pointer to this clip. This is the last refusal: up to here
  // nothing has changed, so false means an untouched clip.
  if (!self) return false;
  // The steps below change many properties: the metadata index is updated
  // once, after them.
  host.SuspendMetadataCache(true);
  UndoRedoMgr* undo = UndoRedoMgr::Get();
  // Executed before the property records, so the backup is made while the clip still has its old
  // values.
  undo->Execute(new UndoRedoClipBackupXMP(nullptr, self, path, true));
  const std::uint32_t absolute = 0;
  ExecuteSetProp(qd::property::kTypeUInt32, A().relativePath, &absolute, sizeof absolute, true, true);
  ExecuteSetProp(qd::property::kTypeWcString, A().importPath, folder.data(),
                 static_cast<std::int32_t>(folder.size() * sizeof(char16_t)), false, false);
  ExecuteSetProp(qd::property::kTypeWcString, A().fileName, name.data(),
                 static_cast<std::int32_t>(name.size() * sizeof(char16_t)), false, false);
  SetExtensionFromFileName(name, true);
  UpdateFileSize(true);
  // Applies at once, as undo records, and forces the recording date over one already set.
  RefreshFromMedia(true, true, true);
  UpdateStatus(true, false, false);
  ReadPropertiesFromXMP(0, true, true);
  // Resumed only after the last step that changes properties; every path from the suspension leads
  // through here, short of an exception.
  host.SuspendMetadataCache(false);
  UpdateEditable(true);
  return true;
}

bool CClipInfo::MergeMediaIntoPlaceholder(const std::u16string& path, const XMP_DateTime& recordDate,
                                          std::int64_t markerLimit) {
  BeginMerge();
  // Read before the link, because linking forces the media's own date into the creation time.
  const XMP_DateTime planned = GetCreationTime();
  const bool linked = LinkMedia(path);
  if (linked && HasUserDefects()) {
    // An unknown start moves nothing; a difference of any size, -1 s
    // included, moves the markers.
    if (const std::optional<std::int64_t> seconds = WholeSecondsBetween(recordDate, planned))
      ShiftUserDefects(*seconds * kTicksPerSecond, markerLimit, 0, true);
  }
  // Reached after a refused link too, so that each begin has its end.
  EndMerge();
  return linked;
}

}  // namespace kelvra::ui
