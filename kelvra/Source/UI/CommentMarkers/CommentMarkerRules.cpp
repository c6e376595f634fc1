/*
 * Answers whether a comment marker may go in at the current time, and does the time arithmetic
 * around it. The insert check combines selection, existing markers, edit state and media source.
 * The age calculation gives the tick position of a timestamped placeholder's markers, and the text
 * function turns ticks into time code. The only state kept between calls is the replaceable clock,
 * which the age calculation alone reads.
 */
#include "Source/UI/CommentMarkers/CommentMarkerRules.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <exception>

#include "Source/UI/ClipMediaAccess.h"
#include "model/XMPDateConversion.h"
#include "yulmediatypes/TimeDisplay.h"

namespace kelvra::ui {

namespace {

std::function<XMP_DateTime()>& NowFunction() {
  // Built at first use, so it exists whenever a clock is set; empty means the system clock.
  static std::function<XMP_DateTime()> now;
  return now;
}

}  // namespace

void SetMarkerNowFunction(std::function<XMP_DateTime()> now) { NowFunction() = std::move(now); }

std::int64_t TicksSinceRecordDate(const CClipInfo& clip) {
  XMP_DateTime now;
  if (NowFunction())
    now = NowFunction()();
  else
    SXMPUtils::CurrentDateTime(&now);
  const XMP_DateTime created = clip.GetCreationTime();
  boost::posix_time::ptime from, to;
  try {
    XMPDateTimeToPTime(created, from);
    XMPDateTimeToPTime(now, to);
  } catch (const std::exception&) {
    return 0;  // a record date the date library cannot hold
  }
  // A clip without a record date has no age.
  if (from.is_special() || to.is_special()) return 0;
  // The fractions of a second count: the marker lands where the user pressed.
  from += boost::posix_time::microseconds(created.nanoSecond / 1000);
  to += boost::posix_time::microseconds(now.nanoSecond / 1000);
  // From 10:00:00.250 to 10:00:02.750 is 2.5 seconds, hence 2.5 * kTicksPerSecond. A record date
  // ahead of the clock gives a negative result, which FindPresetTime raises to 0.
  const double seconds = static_cast<double>((to - from).total_microseconds()) / 1e6;
  return static_cast<std::int64_t>(seconds * static_cast<double>(yulmediatypes::kTicksPerSecond));
}

bool CanInsertMarkerNow(const CClipInfoPtr& clip, std::int32_t selectedCount, std::int64_t currentTime,
                        ClipMediaAccess& media) {
  // Must stay first, since the checks below dereference the clip.
  if (!clip || selectedCount != 1) return false;
  std::u16string note;
  if (clip->FindUserDefectAt(currentTime, note)) return false;
  if (clip->GetEditable() != 0 || clip->GetStatus() == Placeholder) return false;
  if (media.IsPlayerSourceActive() && media.IsCurrentClipPath(clip->GetMediaFilePath())) return true;
  if (media.IsDeviceSourceActive() && clip->IsRecording()) return true;
  return clip->IsTimestampedPlaceholder();
}

std::u16string ClipTimeText(const CClipInfo& clip, std::int64_t ticks) {
  yulmediatypes::FrameRate rate = yulmediatypes::kFrameRate_Video30;
  // A frame duration of zero or less also keeps the 30 frame rate, as no rate can be made from it.
  if (!clip.IsTimestampedPlaceholder() && clip.GetFrameDuration() > 0)
    rate = yulmediatypes::FrameRate::Create(clip.GetFrameDuration());
  return yulmediatypes::TimeToTimecode(ticks, rate, yulmediatypes::kTimeDisplay_Default, 0);
}

}  // namespace kelvra::ui
