// Where a media file brought in from a camera starts on the wall clock, and
// how long it is: what Auto-Match and the merge into placeholders compare
// with the placeholders' timestamps.
#include <sys/stat.h>

#include <string>

#include "Source/UI/App.h"
#include "Source/UI/CUserNotification.h"
#include "base/Paths.h"
#include "model/ClipNameTables.h"
#include "model/Localize.h"
#include "model/StringUtility.h"
#include "shotlist/MediaStartTime.h"
#include "xmp/XMP.h"
#include "yulcore/Utf16.h"

namespace kelvra::ui {

void App::ReadMediaXMPDates(const std::u16string& path, XMP_DateTime& shotDate, XMP_DateTime& createDate) {
  shotDate = XMP_DateTime{};
  createDate = XMP_DateTime{};
  try {
    SXMPFiles files;
    if (!files.OpenFile(base::ToPosixPath(yulcore::ToUTF8(path)), GetXMPFileFormatForPath(path),
                        kXMPFiles_OpenForRead | kXMPFiles_OpenOnlyXMP | kXMPFiles_OpenUseSmartHandler))
      return;
    SXMPMeta meta;
    const bool read = files.GetXMP(&meta);
    files.CloseFile();
    if (!read) return;
    if (!meta.GetProperty_Date(kXMP_NS_DM, "xmpDM:shotDate", &shotDate, nullptr)) shotDate = XMP_DateTime{};
    if (!meta.GetProperty_Date(kXMP_NS_XMP, "xmp:CreateDate", &createDate, nullptr))
      createDate = XMP_DateTime{};
  } catch (...) {
    // An unreadable packet gives no dates; the file's own time stands.
    shotDate = XMP_DateTime{};
    createDate = XMP_DateTime{};
  }
}

std::int32_t App::GetMediaStartAndDuration(const std::u16string& path, boost::posix_time::ptime& start,
                                           std::int64_t& duration) {
  qd::ctrl::MediaInfo info;
  const std::int32_t result = GetClipMediaAccess().GetMediaInfo(path, &info);
  if (result < 0) return result;
  MediaDates dates;
  dates.duration = info.duration;
  dates.recordedDate = info.creationTime;
  dates.recordedTime = info.importerTime;
  if (dates.recordedDate <= 0 && dates.duration > 0) {
    ReadMediaXMPDates(path, dates.shotDate, dates.createDate);
    struct stat status {};
    if (::stat(base::ToPosixPath(yulcore::ToUTF8(path)).c_str(), &status) == 0)
      dates.modified = static_cast<std::int64_t>(status.st_mtime);
  }
  const boost::posix_time::ptime found = MediaStartOf(dates);
  duration = info.duration;
  if (found.is_special()) return 0;
  start = found;
  const std::string text = CameraOffsetString.Get();
  if (const auto offset = ParseCameraOffset(text)) {
    start -= *offset;
  } else if (refusedCameraOffset_ != text) {
    // Said once for each text: every file of an import would say it again.
    refusedCameraOffset_ = text;
    CUserNotification::Get()->PostMessage(
        utility::FillParameters(
            Localize("$$$/App/UserMessages/Import/BadCameraOffset=The camera date and time offset \"^1\" "
                     "cannot be read; media start times are used without it."),
            {yulcore::ToUTF16(text)}),
        8, CUserNotification::kError, 2, false);
    CUserNotification::Get()->QueueClear();
  }
  return 0;
}

}  // namespace kelvra::ui
