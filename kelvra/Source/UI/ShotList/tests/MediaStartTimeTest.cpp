// Where a media file starts on the wall clock: the order of its sources
// (recorded date, XMP shot date, XMP creation date, modification time less
// its length), and the camera clock offset.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <chrono>
#include <ctime>
#include <thread>

#include "ShotListTestSupport.h"
#include "Source/UI/CUserNotification.h"
#include "Source/UI/UserNotificationReceiver.h"
#include "shotlist/MediaStartTime.h"
#include "xmp/DateTimeText.h"
#include "yulmediatypes/TickTime.h"
#include "yului/testing/UiPump.h"

namespace kelvra::ui {
namespace {

using boost::posix_time::ptime;
using boost::posix_time::time_from_string;

// Checks the start-time rules at two levels. The first tests fill a MediaDates by hand and call
// MediaStartOf and ParseCameraOffset directly, so each rule is tried without files. The fixture
// then makes real movies, gives them XMP and modification times with outside tools, and asks the
// application for each start, which adds the camera offset and the status line message for one
// that cannot be read. Expected times are local wall-clock times throughout.
constexpr std::int64_t kSecond = yulmediatypes::kTicksPerSecond;

// A null text gives a zeroed date, which MediaStartOf has to treat as missing.
XMP_DateTime Xmp(const char* text) { return text ? xmp::DateTimeText::Parse(text) : XMP_DateTime{}; }

// Seconds since 1970 of a local wall-clock time.
std::int64_t LocalSeconds(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // A negative value lets mktime work out whether daylight saving applies on that date. A fixed 0
  // would shift summer times by an hour in zones that have it.
  t.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&t));
}

struct StartCase {
  const char* what;
  // The units differ: duration and recordedTime are in ticks, recordedDate is in seconds since
  // 1970.
  std::int64_t duration, recordedDate, recordedTime;
  const char* shot;
  const char* created;
  bool modifiedAtNoon;  // modified at 2026-03-14 12:01:40 local time
  const char* start;    // "" for none
};

TEST(MediaStart, TheSourcesInTheirOrder) {
  // 2026-03-14 is 20526 days after 1970-01-01.
  const std::int64_t day = 20526LL * 86400;
  // In the first row the 5000 extra seconds in the date and the half second in the time are both
  // dropped, and the duration is not subtracted: 9 h + 30 s gives 09:00:30. The modification row
  // takes off whole seconds only, 12:01:40 less 95 s being 12:00:05. The row without a duration
  // has a good shot date and still expects no start.
  const StartCase cases[] = {
      {"recorded date before the XMP", 10 * kSecond, day + 5000, (9 * 3600 + 30) * kSecond + kSecond / 2,
       "2020-01-01T08:00:00", nullptr, true, "2026-03-14 09:00:30"},
      {"only the date's low 32 bits", kSecond, day + (1LL << 32), 0, nullptr, nullptr, false,
       "2026-03-14 00:00:00"},
      {"shot date before create date", kSecond, 0, 0, "2026-03-14T10:00:00", "2026-03-13T07:00:00", true,
       "2026-03-14 10:00:00"},
      {"a shot date without time is missing", kSecond, 0, 0, "2026-03-14", "2026-03-13T07:00:00", true,
       "2026-03-13 07:00:00"},
      {"a time zone does not shift", kSecond, 0, 0, "2026-03-14T10:00:00+02:00", nullptr, false,
       "2026-03-14 10:00:00"},
      {"95.9 s modified at 12:01:40", 95 * kSecond + 9 * kSecond / 10, 0, 0, nullptr, nullptr, true,
       "2026-03-14 12:00:05"},
      {"no duration, no recorded date", 0, 0, 0, "2026-03-14T10:00:00", nullptr, true, ""},
      {"no dates, no modification time", kSecond, 0, 0, nullptr, nullptr, false, ""},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.what);
    MediaDates dates;
    dates.duration = c.duration;
    dates.recordedDate = c.recordedDate;
    dates.recordedTime = c.recordedTime;
    dates.shotDate = Xmp(c.shot);
    dates.createDate = Xmp(c.created);
    // Otherwise the field keeps its default, which the last row relies on to mean that no
    // modification time is known.
    if (c.modifiedAtNoon) dates.modified = LocalSeconds(2026, 3, 14, 12, 1, 40);
    const ptime start = MediaStartOf(dates);
    if (*c.start == 0)
      EXPECT_TRUE(start.is_not_a_date_time()) << boost::posix_time::to_simple_string(start);
    else
      EXPECT_EQ(start, time_from_string(c.start));
  }
}

// A file last changed before 1970 (a camera whose clock was never set) has
// no usable start, rather than one the local clock cannot give.
TEST(MediaStart, AModificationTimeBefore1970IsNoStart) {
  MediaDates dates;
  dates.duration = 10 * kSecond;
  // 200 days before 1970, so the value is negative even before the duration is taken off.
  dates.modified = -86400 * 200;
  EXPECT_TRUE(MediaStartOf(dates).is_not_a_date_time());
  // A date no calendar has counts as missing.
  dates.shotDate = XMP_DateTime{2026, 13, 40, 10, 0, 0, 1, 1};
  // Both has-date and has-time flags are set here, so it is month 13 and day 40 that rule the date
  // out. The modification time is then the only source left, and it is unusable too.
  EXPECT_TRUE(MediaStartOf(dates).is_not_a_date_time());
}

TEST(MediaStart, CameraOffsets) {
  using boost::posix_time::hours;
  using boost::posix_time::seconds;
  // An empty optional means unreadable, which differs from a readable offset of zero. All three
  // fields are needed, one leading minus is allowed, and a trailing space spoils the text.
  struct {
    const char* text;
    std::optional<boost::posix_time::time_duration> offset;
  } const cases[] = {
      {"00:00:00", seconds(0)},
      {"01:00:00", hours(1)},
      {"-00:00:30", -seconds(30)},
      {"-00:00:01", -seconds(1)},
      {"00:00:01.5", boost::posix_time::milliseconds(1500)},
      {"1:x", std::nullopt},
      {"", std::nullopt},
      {"01:00", std::nullopt},
      {"01:00:00 ", std::nullopt},
      {"--01:00:00", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseCameraOffset(c.text), c.offset) << '"' << c.text << '"';
}

// Files made by ffmpeg, dated by exiftool and touch, their media
// information as the file producer gives it: what the application reads of
// each, with the camera offset the crew set.
struct AppMediaStart : ::testing::Test, UserNotificationsUIListener {
  // Declared first, so the pump is built before the application and outlives it.
  yului::harness::UiPump pump;
  shotlisttest::ShotListApp shots;
  App& app = *shots.app;
  std::vector<std::u16string> shown;
  void SetUp() override {
    // The status line as the program's start starts it.
    CUserNotification::Destroy();
    // Start comes after Destroy so that no message from an earlier test is still waiting in the
    // singleton.
    ASSERT_EQ(CUserNotification::Get()->Start(&app.GetStatusReceiver()), 0);
    app.AddUserNotificationsUIListener(this);
  }
  void TearDown() override {
    app.RemoveUserNotificationsUIListener(this);
    CUserNotification::Destroy();
  }
  void UserNotificationChanged(UserNotificationReceiver* current) override {
    shown.push_back(current->Text());
  }

  // A one-second MOV in the clips folder with its media information.
  std::u16string Movie(const std::string& name, std::int64_t duration, std::int64_t recordedDate = 0) {
    // The file itself supplies only the XMP and the modification time. Duration and recorded date
    // come from the entry stored under its path, so a one-second movie can stand for one of 95.9
    // s.
    const std::string path = shots.folder + "/Clips/" + name;
    EXPECT_TRUE(testkit::RunCommand(
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -t 1 " + testkit::Quote(path)));
    qd::ctrl::MediaInfo info;
    info.duration = duration;
    info.creationTime = recordedDate;
    // 08:00:15 in ticks, set only along with a recorded date.
    info.importerTime = recordedDate > 0 ? (8 * 3600 + 15) * kSecond : 0;
    shots.media.infos[yulcore::ToUTF16(path)] = info;
    return yulcore::ToUTF16(path);
  }
  std::string Start(const std::u16string& path) {
    ptime start(boost::posix_time::not_a_date_time);
    std::int64_t duration = -1;
    if (app.GetMediaStartAndDuration(path, start, duration) != 0) return "failed";
    return boost::posix_time::to_simple_string(start);
  }
};

TEST_F(AppMediaStart, FilesOnTheWallClockWithTheCameraOffset) {
  for (const char* tool : {"ffmpeg", "exiftool", "touch"}) ASSERT_TRUE(testkit::HaveTool(tool)) << tool;
  const std::u16string recorded = Movie("A.mov", 10 * kSecond, 20526LL * 86400);
  const std::u16string dated = Movie("B.mov", kSecond);
  const std::u16string plain = Movie("C.mov", 95 * kSecond + 9 * kSecond / 10);
  const std::u16string old = Movie("D.mov", kSecond);
  // Both files get the same XMP, so A.mov shows that its recorded date wins over a shot date that
  // is present.
  for (const std::u16string& path : {recorded, dated})
    ASSERT_TRUE(
        testkit::RunCommand("exiftool -q -overwrite_original "
                            "'-XMP-xmpDM:ShotDate=2026:03:14 10:00:00+02:00' "
                            "'-XMP-xmp:CreateDate=2026:03:13 07:00:00' " +
                            testkit::Quote(yulcore::ToUTF8(path))));
  // Touched after ffmpeg has written the file, since writing sets the modification time anew.
  ASSERT_TRUE(
      testkit::RunCommand("touch -d '2026-03-14 12:01:40' " + testkit::Quote(yulcore::ToUTF8(plain))));
  ASSERT_TRUE(testkit::RunCommand("touch -d '1969-06-01 12:00:00' " + testkit::Quote(yulcore::ToUTF8(old))));

  EXPECT_EQ(Start(recorded), "2026-Mar-14 08:00:15") << "the recorded date before the XMP";
  EXPECT_EQ(Start(dated), "2026-Mar-14 10:00:00") << "the shot date, its time zone not used";
  EXPECT_EQ(Start(plain), "2026-Mar-14 12:00:05") << "95 whole seconds before it was last changed";
  EXPECT_EQ(Start(old), "not-a-date-time") << "no usable start";
  EXPECT_EQ(Start(u"/nowhere/E.mov"), "failed");

  // The offset is subtracted: 10:00:00 less one hour is 09:00:00, and less minus 30 s is 10:00:30.
  app.CameraOffsetString = std::string("01:00:00");
  EXPECT_EQ(Start(dated), "2026-Mar-14 09:00:00");
  app.CameraOffsetString = std::string("-00:00:30");
  EXPECT_EQ(Start(dated), "2026-Mar-14 10:00:30");
  EXPECT_EQ(Start(old), "not-a-date-time") << "an offset moves no unknown start";
  app.CameraOffsetString = std::string("1:x");
  EXPECT_EQ(Start(dated), "2026-Mar-14 10:00:00") << "a malformed offset is left out";
  // A second file read under the same malformed offset, which must not bring a second message.
  EXPECT_EQ(Start(plain), "2026-Mar-14 12:00:05");
  // Past both messages' display time (8 s each) on the manual clock.
  for (int step = 0; step < 1000; ++step) {
    // 1000 steps of 20 ms make 20 s, more than the 16 s two messages take, so a repeated message
    // would have had its turn on the status line and be counted below.
    pump.Advance(20);
    app.RunIdlePass();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const auto said = std::count_if(shown.begin(), shown.end(), [](const std::u16string& text) {
    return text.find(u"\"1:x\" cannot be read") != std::u16string::npos;
  });
  EXPECT_EQ(said, 1) << "said once, not for every file";
}

}  // namespace
}  // namespace kelvra::ui
