// The preset comment commands through the real default key map: what a
// press adds to the one selected clip, where the free-time search puts it,
// the undo step, and the clips and texts that still get a marker.
#include <gtest/gtest.h>

#include "Source/UI/CommentMarkers/CommentMarkerRules.h"
#include "Source/UI/CommentMarkers/PellnoteCreator.h"
#include "Source/UI/CommentMarkers/tests/CommentMarkersTestSupport.h"

namespace kelvra::ui {
namespace {

using markertest::kFrame;
using markertest::kSecond;

// The application in MarkerApp is a base and so is built before the creator member and destroyed
// after it, which keeps it alive for the creator's whole life. Each preset n starts as "Note n",
// so a marker's text tells which key made it.
struct PellnoteCreatorTest : ::testing::Test, markertest::MarkerApp {
  PellnoteCreator creator;

  PellnoteCreatorTest() {
    for (int n = 1; n <= 9; ++n) {
      const std::string digit = std::to_string(n);
      SetPreset(n, u"Note " + std::u16string(digit.begin(), digit.end()));
    }
  }
  // The clock replacement outlives a test unless it is taken back, so it is cleared here for
  // whichever test runs next.
  ~PellnoteCreatorTest() override { SetMarkerNowFunction(nullptr); }
  void SetPreset(int n, const std::u16string& text) {
    qd::property::IPropertySet* group = shots.app.Preferences().application.Get();
    const std::string key = "Pellnote" + std::to_string(n);
    // The length is given in bytes: "Note 1" has six UTF-16 units and is passed as 12, without a
    // terminator.
    group->SetProp(qd::property::kTypeWcString, 0, QDGetAtom(key.c_str(), true), text.data(),
                   static_cast<std::int32_t>(text.size() * 2));
  }
  // Stands in for the player's time report; the presses that follow are placed from this time.
  void At(std::int64_t ticks) { creator.CurrentTime(nullptr, ticks, 0); }
};

TEST_F(PellnoteCreatorTest, NoClipOrTwoClipsAddNothingAndTheCommandsStayEnabled) {
  CClipInfoPtr a = Clip(u"A.avi"), b = Clip(u"B.avi");
  At(10 * kSecond);
  Press(Qt::Key_1);
  Select({a, b});
  Press(Qt::Key_1);
  EXPECT_TRUE(Markers(a).empty());
  EXPECT_TRUE(Markers(b).empty());
  EXPECT_FALSE(UndoRedoMgr::Get()->CanUndo());
  bool enabled = false, checked = false;
  std::u16string text;
  // The nine commands are 35281 to 35289, one for each digit key, and 35290 is not the creator's.
  // The flag is reset on each round so that a true left by the previous id cannot pass for an
  // answer.
  for (zul::uisupport::CommandID id = 35281; id <= 35289; ++id) {
    enabled = false;
    EXPECT_TRUE(creator.DoCommandEnablement(id, enabled, checked, text));
    EXPECT_TRUE(enabled);
  }
  EXPECT_FALSE(creator.DoCommandEnablement(35290, enabled, checked, text));
}

TEST_F(PellnoteCreatorTest, ThreePressesStepBackThreeFramesAndOneUndoTakesEachAway) {
  CClipInfoPtr clip = Clip(u"A.avi");
  Select({clip});
  // With t at frame 400, the three presses land on frames 400, 397 and 394, each one stepping over
  // the markers already there. The list is compared in the order the markers were added, not in
  // time order.
  const std::int64_t t = 400 * kFrame;
  At(t + 7);  // a few ticks into the frame: the frame's start is taken
  Press(Qt::Key_3);
  Press(Qt::Key_3);
  Press(Qt::Key_2);
  using M = std::vector<std::pair<std::int64_t, std::u16string>>;
  EXPECT_EQ(Markers(clip), (M{{t, u"Note 3"}, {t - 3 * kFrame, u"Note 3"}, {t - 6 * kFrame, u"Note 2"}}));
  EXPECT_EQ(UndoLabel(), std::u16string(u"Add Pell Note Marker"));
  UndoRedoMgr::Get()->Undo();
  EXPECT_EQ(Markers(clip), (M{{t, u"Note 3"}, {t - 3 * kFrame, u"Note 3"}}));
  UndoRedoMgr::Get()->Undo();
  // Two more undos empty the clip and the undo list together, so three presses made exactly three
  // steps.
  UndoRedoMgr::Get()->Undo();
  EXPECT_TRUE(Markers(clip).empty());
  EXPECT_FALSE(UndoRedoMgr::Get()->CanUndo());
}

// The search goes back by three frames, then forward from the current time. With 9, 6 and 3 taken
// it gives 12, not 0. With 12 taken too, the next candidate is 15, past the 14 frame duration, and
// the answer is -1. A negative current time gives 0.
TEST_F(PellnoteCreatorTest, TheSearchTurnsForwardWhenTheWayBackIsFullAndEndsWhenAllIsTaken) {
  struct Case {
    const char* name;
    std::int64_t current;
    std::vector<std::int64_t> taken;
    std::int64_t duration;
    std::int64_t expected;  // -1: nothing added
  } cases[] = {
      {"free", 9 * kFrame, {}, 60 * kSecond, 9 * kFrame},
      {"back full", 9 * kFrame, {9 * kFrame, 6 * kFrame, 3 * kFrame}, 60 * kSecond, 12 * kFrame},
      {"all taken", 9 * kFrame, {9 * kFrame, 6 * kFrame, 3 * kFrame, 12 * kFrame}, 14 * kFrame, -1},
      {"clock set back", -5 * kSecond, {}, 60 * kSecond, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CClipInfoPtr clip = Clip(u"C.avi");
    clip->SetDuration(c.duration);
    for (std::int64_t t : c.taken) clip->AddUserDefect(t, u"x");
    EXPECT_EQ(PellnoteCreator::FindPresetTime(*clip, c.current), c.expected);
    Select({clip});
    At(c.current);
    // Cleared so that CanUndo below speaks for this press alone and not for an earlier case.
    UndoRedoMgr::Get()->ClearUndo();
    Press(Qt::Key_5);
    EXPECT_EQ(Markers(clip).size(), c.taken.size() + (c.expected >= 0 ? 1 : 0));
    EXPECT_EQ(UndoRedoMgr::Get()->CanUndo(), c.expected >= 0);
  }
}

TEST_F(PellnoteCreatorTest, AClipWithoutFrameDurationEndsTheSearchInsteadOfSteppingByNothing) {
  // A placeholder imported before its media information: no frame duration.
  CClipInfoPtr clip = Clip(u"P.avi", 3, 0);
  // With a frame duration of 0 a step would try the same taken time again and again, so the press
  // must give up and leave this one marker.
  clip->AddUserDefect(2 * kSecond, u"taken");
  Select({clip});
  At(2 * kSecond);
  Press(Qt::Key_1);
  EXPECT_EQ(Markers(clip).size(), 1u);
  EXPECT_FALSE(UndoRedoMgr::Get()->CanUndo());
  // A free time is still taken, unaligned.
  At(2 * kSecond + 5);
  Press(Qt::Key_1);
  EXPECT_EQ(Markers(clip).size(), 2u);
}

TEST_F(PellnoteCreatorTest, ATimestampedPlaceholderGetsItsAgeUnaligned) {
  CClipInfoPtr clip = Clip(u"T.avi", 7);
  clip->SetCreationTime(xmp::DateTimeText::Parse("2026-12-19T10:00:00Z"));
  SetMarkerNowFunction([] {
    // The age is 10.5 seconds, which at 254016000000 ticks a second is 2667168000000. That is
    // 262.5 frames, so a result aligned to frames would differ, and the reported time of 123 plays
    // no part.
    XMP_DateTime now = xmp::DateTimeText::Parse("2026-12-19T10:00:10Z");
    now.nanoSecond = 500000000;
    return now;
  });
  Select({clip});
  At(123);
  Press(Qt::Key_4);
  ASSERT_EQ(Markers(clip).size(), 1u);
  EXPECT_EQ(Markers(clip)[0].first, 2667168000000);
  EXPECT_EQ(Markers(clip)[0].second, u"Note 4");
}

TEST_F(PellnoteCreatorTest, EmptyTextsOfflineClipsAndPlaceholdersStillGetAMarkerAndLongTextsAreCut) {
  SetPreset(9, u"");
  // 130 letters, then a character outside the basic plane: cut before it.
  SetPreset(8, std::u16string(130, u'a') + u"\U0001F3AC" + u"tail");
  for (std::uint32_t status : {1u, 3u, 5u}) {
    SCOPED_TRACE(status);
    CClipInfoPtr clip = Clip(u"S.avi", status);
    Select({clip});
    At(25 * kFrame);
    Press(Qt::Key_9);
    Press(Qt::Key_8);
    ASSERT_EQ(Markers(clip).size(), 2u);
    EXPECT_EQ(Markers(clip)[0].second, u"");
    EXPECT_EQ(Markers(clip)[1].second, std::u16string(130, u'a'));
  }
  const auto events = shots.app.Events();
  // Three clips with two presses each give six events, so the empty text is logged like any other.
  EXPECT_EQ(std::count(events.begin(), events.end(), "Metadata / Comment Markers / Add Pell Note Marker"), 6);
}

}  // namespace
}  // namespace kelvra::ui
