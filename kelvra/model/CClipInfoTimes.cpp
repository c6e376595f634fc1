// In and out points, timecode texts and date differences of a clip.
#include <boost/date_time/posix_time/posix_time.hpp>
#include <cmath>

#include "capture/device/Device.h"
#include "framework/property/ResultCodes.h"
#include "framework/property/TypeIds.h"
#include "model/CClipInfo.h"
#include "model/ClipAtoms.h"
#include "yulmediatypes/TimeDisplay.h"

namespace kelvra::ui {

namespace {

// Checks and stores a clip's in and out points, turns tick values into timecode text and measures
// the time between dates. The points are ticks counted from the clip's start, with kInvalidTime
// for one that is not set. An accepted change ends in SetPointFollowUp, which carries it into the
// XMP and marks the clip modified. ReadSecondsPropertyAsTicks serves the format upgrade,
// converting one old property and removing it.
constexpr std::int64_t kInvalidTime = yulmediatypes::kTime_Invalid;

yulcore::UTF16String Timecode(std::int64_t ticks, std::int64_t frameDuration) {
  const auto rate = yulmediatypes::FrameRate::Create(trovan::device::SnapTicksPerFrame(frameDuration, false));
  return yulmediatypes::TimeToTimecode(ticks, rate, yulmediatypes::kTimeDisplay_Default, 0);
}

}  // namespace

void CClipInfo::SetPointFollowUp() {
  {
    std::lock_guard<ClipLock> hold(m_xmpLock);
    // The properties go into the XMP before the blob is stored, so that the blob has the new
    // point. The block around this releases m_xmpLock before MarkModified runs.
    WritePropertiesToXMP();
    StoreXMPBlob(true);
  }
  MarkModified(true);
}

std::int32_t CClipInfo::SetVideoInPoint(std::int64_t ticks) {
  const std::int64_t out = m_videoOutPoint;
  // With an out point at 50, 50 is accepted and 51 refused. Without one the duration is an
  // exclusive limit: of 100 ticks, 99 is the last accepted.
  if (out != kInvalidTime ? ticks > out : ticks >= m_duration.Get()) return kFail;
  m_videoInPoint = ticks;
  SetPointFollowUp();
  return 0;
}

std::int32_t CClipInfo::SetVideoOutPoint(std::int64_t ticks) {
  const std::int64_t in = m_videoInPoint;
  if (in != kInvalidTime && ticks < in) return kFail;
  if (ticks >= m_duration.Get()) return kFail;
  m_videoOutPoint = ticks;
  SetPointFollowUp();
  return 0;
}

std::int32_t CClipInfo::ClearVideoInPoint() {
  // A point that is not set returns early, so the XMP is not rewritten and the clip is not marked
  // modified.
  if (m_videoInPoint.Get() == kInvalidTime) return 0;
  m_videoInPoint = kInvalidTime;
  SetPointFollowUp();
  return 0;
}

std::int32_t CClipInfo::ClearVideoOutPoint() {
  if (m_videoOutPoint.Get() == kInvalidTime) return 0;
  m_videoOutPoint = kInvalidTime;
  SetPointFollowUp();
  return 0;
}

yulcore::UTF16String CClipInfo::GetInPointTimecode() const {
  const std::int64_t in = m_videoInPoint;
  if (in == kInvalidTime) return {};
  return Timecode(m_startTime.Get() + in, m_frameDuration);
}

yulcore::UTF16String CClipInfo::GetOutPointTimecode() const {
  const std::int64_t out = m_videoOutPoint;
  if (out == kInvalidTime) return {};
  return Timecode(m_startTime.Get() + out, m_frameDuration);
}

yulcore::UTF16String CClipInfo::GetDurationTimecode() const {
  const std::int64_t in = m_videoInPoint;
  const std::int64_t out = m_videoOutPoint;
  if (in == kInvalidTime && out == kInvalidTime) return {};
  const std::int64_t from = in != kInvalidTime ? in : 0;
  const std::int64_t end = out != kInvalidTime ? out : m_duration.Get();
  // With both points set, the frame at the out point counts too: with frames of 10 ticks, in 20
  // and out 50 give 10 - 20 + 50 = 40, the four frames at 20, 30, 40 and 50.
  return Timecode(m_frameDuration.Get() - from + end, m_frameDuration);
}

double CClipInfo::SecondsBetween(const XMP_DateTime& a, const XMP_DateTime& b) {
  // A missing date, or one the date library cannot hold, has no distance.
  try {
    boost::posix_time::ptime ta, tb;
    XMPDateTimeToPTime(a, ta);
    XMPDateTimeToPTime(b, tb);
    if (ta.is_special() || tb.is_special()) return -1.0;
    // Positive when b is the later date. The integer division drops fractions before the
    // conversion: 1.9 seconds give 1.0.
    if (ta < tb) return static_cast<double>((tb - ta).total_microseconds() / 1000000);
    return static_cast<double>((ta - tb).total_microseconds() / 1000000) * -1.0;
  } catch (const std::exception&) {
    return -1.0;
  }
}

double CClipInfo::SecondsFromNow(const XMP_DateTime& date) {
  XMP_DateTime now;
  SXMPUtils::CurrentDateTime(&now);
  return SecondsBetween(date, now);
}

std::int32_t CClipInfo::ReadSecondsPropertyAsTicks(const char* name, std::int64_t& ticks) {
  if (m_props == nullptr || name == nullptr) return qd::property::kErrInvalidArgument;
  const qd::property::QDAtom atom = QDGetAtom(name);
  double seconds = 0.0;
  qd::property::QDAtom type = 0;
  std::int32_t size = sizeof seconds;
  const std::int32_t r = m_props->GetProp(&type, 0, atom, &seconds, &size);
  if (r != qd::property::kOk) return r;
  if (size != static_cast<std::int32_t>(sizeof seconds)) return qd::property::kErrWrongType;
  const double product = static_cast<double>(kTicksPerSecond) * seconds;
  // A value no tick count can hold is left where it is.
  if (!std::isfinite(product) || std::fabs(product) >= 9.2e18) return qd::property::kErrInvalidArgument;
  ticks = static_cast<std::int64_t>(product);
  // Removed only after a successful conversion, so a failed one leaves both the property and the
  // caller's ticks as they were.
  m_props->RemoveProp(atom, 0, 0, true);
  return 0;
}

}  // namespace kelvra::ui
