/*
 * Exercises QV::PlayerInstance against a scripted copy of the logging player, checking what
 * reaches the plug-in and what comes back from it. A test scripts the plug-in's answers through
 * its exports, drives the instance, then reads the plug-in's call log and compares records, return
 * codes, mapped values or trace text. The scripting and the log belong to the loaded plug-in,
 * which the fixture installs afresh for each test. Formats must be scripted before the host
 * starts, and the instance must go before the host stops.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "PlayerHost.h"
#include "PlayerInstance.h"
#include "yulcore/Trace.h"

namespace {

using playstage_test::InstalledPlayer;
using playstage_test::PlayerHost;

// Has to name the class that the installed copy provides: Created() builds its instance from this
// ID, and the tests then look for the resulting calls in that copy's log.
const yulcore::utility::Guid kLoggingPlayerID(*com::GUID::FromString("6C0A3E5B-7A9D-4E1F-9C3B-2D8E4F6A1B70"));
// The one file type used here. SetUp declares it as the plug-in's format and Created() passes it
// as the creation's format type, so the two agree; the preferences check in the first test relies
// on that.
constexpr std::uint32_t T = PM_FOURCC('T', 'y', 'p', 'e');

// Adds one scripted plug-in and at most one live instance to the host fixture. googletest builds a
// new fixture object for each test, so neither is carried over to the next.
class PlayerInstances : public PlayerHost {
 protected:
  // The order matters. The base class first empties the folder and points the host at it, then the
  // copy goes in and gets its format, and last StartHost() loads the plug-ins. A copy installed or
  // scripted after that would come too late for the load.
  void SetUp() override {
    PlayerHost::SetUp();
    player_ = std::make_unique<InstalledPlayer>(PluginPath("instance.cvm"));
    PlayFormatRecord format;
    // Clears the fields not set below, so the plug-in isn't handed leftover stack bytes.
    std::memset(&format, 0, sizeof format);
    format.formatType = T;
    format.formatSubtype = PM_CODE_WILDCARD;
    format.formatFlags = PM_FORMAT_SELECTABLE;
    format.formatVersion = 700;
    player_->Get<LPlaySetFormatsFunc>("LPlaySetFormats")(&format, 1, 1);
    StartHost();
  }
  // Drops the instance while the host and the plug-in are still up, since the base class shuts
  // both libraries down. The player_ handle stays open through that shutdown and is closed with
  // the fixture.
  void TearDown() override {
    instance_.reset();
    PlayerHost::TearDown();
  }

  // Creates the instance under test with values that mostly differ from each other, so that
  // swapped fields show up in the record. The reference stays valid until the next call or
  // TearDown, as instance_ keeps the ownership. A failed creation is reported, but the test goes
  // on.
  QV::PlayerInstance& Created() {
    instance_ = std::make_unique<QV::PlayerInstance>(kLoggingPlayerID);
    QV::PlayerInstanceCreation creation;
    creation.timeScale = 25;
    creation.sampleSize = 1;
    creation.durationFrames = 250;
    // The rectangle is given by its edges, while the plug-in's record carries a size: 730 - 10
    // gives width 720 and 596 - 20 gives height 576.
    creation.left = 10;
    creation.top = 20;
    creation.right = 730;
    creation.bottom = 596;
    creation.callbackID = 41;
    creation.timelineCallbackID = 42;
    creation.audioChannelType = 2;
    creation.secondWidth = 1024;
    creation.secondHeight = 576;
    creation.pixelAspectNum = 16;
    creation.pixelAspectDen = 15;
    creation.fieldType = yulmediatypes::kFieldType_LowerFirst;
    creation.frameRate = 25.0f;
    creation.creationValue = 7;
    creation.formatType = T;
    creation.playerPrefs = {1, 2, 3};
    EXPECT_EQ(instance_->Create(creation), 0);
    return *instance_;
  }
  // The calls the player saw of `selector`, oldest first.
  std::vector<LPlayCall> Calls(int selector) const {
    std::vector<LPlayCall> found;
    LPlayCall call{};
    // The export returns zero past the last entry, which ends the walk. The log isn't cleared
    // here, so a later call sees the earlier entries again.
    for (int i = 0; player_->Get<LPlayLogEntryFunc>("LPlayLogEntry")(i, &call) != 0; ++i)
      if (call.selector == selector) found.push_back(call);
    return found;
  }
  // Scripts what the plug-in hands back for `selector`: the record's contents and, separately, the
  // result code. Keeping them apart lets a test pair a filled record with a failure and check that
  // the contents are ignored.
  template <class Record>
  void Answer(int selector, const Record& record, std::int32_t answer = 0) {
    player_->Get<LPlaySetRecordFunc>("LPlaySetRecord")(selector, &record,
                                                       static_cast<std::int32_t>(sizeof record));
    player_->Get<LPlaySetAnswerFunc>("LPlaySetAnswer")(selector, answer);
  }

  std::unique_ptr<InstalledPlayer> player_;
  // Declared after player_, so it is destroyed first even where TearDown has not reset it.
  std::unique_ptr<QV::PlayerInstance> instance_;
};

// Reads the logged record back field by field to pin how the creation values are laid out for the
// plug-in.
TEST_F(PlayerInstances, NewInstanceRecordDescribesThePlayer) {
  QV::PlayerInstance& instance = Created();
  EXPECT_TRUE(instance.IsCreated());
  const auto calls = Calls(playmod_NewInstance);
  ASSERT_EQ(calls.size(), 1u);
  PlayInstanceRecord record;
  std::memcpy(&record, calls[0].record, sizeof record);
  EXPECT_EQ(record.timeScale, 25);
  EXPECT_EQ(record.sampleSize, 1);
  EXPECT_EQ(record.durationFrames, 250);
  EXPECT_EQ(record.zero, 0);
  EXPECT_EQ(record.top, 20);
  EXPECT_EQ(record.left, 10);
  // The size is computed from the edges, 730 - 10 here, whereas top and left pass through
  // unchanged.
  EXPECT_EQ(record.width, 720);
  EXPECT_EQ(record.height, 576);
  EXPECT_EQ(record.callbackID, 41);
  EXPECT_EQ(record.timelineCallbackID, 42);
  EXPECT_EQ(record.audioChannelType, 2);
  EXPECT_NE(record.prefs, nullptr);  // the module declares the type
  EXPECT_EQ(record.secondWidth, 1024);
  EXPECT_EQ(record.pixelAspectNum, 16);
  EXPECT_EQ(record.pixelAspectDen, 15);
  EXPECT_EQ(record.fieldType, 2);
  EXPECT_EQ(record.frameRate, 25.0f);
  EXPECT_EQ(record.creationValue, 7);
  // Later calls name the instance the plug-in handed out.
  instance.Stop();
  EXPECT_EQ(Calls(playmod_Stop).at(0).param1, LPLAY_INSTANCE_DATA);
}

// Pins the guard in front of the plug-in: with no live instance, a call answers -1 and the plug-in
// sees nothing. The same list runs against an instance that was never created and one that was
// disposed of.
TEST_F(PlayerInstances, InstanceCallsAnswerMinusOneWithoutAnInstance) {
  QV::PlayerInstance instance(kLoggingPlayerID);
  // The calls are wrapped to take the instance as a parameter, so one list serves both states. Out
  // arguments live inside the lambdas, as their values don't matter here.
  std::vector<std::function<std::int32_t(QV::PlayerInstance&)>> calls = {
      [](QV::PlayerInstance& i) {
        bool a = false, b = false;
        return i.NegotiateFrameSize(720, 576, &a, &b, 1, 1);
      },
      [](QV::PlayerInstance& i) { return i.SetDisplay(reinterpret_cast<void*>(1), 0, 0, 10, 10); },
      [](QV::PlayerInstance& i) { return i.Update(); },
      [](QV::PlayerInstance& i) { return i.Stop(); },
      [](QV::PlayerInstance& i) { return i.PlayIdle(); },
      [](QV::PlayerInstance& i) { return i.SetFilePrefs({1}); },
      [](QV::PlayerInstance& i) { return i.SetQuality(1); },
      [](QV::PlayerInstance& i) {
        float speed = 1;
        return i.SetPlaybackSpeed(&speed);
      },
      [](QV::PlayerInstance& i) { return i.Play({}); },
      [](QV::PlayerInstance& i) { return i.Preroll({}); },
      [](QV::PlayerInstance& i) { return i.SetPos(5); },
      [](QV::PlayerInstance& i) {
        std::int64_t t = 3;
        std::int32_t s = 4;
        return i.GetPos(&t, &s);
      },
      [](QV::PlayerInstance& i) { return i.Step(1); },
      [](QV::PlayerInstance& i) { return i.AdornSafeAreas(true, 80, 80, true, 90, 90); },
      [](QV::PlayerInstance& i) { return i.SetActive(true, 0); },
      [](QV::PlayerInstance& i) { return i.StartScrub(); },
      [](QV::PlayerInstance& i) { return i.EndScrub(); },
      [](QV::PlayerInstance& i) { return i.SetView(0, 0, 1, 1); },
      [](QV::PlayerInstance& i) { return i.DisplayMoving(0, 0, 1, 1); },
      [](QV::PlayerInstance& i) { return i.DisplayChanged(); },
      [](QV::PlayerInstance& i) { return i.PushProjectSettings(1, 2); },
      [](QV::PlayerInstance& i) { return i.EnableDynamicPlayback(true); },
      [](QV::PlayerInstance& i) {
        std::int64_t end = 0;
        std::int32_t code = 0;
        return i.GetRTStatusForTime(0, &end, &code);
      },
      [](QV::PlayerInstance& i) { return i.SetUseFractionalResolution(true); },
      [](QV::PlayerInstance& i) { return i.SetFractionalResolution(2); },
      [](QV::PlayerInstance& i) { return i.SetDisplayStateProperties(1, 2, 3, 1, 0); },
  };
  // The total count is compared, not one selector's, so a stray call of another kind would fail
  // the test too.
  const int before = player_->CallCount();
  for (std::size_t n = 0; n < calls.size(); ++n) EXPECT_EQ(calls[n](instance), -1) << "call " << n;
  EXPECT_EQ(player_->CallCount(), before);
  // And again once the instance is gone.
  QV::PlayerInstance& created = Created();
  EXPECT_EQ(created.Dispose(), 0);
  // Counted after Dispose(), so the calls made by creation and disposal don't disturb the
  // comparison.
  const int afterDispose = player_->CallCount();
  for (std::size_t n = 0; n < calls.size(); ++n) EXPECT_EQ(calls[n](created), -1) << "call " << n;
  EXPECT_EQ(player_->CallCount(), afterDispose);
}

TEST_F(PlayerInstances, UpdateNeedsADisplayWindow) {
  QV::PlayerInstance& instance = Created();
  EXPECT_EQ(instance.Update(), -1);
  EXPECT_TRUE(Calls(playmod_Update).empty());
  // Stands in for a window: the test compares just its address, and any non-null pointer gets
  // Update() past the check that failed above.
  int window = 0;
  EXPECT_EQ(instance.SetDisplay(&window, 1, 2, 3, 4), 0);
  PlayDisplayRecord display;
  std::memcpy(&display, Calls(playmod_SetDisplay).at(0).record, sizeof display);
  EXPECT_EQ(display.window, &window);
  EXPECT_EQ(display.top, 1);
  EXPECT_EQ(display.height, 4);
  EXPECT_EQ(instance.Update(), 0);
  EXPECT_EQ(Calls(playmod_Update).size(), 1u);
}

TEST_F(PlayerInstances, ResultsAreTracedByName) {
  std::mutex lock;
  std::vector<std::string> lines;
  // Level 11 lets through the <6> and <7> lines expected below.
  yulcore::debug::SetTraceCategories("qv.playmodule.selectors=11");
  // The handler refers to the locals above, so it has to be taken out before they go. The mutex
  // covers lines traced from another thread.
  auto previous = yulcore::debug::SetTraceHandler([&](std::string_view line) {
    std::lock_guard<std::mutex> hold(lock);
    lines.emplace_back(line);
  });
  QV::PlayerInstance& instance = Created();
  struct Case {
    std::int32_t answer;
    const char* name;
  };
  // Results without a name, such as 15 and -7, are traced as unknown, yet Stop() still returns the
  // number unchanged.
  const Case cases[] = {{0, "playmod_ErrNone"},         {15, "Unknown_playmod_result"},
                        {17, "playmod_BroadcastPrefs"}, {19, "playmod_RenderAndPutFrame"},
                        {400, "pmIsCacheable"},         {-7, "Unknown_playmod_result"}};
  for (const Case& c : cases) {
    player_->Get<LPlaySetAnswerFunc>("LPlaySetAnswer")(playmod_Stop, c.answer);
    EXPECT_EQ(instance.Stop(), c.answer);
  }
  instance.SetQuality(3);
  // Restored ahead of the assertions, since a failing ASSERT returns from the test at once and
  // would leave a handler pointing at dead locals.
  yulcore::debug::SetTraceHandler(previous);
  yulcore::debug::SetTraceCategories("");
  std::lock_guard<std::mutex> hold(lock);
  // Six stops and one quality change make seven lines, so creating the instance must trace nothing
  // in this category.
  ASSERT_EQ(lines.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string tail =
        std::string("> <qv.playmodule.selectors> <6> playmod_Stop returned ") + cases[i].name + "\r\n";
    EXPECT_EQ(lines[i].front(), '<');
    // Guards the subtraction below: with a shorter line it would wrap around and substr would
    // throw.
    ASSERT_GE(lines[i].size(), tail.size());
    EXPECT_EQ(lines[i].substr(lines[i].size() - tail.size()), tail);
  }
  EXPECT_NE(lines.back().find("<7> playmod_SetQuality(quality:3) returned playmod_ErrNone"),
            std::string::npos);
}

// Each traced selector writes its own text at its own level, after the
// call (or before it, for the two display modes and the position switch);
// the others write nothing.
TEST_F(PlayerInstances, EachTracedSelectorWritesItsText) {
  std::mutex lock;
  std::vector<std::string> lines;
  yulcore::debug::SetTraceCategories("qv.playmodule.selectors=11");
  auto previous = yulcore::debug::SetTraceHandler([&](std::string_view line) {
    std::lock_guard<std::mutex> hold(lock);
    lines.emplace_back(line);
  });
  QV::PlayerInstance& instance = Created();
  int window = 0;
  float speed = 2.0f;
  char pointer[32];
  // The trace prints the address of the speed, not its value, so the expected text is built from
  // the same pointer.
  std::snprintf(pointer, sizeof pointer, "%p", static_cast<void*>(&speed));
  const PlayStartRecord start{0, 100, 0, 0, 1.0f, 0, 0, 0};
  const PlayPositionAnswer at{77, 1};
  // Gives the position row a recognisable answer, the 77 in its expected text.
  Answer(playmod_GetPos, at);
  std::int64_t ticks = 0, end = 0;
  std::int32_t status = 0, code = 0, width = 720, height = 576, mode = 0;
  std::vector<yulmediatypes::PixelFormat> formats;
  const std::string none = " returned playmod_ErrNone";
  // Rows share one instance and run in order: the display row comes first because Update() needs a
  // window. An empty list means the call must trace nothing. The display type row expects two
  // lines from one call, and its type is the host's 12, not the 10 that the plug-in's record
  // carries.
  const struct {
    const char* name;
    std::function<void()> call;
    std::vector<std::string> texts;
  } rows[] = {
      {"display", [&] { instance.SetDisplay(&window, 0, 0, 10, 10); }, {}},
      {"update", [&] { instance.Update(); }, {"<7> playmod_Update()" + none}},
      {"stop", [&] { instance.Stop(); }, {"<6> playmod_Stop" + none}},
      {"play idle", [&] { instance.PlayIdle(); }, {"<11> playmod_PlayIdle()" + none}},
      {"file preferences", [&] { instance.SetFilePrefs({1}); }, {"<11> playmod_SetFilePrefs()" + none}},
      {"quality", [&] { instance.SetQuality(2); }, {"<7> playmod_SetQuality(quality:2)" + none}},
      {"speed",
       [&] { instance.SetPlaybackSpeed(&speed); },
       {std::string("<7> playmod_SetPlaybackSpeed(speed:") + pointer + ")" + none}},
      {"play", [&] { instance.Play(start); }, {"<6> playmod_Play()" + none}},
      {"preroll", [&] { instance.Preroll(start); }, {"<6> playmod_Preroll()" + none}},
      {"set position", [&] { instance.SetPos(5); }, {"<7> playmod_SetPos(position=5)" + none}},
      {"position",
       [&] { instance.GetPos(&ticks, &status); },
       {"<10> playmod_GetPos returned playmod_ErrNone, pos=77"}},
      {"step", [&] { instance.Step(5); }, {"<7> playmod_Step" + none}},
      {"safe areas",
       [&] { instance.AdornSafeAreas(true, 80, 80, true, 90, 90); },
       {"<7> playmod_AdornSafeAreas" + none}},
      {"display type",
       [&] { instance.SetVideoDisplayType(12, 0.0f, 0); },
       {"<7> playmod_SetDisplayMode, mode = 1", "<7> playmod_SetVideoDisplayType, type = 12"}},
      {"frame size",
       [&] { instance.GetFrameSize(0, &width, &height, &formats, &mode); },
       {"<7> playmod_GetFrameSize returned:playmod_ErrNone outPrefWidth:720 outPrefHeight:576"}},
      {"project settings",
       [&] { instance.PushProjectSettings(1, 0); },
       {"<11> playmod_PushProjectSettings()" + none}},
      {"positions while playing",
       [&] { instance.AllowSetPositionDuringPlayback(true); },
       {"<7> playmod_AllowSetPositionDuringPlayback, allow = 1"}},
      {"real-time status",
       [&] { instance.GetRTStatusForTime(9, &end, &code); },
       {"<10> playmod_GetRTStatusForTime() returned: playmod_ErrNone pos:9, outTime:0 playcode:1"}},
      {"use fractional resolution",
       [&] { instance.SetUseFractionalResolution(true); },
       {"<7> playmod_SetUseFractionalResolution(useFractionalResolution:1)" + none}},
      {"fractional resolution",
       [&] { instance.SetFractionalResolution(3); },
       {"<7> playmod_SetFractionalResolution(fractionalResolution:3)" + none}},
      {"display state",
       [&] { instance.SetDisplayStateProperties(1, 2, 2, 0, 1); },
       {"<7> playmod_SetDisplayStateProperties" + none}},
      {"view", [&] { instance.SetView(0, 0, 1, 1); }, {}},
      {"put frame", [&] { instance.PutFrame(nullptr, 1); }, {}},
      {"dynamic playback", [&] { instance.EnableDynamicPlayback(true); }, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    {
      // The lock is confined to this block. Held across row.call(), it would deadlock as soon as
      // the handler took it on the same thread.
      std::lock_guard<std::mutex> hold(lock);
      lines.clear();
    }
    row.call();
    std::lock_guard<std::mutex> hold(lock);
    ASSERT_EQ(lines.size(), row.texts.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string tail = "> <qv.playmodule.selectors> " + row.texts[i] + "\r\n";
      EXPECT_EQ(lines[i].front(), '<');
      ASSERT_GE(lines[i].size(), tail.size());
      EXPECT_EQ(lines[i].substr(lines[i].size() - tail.size()), tail);
    }
  }
  yulcore::debug::SetTraceHandler(previous);
  yulcore::debug::SetTraceCategories("");
}

// One host value is split into a display mode and a type, sent as two separate calls.
TEST_F(PlayerInstances, VideoDisplayTypeSendsModeThenType) {
  QV::PlayerInstance& instance = Created();
  struct Case {
    std::int32_t host, mode, type;
  };
  // Columns are the host's value, then the mode and type the plug-in gets. Host 9, for example,
  // becomes mode 0 and type 8. The unlisted value -1 ends up like 8 and 12, with mode 1 and type
  // 10.
  const Case cases[] = {{0, 3, 0}, {5, 3, 5},  {6, 2, 6},   {7, 3, 7},   {8, 1, 10},
                        {9, 0, 8}, {10, 4, 9}, {12, 1, 10}, {13, 5, 11}, {-1, 1, 10}};
  for (const Case& c : cases) instance.SetVideoDisplayType(c.host, 0.5f, 0x04030201u);
  const auto modes = Calls(playmod_SetDisplayMode);
  const auto types = Calls(playmod_SetVideoDisplayType);
  // Equal counts show that each host call sent one of both selectors, which lets the loop pair
  // them by index.
  ASSERT_EQ(modes.size(), std::size(cases));
  ASSERT_EQ(types.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(modes[i].param2, cases[i].mode) << cases[i].host;
    PlayVideoDisplayTypeRecord record;
    std::memcpy(&record, types[i].record, sizeof record);
    EXPECT_EQ(record.type, cases[i].type) << cases[i].host;
    EXPECT_EQ(record.parameter, 0.5f);
    // The packed word is spread lowest byte first: 0x04030201 puts 1 in bytes[0] and 4 in
    // bytes[3].
    EXPECT_EQ(record.bytes[0], 1);
    EXPECT_EQ(record.bytes[3], 4);
  }
}

TEST_F(PlayerInstances, DisplayStatePropertiesAreMappedAndUnknownKindsSendNothing) {
  QV::PlayerInstance& instance = Created();
  // Kind 2 has no counterpart, so the call is refused before the plug-in is reached.
  EXPECT_EQ(instance.SetDisplayStateProperties(2, 2, 3, 1, 9), -1);
  EXPECT_TRUE(Calls(playmod_SetDisplayStateProperties).empty());
  EXPECT_EQ(instance.SetDisplayStateProperties(3, 2, 5, 7, 9), 0);
  EXPECT_EQ(instance.SetDisplayStateProperties(5, 6, 4, 0, -3), 0);
  EXPECT_EQ(instance.SetDisplayStateProperties(1, 1, 3, 1, 0), 0);
  const auto calls = Calls(playmod_SetDisplayStateProperties);
  ASSERT_EQ(calls.size(), 3u);
  // In the first row the host's 3, 2, 5, 7, 9 arrive as 2, 1, 4, 2, 9. The kinds 3, 5 and 1 become
  // 2, 0 and 1, the third value drops by one, and the last passes through unchanged, negative or
  // not.
  const PlayDisplayStateRecord expected[] = {{2, 1, 4, 2, 9}, {0, 0, 3, 0, -3}, {1, 0, 2, 1, 0}};
  for (std::size_t i = 0; i < 3; ++i) {
    PlayDisplayStateRecord record;
    std::memcpy(&record, calls[i].record, sizeof record);
    EXPECT_EQ(std::memcmp(&record, &expected[i], sizeof record), 0) << i;
  }
}

TEST_F(PlayerInstances, FrameSizeReadsNoMoreCodesThanTheRecordHolds) {
  QV::PlayerInstance& instance = Created();
  struct Case {
    std::int32_t count, mode;
    std::size_t formats;
    std::int32_t fieldMode;
  };
  // The plug-in's count is held to the range 0 to 64: 1000 yields 64 formats and -5 yields none.
  // Field modes 0, 2 and 3 come back one higher, while 9 and -1 fall back to 1.
  const Case cases[] = {{3, 2, 3, 3}, {0, 0, 0, 1}, {64, 3, 64, 4}, {1000, 9, 64, 1}, {-5, -1, 0, 1}};
  for (const Case& c : cases) {
    PlayFrameSizeRecord answer;
    std::memset(&answer, 0, sizeof answer);
    answer.width = 1920;
    answer.height = 1080;
    // Fills every slot with a real code, so the number of formats returned depends on the count
    // alone. Stored little-endian, the value reads "bgra".
    for (auto& code : answer.pixelFormats) code = 0x61726762;
    answer.count = c.count;
    answer.fieldMode = c.mode;
    Answer(playmod_GetFrameSize, answer);
    std::int32_t width = 720, height = 576, fieldMode = 0;
    std::vector<yulmediatypes::PixelFormat> formats;
    EXPECT_EQ(instance.GetFrameSize(5, &width, &height, &formats, &fieldMode), 0);
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(height, 1080);
    EXPECT_EQ(formats.size(), c.formats) << c.count;
    EXPECT_EQ(fieldMode, c.fieldMode) << c.mode;
  }
  PlayFrameSizeRecord sent;
  // Copies just the front of the first call's record; the rest of `sent` stays unset and must not
  // be checked.
  std::memcpy(&sent, Calls(playmod_GetFrameSize).at(0).record, 32);
  EXPECT_EQ(sent.size, 284);
  EXPECT_EQ(sent.version, 700);
  EXPECT_EQ(sent.value, 5);
  // The log holds the record as it was sent: 720 from the caller, not the 1920 the plug-in
  // answered.
  EXPECT_EQ(sent.width, 720);
  EXPECT_EQ(std::memcmp(&sent.pixelFormats[0], "bgra", 4), 0);
}

TEST_F(PlayerInstances, FailedGetPosKeepsTheLastAnswer) {
  QV::PlayerInstance& instance = Created();
  // Starting from -1 makes the zeros expected below proof that the call wrote both values.
  std::int64_t ticks = -1;
  std::int32_t status = -1;
  // A plug-in that writes nothing hands back a zeroed record.
  EXPECT_EQ(instance.GetPos(&ticks, &status), 0);
  EXPECT_EQ(ticks, 0);
  EXPECT_EQ(status, 0);
  Answer(playmod_GetPos, PlayPositionAnswer{1000, 1});
  EXPECT_EQ(instance.GetPos(&ticks, &status), 0);
  EXPECT_EQ(ticks, 1000);
  EXPECT_EQ(status, 1);
  // The record says 77, but result 9 marks a failure: the code is returned and the outputs stay at
  // 1000 and 1.
  Answer(playmod_GetPos, PlayPositionAnswer{77, 0}, 9);
  EXPECT_EQ(instance.GetPos(&ticks, &status), 9);
  EXPECT_EQ(ticks, 1000);
  EXPECT_EQ(status, 1);
}

TEST_F(PlayerInstances, NegotiatedFlagsComeBackOnlyOnSuccess) {
  QV::PlayerInstance& instance = Created();
  // The flags come back as 0 and 5, the reverse of what the caller passes in; the 5 shows that a
  // nonzero flag other than 1 counts as true.
  Answer(playmod_NegotiateFrameSize, PlayNegotiateFrameSizeRecord{720, 576, 0, 5, 720, 576, 1, 1});
  bool a = true, b = false;
  EXPECT_EQ(instance.NegotiateFrameSize(720, 576, &a, &b, 59, 54), 0);
  EXPECT_FALSE(a);
  EXPECT_TRUE(b);
  PlayNegotiateFrameSizeRecord sent;
  std::memcpy(&sent, Calls(playmod_NegotiateFrameSize).at(0).record, sizeof sent);
  EXPECT_EQ(sent.flagA, 1);
  EXPECT_EQ(sent.flagB, 0);
  EXPECT_EQ(sent.pixelAspectNum, 59);
  // Both flags are 1 in this failing answer, so `a` staying false is what shows that the record
  // was ignored; `b` would be true either way.
  Answer(playmod_NegotiateFrameSize, PlayNegotiateFrameSizeRecord{0, 0, 1, 1, 0, 0, 0, 0}, 3);
  EXPECT_EQ(instance.NegotiateFrameSize(720, 576, &a, &b, 1, 1), 3);
  EXPECT_FALSE(a);
  EXPECT_TRUE(b);
}

}  // namespace
