/*
 * Checks the time rules of a clip: which in and out points it accepts, how it shows them as
 * timecode, how far apart two dates are, and how old properties in seconds become ticks. Points
 * are checked against the duration and against each other, and timecode needs the frame duration,
 * so the tests set both durations before any point. Times are 64-bit tick counts throughout, with
 * kTime_Invalid for a point that is not set.
 */
#include <gtest/gtest.h>

#include "framework/property/TypeIds.h"
#include "model/testkit/ClipTestSupport.h"
#include "yulmediatypes/TickTime.h"

namespace {

using namespace cliptest;

constexpr std::int64_t kSecond = yulmediatypes::kTicksPerSecond;
constexpr std::int64_t kFrame = 10160640000;  // 25 frames per second
constexpr std::int64_t kNtscFrame = 8475667200;
constexpr std::int64_t kInvalid = yulmediatypes::kTime_Invalid;

TEST(ClipTimes, InAndOutPointChecks) {
  FreshUndo fresh;
  const CClipInfoPtr clip = MakeClip();
  clip->SetDuration(10 * kSecond);
  clip->SetFrameDuration(kFrame);
  // A point must lie before the duration, so the last valid position is one tick short of it.
  EXPECT_EQ(clip->SetVideoInPoint(10 * kSecond), CClipInfo::kFail);
  EXPECT_EQ(clip->SetVideoInPoint(10 * kSecond - 1), 0);
  EXPECT_EQ(clip->SetVideoOutPoint(10 * kSecond), CClipInfo::kFail) << "never at the duration";
  EXPECT_EQ(clip->SetVideoOutPoint(10 * kSecond - 2), CClipInfo::kFail) << "before the in point";
  EXPECT_EQ(clip->SetVideoOutPoint(10 * kSecond - 1), 0) << "at the in point";
  // The in point sits on the last tick, so an out point at 5 s would be refused as lying before
  // it. It has to be cleared first.
  EXPECT_EQ(clip->ClearVideoInPoint(), 0);
  EXPECT_EQ(clip->SetVideoOutPoint(5 * kSecond), 0);
  EXPECT_EQ(clip->SetVideoInPoint(5 * kSecond), 0);
  // Equal points are allowed, but one tick past the out point is not.
  EXPECT_EQ(clip->SetVideoInPoint(5 * kSecond + 1), CClipInfo::kFail);
  EXPECT_EQ(clip->GetVideoInPoint(), 5 * kSecond);
  // Setting marks the clip modified; clearing a point that is not set does not.
  clip->MarkModified(false);
  EXPECT_EQ(clip->ClearVideoInPoint(), 0);
  EXPECT_EQ(clip->GetVideoInPoint(), kInvalid);
  // 1 is the state of a modified clip, 2 the state after MarkModified(false).
  EXPECT_EQ(clip->GetSaveState(), 1u);
  clip->MarkModified(false);
  EXPECT_EQ(clip->ClearVideoInPoint(), 0);
  EXPECT_EQ(clip->GetSaveState(), 2u);
}

TEST(ClipTimes, TimecodeTexts) {
  FreshUndo fresh;
  const CClipInfoPtr clip = MakeClip();
  clip->SetDuration(10 * kSecond);
  clip->SetFrameDuration(kFrame + 3);  // snapped to 25 frames per second
  clip->SetStartTime(3600 * kSecond);
  EXPECT_EQ(clip->GetInPointTimecode(), u"");
  EXPECT_EQ(clip->GetDurationTimecode(), u"") << "neither point set";
  clip->SetVideoInPoint(2 * kSecond);
  // Points count from the start of the clip, so 2 s shows as the start time of one hour plus 2 s.
  EXPECT_EQ(clip->GetInPointTimecode(), u"01:00:02:00");
  EXPECT_EQ(clip->GetOutPointTimecode(), u"");
  EXPECT_EQ(clip->GetDurationTimecode(), u"00:00:08:01") << "duration - in + one frame";
  clip->SetVideoOutPoint(4 * kSecond);
  // With both points set, the length is out - in + one frame: 4 s - 2 s + 1 frame.
  EXPECT_EQ(clip->GetDurationTimecode(), u"00:00:02:01");
  // 29.97 frames per second shows drop-frame text.
  const CClipInfoPtr ntsc = MakeClip();
  ntsc->SetDuration(20000 * kNtscFrame);
  ntsc->SetFrameDuration(kNtscFrame);
  ntsc->SetVideoInPoint(1800 * kNtscFrame);
  // Drop-frame text skips the numbers ;00 and ;01 at each minute not divisible by ten, so frame
  // 1800 reads ;02.
  EXPECT_EQ(ntsc->GetInPointTimecode(), u"00:01:00;02");
  ntsc->SetVideoOutPoint(17982 * kNtscFrame);
  // Ten minutes hold 18000 - 9 * 2 = 17982 frames, and the tenth minute skips nothing.
  EXPECT_EQ(ntsc->GetOutPointTimecode(), u"00:10:00;00");
}

TEST(ClipTimes, SecondsBetweenDates) {
  XMP_DateTime a;
  a.year = 2024;
  a.month = 3;
  a.day = 31;
  a.hour = 23;
  a.minute = 59;
  a.second = 0;
  a.hasDate = a.hasTime = 1;
  XMP_DateTime b = a;
  b.month = 4;
  b.day = 1;
  b.hour = 0;
  b.minute = 0;
  b.second = 30;
  b.nanoSecond = 900000000;  // fractions do not count
  // From 23:59:00 on March 31 to 00:00:30 on April 1, across the end of a month. The result is the
  // second date minus the first.
  EXPECT_EQ(CClipInfo::SecondsBetween(a, b), 90.0);
  EXPECT_EQ(CClipInfo::SecondsBetween(b, a), -90.0);
  EXPECT_EQ(CClipInfo::SecondsBetween(a, a), 0.0);
  // The comparison with 0.0 above also passes for -0.0, so the sign needs a check of its own.
  EXPECT_TRUE(std::signbit(CClipInfo::SecondsBetween(a, a))) << "-0.0 for equal dates";
  // A missing or impossible date has no distance (instead of an exception).
  XMP_DateTime missing = a;
  missing.hasTime = 0;
  EXPECT_EQ(CClipInfo::SecondsBetween(missing, b), -1.0);
  XMP_DateTime bad = a;
  bad.day = 40;
  EXPECT_EQ(CClipInfo::SecondsBetween(a, bad), -1.0);
  bad = a;
  bad.year = 70000;
  EXPECT_EQ(CClipInfo::SecondsBetween(bad, a), -1.0);
  // The distance runs from the given date to now, so a past date gives a positive number.
  EXPECT_GT(CClipInfo::SecondsFromNow(a), 0.0);
}

TEST(ClipTimes, SecondsPropertiesReadAsTicks) {
  const CClipInfoPtr clip = MakeClip();
  qd::property::IPropertySet* set = clip->GetPropertySet();
  const double seconds = 1.5;
  set->SetProp(qd::property::kTypeFloat64, 0, QDGetAtom("OldTime"), &seconds, 8);
  std::int64_t ticks = 0;
  EXPECT_EQ(clip->ReadSecondsPropertyAsTicks("OldTime", ticks), 0);
  // 1.5 s are 381024000000 ticks.
  EXPECT_EQ(ticks, kSecond + kSecond / 2);
  std::int32_t position = 0, count = 0;
  // FindProp returns 0 for a property it finds and 1 for one that is missing.
  EXPECT_EQ(set->FindProp(QDGetAtom("OldTime"), &position, &count), 1) << "removed after reading";
  EXPECT_LT(clip->ReadSecondsPropertyAsTicks("OldTime", ticks), 0);
  // Times the ticks per second, this is far outside 64 bits. The read fails and keeps the
  // property, so the old value is not lost.
  const double huge = 1e300;
  set->SetProp(qd::property::kTypeFloat64, 0, QDGetAtom("OldTime"), &huge, 8);
  EXPECT_LT(clip->ReadSecondsPropertyAsTicks("OldTime", ticks), 0) << "no tick count holds it";
  EXPECT_EQ(set->FindProp(QDGetAtom("OldTime"), &position, &count), 0) << "left in place";
}

}  // namespace
