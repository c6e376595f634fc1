// The time code displays: the current-time field live and with a clip
// (range, typing, dragging, placeholders, several clips), the application's
// frame rate, and the duration display's texts.
#include <gtest/gtest.h>

#include "Source/UI/FieldMonitor/TimeCodeCurrent_View.h"
#include "Source/UI/FieldMonitor/TimeCodeDuration_View.h"
#include "Source/UI/FieldMonitor/TimeDisplayValues.h"
#include "Source/UI/FieldMonitor/tests/FakeTransportServices.h"
#include "Source/UI/FieldMonitor/tests/FieldMonitorTestSupport.h"
#include "model/testkit/ClipTestSupport.h"
#include "yulmediatypes/TickTime.h"
#include "yului/controls/UI_StaticText.h"
#include "yului/testing/UiTestApplication.h"
#include "yului/ui/KeyboardEvent.h"
#include "yului/ui/MouseEvent.h"

namespace {

using fieldmonitortest::FakeTransportServices;
using kelvra::ui::TimeCodeCurrent_View;
using kelvra::ui::TimeCodeDuration_View;
using Source = kelvra::ui::TransportServices::Source;

constexpr std::int64_t kSecond = yulmediatypes::kTicksPerSecond;
constexpr std::int64_t kHour = 3600 * kSecond;
constexpr std::int64_t kPalFrame = kSecond / 25;

struct TimeCodeViews : testing::Test {
  // The application must exist before any view does; the tests create their views in their own
  // bodies, after this has run.
  TimeCodeViews() { yului::harness::EnsureTestApplication(); }
  fieldmonitortest::Preferences preferences;
  cliptest::TestHost host;
  FakeTransportServices services;

  // Writes the application's preference and nothing else; the views have to pick the new rate up
  // by themselves.
  void SetFrameDuration(std::int64_t ticks) {
    qd::property::Property<std::int64_t, qd::property::kTypeInt64> handle(QDGetAtom("FrameDuration2", true),
                                                                          0, preferences.Application());
    handle = ticks;
  }
  // A clip of one hour's start and ten seconds, loaded in the player.
  kelvra::ui::CClipInfoPtr PlayClip() {
    kelvra::ui::CClipInfoPtr clip = cliptest::MakeClip(&host);
    clip->SetFrameDuration(kPalFrame);
    clip->SetStartTime(kHour);
    clip->SetDuration(10 * kSecond);
    clip->SetStatus(kelvra::ui::OnlineAnalyzed, false);
    // The services now report a loaded clip in the player, but a view learns of the clip itself
    // through CurrentClipChanged, which the test has to call.
    services.source = Source::kPlayer;
    services.clipLoaded = true;
    return clip;
  }
  // A point of the field in its root's coordinates, 10 units down.
  static yului::ui::PointF Root(const yului::controls::UI_HotTextTimecode* field, float x) {
    // The root's origin in field coordinates is the negated position of the field: for a field at
    // (50, 30) it is (-50, -30), so x = 10 becomes (60, 40) in the root.
    const yului::ui::PointF origin = field->RootToLocal({0, 0});
    return {x - origin.x, 10 - origin.y};
  }
  // Presses at the first position, sends a drag event for every position including the first, and
  // releases at the last. The list must not be empty.
  static void Drag(yului::controls::UI_HotTextTimecode* field, std::initializer_list<float> xs) {
    using yului::ui::MouseEvent;
    const yului::ui::Modifiers none{};
    auto at = [&](float x) { return Root(field, x); };
    const float first = *xs.begin();
    field->UI_DoMouseEvent(field, MouseEvent(MouseEvent::kPress, MouseEvent::kLeft, at(first), none));
    for (float x : xs)
      field->UI_DoMouseEvent(field, MouseEvent(MouseEvent::kDrag, MouseEvent::kLeft, at(x), none));
    field->UI_DoMouseEvent(field,
                           MouseEvent(MouseEvent::kRelease, MouseEvent::kLeft, at(*(xs.end() - 1)), none));
  }
};

TEST_F(TimeCodeViews, TheLiveFieldIsDisabledAndFollowsTheLiveTime) {
  services.source = Source::kDevice;
  TimeCodeCurrent_View view;
  view.BuildTimecodeField();
  yului::controls::UI_HotTextTimecode* field = view.GetField();
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(field->UI_IsDisabled());
  // The second argument is the player's time and the third the live time; they differ so that
  // taking the wrong one shows.
  view.CurrentTime(nullptr, 3 * kSecond, 7 * kSecond);
  EXPECT_EQ(field->GetTime(), 7 * kSecond);
  EXPECT_TRUE(field->UI_IsDisabled());
  // A drag does nothing to a disabled field.
  Drag(field, {10, 20, 30});
  EXPECT_TRUE(services.calls.empty());
}

TEST_F(TimeCodeViews, AClipsRangeTypingAndDraggingSeekThePlayer) {
  kelvra::ui::CClipInfoPtr clip = PlayClip();
  SetFrameDuration(kPalFrame);
  TimeCodeCurrent_View view;
  view.BuildTimecodeField();
  yului::controls::UI_HotTextTimecode* field = view.GetField();
  view.CurrentClipChanged(nullptr, clip, 1);
  EXPECT_FALSE(field->UI_IsDisabled());
  // The field's range is in seconds of time code: the clip's start at one hour up to its end ten
  // seconds later.
  EXPECT_DOUBLE_EQ(field->GetMinValue(), 3600.0) << "01:00:00:00";
  EXPECT_DOUBLE_EQ(field->GetMaxValue(), 3610.0) << "01:00:10:00";
  view.CurrentTime(nullptr, 2 * kSecond, 0);
  // The player's time counts from the clip's start, and the field adds the start time to show time
  // code.
  EXPECT_EQ(field->GetTime(), kHour + 2 * kSecond);

  // Typed 01:00:05:00: one seek, begun and ended.
  field->SetTime(kHour + 5 * kSecond);
  // SetTime only changes the value; this call reports it to the view as typing would.
  field->SendControlMessages();
  // The way back subtracts the clip's start: 01:00:05:00 seeks to 5 s.
  EXPECT_EQ(services.calls,
            (std::vector<std::string>{"BeginScrub " + std::to_string(5 * kSecond), "EndScrub"}));
  // The time already shown: nothing.
  services.calls.clear();
  // Once the player reports 5 s the field shows just that, so sending the value again is no change
  // and must not seek.
  view.CurrentTime(nullptr, 5 * kSecond, 0);
  field->SendControlMessages();
  EXPECT_TRUE(services.calls.empty());

  // A drag: one begin, a step for each further change, the end; the time
  // notifications of the drag leave the value alone.
  Drag(field, {10, 20, 21, 30});
  // The loop and the front and back calls below need a begin, at least one step and an end.
  ASSERT_GE(services.calls.size(), 3u) << testing::PrintToString(services.calls);
  // rfind with position 0 tests for a prefix; the exact ticks depend on how far the field moves
  // per pixel.
  EXPECT_EQ(services.calls.front().rfind("BeginScrub ", 0), 0u);
  EXPECT_EQ(services.calls.back(), "EndScrub");
  for (std::size_t i = 1; i + 1 < services.calls.size(); ++i)
    EXPECT_EQ(services.calls[i].rfind("ScrubTo ", 0), 0u) << testing::PrintToString(services.calls);
  EXPECT_FALSE(view.IsScrubbing());
  services.calls.clear();
  // Press and drag without a release, to stop in the middle of a scrub.
  field->UI_DoMouseEvent(field, yului::ui::MouseEvent(yului::ui::MouseEvent::kPress,
                                                      yului::ui::MouseEvent::kLeft, Root(field, 10), {}));
  field->UI_DoMouseEvent(field, yului::ui::MouseEvent(yului::ui::MouseEvent::kDrag,
                                                      yului::ui::MouseEvent::kLeft, Root(field, 20), {}));
  ASSERT_TRUE(view.IsScrubbing());
  const std::int64_t dragged = field->GetTime();
  // Outside a drag this would put the field back to 01:00:00:00.
  view.CurrentTime(nullptr, 0, 0);
  EXPECT_EQ(field->GetTime(), dragged) << "the drag holds the value";
  field->UI_DoMouseEvent(field, yului::ui::MouseEvent(yului::ui::MouseEvent::kRelease,
                                                      yului::ui::MouseEvent::kLeft, Root(field, 20), {}));
  // The release has to end the hold, or the field would ignore the player's time from then on.
  EXPECT_FALSE(view.IsScrubbing());
}

TEST_F(TimeCodeViews, PlaceholdersAndSeveralClipsOpenTheRangeAndTypedTimesStayInTheClip) {
  kelvra::ui::CClipInfoPtr clip = PlayClip();
  TimeCodeCurrent_View view;
  view.BuildTimecodeField();
  yului::controls::UI_HotTextTimecode* field = view.GetField();

  kelvra::ui::CClipInfoPtr placeholder = cliptest::MakeClip(&host);
  placeholder->SetStatus(kelvra::ui::Placeholder, false);
  // A real clip and a time come first, so that the placeholder has a range and a value to reset.
  view.CurrentClipChanged(nullptr, clip, 1);
  view.CurrentTime(nullptr, 4 * kSecond, 0);
  view.CurrentClipChanged(nullptr, placeholder, 1);
  EXPECT_EQ(field->GetTime(), 0);
  EXPECT_DOUBLE_EQ(field->GetMinValue(), 0.0);
  // Ten million seconds is more than 115 days, beyond any time code that can be typed, so the
  // range is in effect open.
  EXPECT_GT(field->GetMaxValue(), 1e7);

  // Two clips selected: any time may be typed, but the seek stays inside
  // the current clip: after its end is cut to the end, before its start
  // (a negative position) to the start.
  view.CurrentClipChanged(nullptr, clip, 2);
  EXPECT_GT(field->GetMaxValue(), 1e7);
  struct Case {
    std::int64_t typed;
    std::int64_t position;
  };
  // Two hours is one hour after the clip's start, cut to its length of 10 s. Half an hour lies 30
  // minutes before the start and becomes 0.
  for (const Case& c : {Case{2 * kHour, 10 * kSecond}, Case{kHour / 2, 0}}) {
    services.calls.clear();
    field->SetTime(c.typed);
    field->SendControlMessages();
    EXPECT_EQ(services.calls,
              (std::vector<std::string>{"BeginScrub " + std::to_string(c.position), "EndScrub"}));
  }
  // Without a player control nothing seeks.
  services.calls.clear();
  services.playerControl = false;
  // A time inside the clip and not the one shown, so that the missing player control is the sole
  // reason for the silence.
  field->SetTime(kHour + kSecond);
  field->SendControlMessages();
  EXPECT_TRUE(services.calls.empty());
}

TEST_F(TimeCodeViews, TheApplicationsFrameRateSetsTheFieldAndTheDurationText) {
  services.source = Source::kDevice;
  TimeCodeCurrent_View current;
  current.BuildTimecodeField();
  TimeCodeDuration_View duration;
  duration.BuildDurationText();
  ASSERT_NE(duration.GetText(), nullptr);
  EXPECT_EQ(duration.GetText()->GetValue(), u"00:00:00;00") << "NTSC drop-frame until a rate is known";
  duration.RecordingTime(nullptr, 10 * kSecond);
  // 10 s hold 299.7 NTSC frames, of which 299 are complete: 9 * 30 + 29. Drop-frame counting skips
  // no numbers before the first full minute.
  EXPECT_EQ(duration.GetText()->GetValue(), u"00:00:09;29");

  SetFrameDuration(kPalFrame);
  // No message was sent to the view: the changed preference alone must reach the field.
  EXPECT_EQ(current.GetField()->GetFrameRate(), yulmediatypes::kFrameRate_VideoPAL);
  duration.RecordingTime(nullptr, 10 * kSecond);
  EXPECT_EQ(duration.GetText()->GetValue(), u"00:00:10:00");
  SetFrameDuration(yulmediatypes::kFrameRate_23976.GetTicksPerFrame());
  EXPECT_EQ(current.GetField()->GetFrameRate(), yulmediatypes::kFrameRate_23976);
  duration.RecordingTime(nullptr, 10 * kSecond);
  // 239.76 frames at 23.976 per second, so 239 complete ones: 9 * 24 + 23.
  EXPECT_EQ(duration.GetText()->GetValue(), u"00:00:09:23");

  // The player's clip duration while the player is shown; a change of
  // source without a playing clip shows 0; the recording time only live.
  SetFrameDuration(kPalFrame);
  services.source = Source::kPlayer;
  duration.OnClipDurationChanged(nullptr, 65 * kSecond);
  EXPECT_EQ(duration.GetText()->GetValue(), u"00:01:05:00");
  // While the player is shown, a recording in progress must not overwrite the clip's duration.
  duration.RecordingTime(nullptr, 3 * kSecond);
  EXPECT_EQ(duration.GetText()->GetValue(), u"00:01:05:00");
  // The clip has to be gone before the input change is announced, because the display asks then
  // whether one is loaded.
  services.clipLoaded = false;
  duration.OnInputChanged(nullptr, 1, u"");
  EXPECT_EQ(duration.GetText()->GetValue(), u"00:00:00:00");
}

// What the displays show is kept, packed, for the debug value server, which
// a tool reads from outside the running program.
TEST_F(TimeCodeViews, TheDebugValuesHoldWhatTheDisplaysShow) {
  using kelvra::ui::TimeDisplayValues;
  using Display = TimeDisplayValues::Display;
  // Hours, minutes, seconds, frames and the separator before the frames take one byte each, from
  // bit 32 down to bit 0; the separator tells drop-frame from non-drop. Text that is not exactly
  // two digits per part with the right separators packs to 0, as the short hour, the letter and
  // the dashes show.
  const struct {
    std::u16string text;
    std::uint64_t packed;
  } cases[] = {
      {u"01:02:03:04", 1ull << 32 | 2 << 24 | 3 << 16 | 4 << 8 | ':'},
      {u"00:00:09;29", 9 << 16 | 29 << 8 | ';'},
      {u"99:59:59:24", 99ull << 32 | 59 << 24 | 59 << 16 | 24 << 8 | ':'},
      {u"", 0},
      {u"0:00:00:00", 0},
      {u"00:00:0x:00", 0},
      {u"00-00-00-00", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TimeDisplayValues::Pack(c.text), c.packed) << std::string(c.text.begin(), c.text.end());

  services.source = Source::kDevice;
  SetFrameDuration(kPalFrame);
  TimeCodeCurrent_View current;
  current.BuildTimecodeField();
  TimeCodeDuration_View duration;
  duration.BuildDurationText();
  // The live time already is time code, so no clip start is added: one hour, 7 s and 12 frames.
  current.CurrentTime(nullptr, 0, kHour + 7 * kSecond + 12 * kPalFrame);
  EXPECT_EQ(TimeDisplayValues::Get(Display::kCurrent), TimeDisplayValues::Pack(u"01:00:07:12"));
  EXPECT_EQ(current.GetField()->GetShownText(), u"01:00:07:12");
  duration.RecordingTime(nullptr, 10 * kSecond);
  // The two displays have separate entries; a recording time must land in the duration's.
  EXPECT_EQ(TimeDisplayValues::Get(Display::kDuration), TimeDisplayValues::Pack(u"00:00:10:00"));
}

// The Field Monitor's 110-unit slots show the longest time code whole (the
// text shrinks to fit); a wide slot keeps the full size of 20.
TEST_F(TimeCodeViews, TheLongestTimeCodeFitsItsSlot) {
  services.source = Source::kDevice;
  TimeCodeCurrent_View current;
  // The size is set before building, so the text has to fit its slot from the first layout on.
  current.UI_SetLocalRectF({0, 0, 110, 24});
  current.BuildTimecodeField();
  TimeCodeDuration_View duration;
  duration.UI_SetLocalRectF({0, 0, 110, 24});
  duration.BuildDurationText();
  // The casts give both controls their common base type, which the braced list needs to have a
  // single element type.
  for (yului::controls::UI_ControlView* display :
       {static_cast<yului::controls::UI_ControlView*>(current.GetField()),
        static_cast<yului::controls::UI_ControlView*>(duration.GetText())}) {
    ASSERT_NE(display, nullptr);
    // Two units of the slot's width have to stay free beside the text.
    EXPECT_LE(display->GetFont()->MeasureText(u"00:00:00;00"), display->UI_GetLocalRectF().width - 2);
    EXPECT_LE(display->UI_GetLocalRectF().width, 110);
    // A lower bound as well, since a tiny text would fit but could not be read.
    EXPECT_GT(display->GetTextSize(), 12);
  }
  // Resizing the built views must work the text size out again, so it can grow back and not just
  // shrink.
  current.UI_SetLocalRectF({0, 0, 300, 30});
  duration.UI_SetLocalRectF({0, 0, 300, 30});
  EXPECT_EQ(current.GetField()->GetTextSize(), 20);
  EXPECT_EQ(duration.GetText()->GetTextSize(), 20);
}

TEST_F(TimeCodeViews, WithoutResourcesNoLayoutIsBuilt) {
  services.haveResources = false;
  TimeCodeDuration_View duration;
  duration.BuildDurationText();
  // The two views differ here: the duration display goes without its text, while the current time
  // still gets a field.
  EXPECT_EQ(duration.GetText(), nullptr);
  TimeCodeCurrent_View current;
  current.BuildTimecodeField();
  ASSERT_NE(current.GetField(), nullptr) << "the field stands in the view itself";
  // A message of another node kind is refused with the toolkit's failure.
  boost::intrusive_ptr<yului::controls::UI_StaticText> other(new yului::controls::UI_StaticText());
  EXPECT_ANY_THROW(
      current.OnTimecodeEdited(yului::controls::UI_InteractiveControlChangedMessage(other.get(), 2)));
}

}  // namespace
