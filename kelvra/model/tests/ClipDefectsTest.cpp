/*
 * Checks the three defect vectors of a clip: alerts still open, closed alerts and the user's
 * comment markers. Alerts enter the open vector while the clip records or is analysed and move to
 * the closed one when their end is reported or everything is closed. Markers are added, edited,
 * moved and shifted directly, and shifting can also run as an undoable step. Times are in ticks
 * and most cases are laid out in whole frames, so that alignment and one-frame limits show up
 * exactly.
 */
#include <gtest/gtest.h>

#include "model/testkit/ClipTestSupport.h"
#include "yulmediatypes/TickTime.h"

namespace {

using namespace cliptest;
using qd::ctrl::AnalyzerDefect;

constexpr std::int64_t kSecond = yulmediatypes::kTicksPerSecond;
constexpr std::int64_t kFrame = 10160640000;  // 25 frames per second
constexpr std::int64_t kInvalid = yulmediatypes::kTime_Invalid;

// The default end of 0 serves reports of an alert that has only begun; tests that need a finished
// alert pass an end.
AnalyzerDefect Alert(std::uint32_t type, std::int64_t start, std::int64_t end = 0, double intensity = 0.5) {
  AnalyzerDefect a;
  a.type = type;
  a.start = start;
  a.end = end;
  a.intensity = intensity;
  return a;
}

// Records that cannot be read are left out, so a bad record shows up as a list that is too short
// in the comparison.
std::vector<std::int64_t> Starts(const kelvra::ui::DefectVector& vector) {
  std::vector<std::int64_t> starts;
  for (std::int32_t i = 0; i < vector.Count(); ++i) {
    AnalyzerDefect d;
    if (vector.Read(i, d)) starts.push_back(d.start);
  }
  return starts;
}

class ClipDefects : public testing::Test {
 protected:
  // The frame duration has to be set before markers are added, because a marker's end is its start
  // plus one frame.
  void SetUp() override {
    clip_ = MakeClip(&host_);
    clip_->SetFrameDuration(kFrame);
    clip_->SetDuration(10 * kSecond);
    clip_->InitializeXMP(nullptr, "");
  }
  // Members are destroyed in reverse order, so the fixture lets go of the clip before the host
  // whose address it was given.
  FreshUndo fresh_;
  TestHost host_;
  CClipInfoPtr clip_;
};

TEST_F(ClipDefects, AlertNavigation) {
  clip_->SetStatus(8, false);
  // The starts are out of order and 3 s occurs twice, so the lookups below cannot rely on
  // insertion order or on unique times.
  for (std::int64_t start : {3 * kSecond, 1 * kSecond, 3 * kSecond}) {
    AnalyzerDefect a = Alert(4, start, start + kFrame);
    clip_->CloseOpenDefect(a, true);
  }
  EXPECT_EQ(clip_->GetNextDefectTime(2 * kSecond), 3 * kSecond);
  EXPECT_EQ(clip_->GetPreviousDefectTime(2 * kSecond), 1 * kSecond);
  EXPECT_EQ(clip_->GetNextDefectTime(3 * kSecond), 3 * kSecond) << "none after it: T itself";
  EXPECT_EQ(clip_->GetPreviousDefectTime(1 * kSecond), 1 * kSecond);
  std::int64_t previous = 0, next = 0;
  // Alerts within one frame of T on either side do not count.
  clip_->GetDefectNeighbours(1 * kSecond + kFrame, previous, next);
  // T is 1 s plus one frame. The alert at 1 s lies exactly one frame before it and is skipped, so
  // with nothing earlier the result falls back to T itself.
  EXPECT_EQ(previous, 1 * kSecond + kFrame);
  EXPECT_EQ(next, 3 * kSecond);
  clip_->GetDefectNeighbours(3 * kSecond - kFrame, previous, next);
  EXPECT_EQ(previous, 1 * kSecond);
  EXPECT_EQ(next, 3 * kSecond - kFrame);
  // Comment markers: the invalid time when there is none.
  EXPECT_EQ(clip_->GetNextUserDefectTime(0), kInvalid);
  clip_->AddUserDefect(2 * kSecond, u"b");
  clip_->AddUserDefect(4 * kSecond, u"c");
  clip_->GetUserDefectNeighbours(3 * kSecond, previous, next);
  EXPECT_EQ(std::make_pair(previous, next), std::make_pair(2 * kSecond, 4 * kSecond));
  // A marker is not its own predecessor, and unlike the alert lookups this one does not fall back
  // to T.
  EXPECT_EQ(clip_->GetPreviousUserDefectTime(2 * kSecond), kInvalid);
}

TEST_F(ClipDefects, CommentMarkerEdits) {
  clip_->MarkModified(false);
  clip_->AddUserDefect(kSecond, u"first");
  EXPECT_EQ(clip_->GetSaveState(), 1u) << "the change step ran";
  clip_->MarkModified(false);
  // Taken after the first marker is in, so an equal packet later proves that the refused duplicate
  // did not rewrite the XMP.
  const std::string packet = clip_->GetXMPBlob();
  clip_->AddUserDefect(kSecond, u"again");
  EXPECT_EQ(clip_->GetSaveState(), 2u) << "a marker at that time already: nothing";
  EXPECT_EQ(clip_->GetXMPBlob(), packet);
  std::u16string text;
  ASSERT_TRUE(clip_->FindUserDefectAt(kSecond, text));
  EXPECT_EQ(text, u"first");
  AnalyzerDefect d;
  clip_->UserDefects().Read(0, d);
  EXPECT_EQ(std::make_tuple(d.type, d.end, d.intensity), std::make_tuple(12u, kSecond + kFrame, 1.0));
  EXPECT_TRUE(clip_->UpdateUserDefectText(kSecond, u"renamed"));
  EXPECT_FALSE(clip_->UpdateUserDefectText(2 * kSecond, u"none"));
  EXPECT_TRUE(clip_->MoveUserDefect(kSecond, 2 * kSecond + 5));
  // The marker has left this time, so there is nothing to move. Markers are found by their exact
  // start.
  EXPECT_FALSE(clip_->MoveUserDefect(kSecond, 0));
  clip_->UserDefects().Read(0, d);
  EXPECT_EQ(d.start, 2 * kSecond + 5) << "nothing aligned";
  EXPECT_EQ(d.end, 2 * kSecond + 5 + kFrame) << "the marker moves whole: its end goes with it";
  // Moved back, it is the marker it was.
  EXPECT_TRUE(clip_->MoveUserDefect(2 * kSecond + 5, 0));
  clip_->UserDefects().Read(0, d);
  EXPECT_EQ(std::make_pair(d.start, d.end), std::make_pair(std::int64_t{0}, kFrame));
  EXPECT_TRUE(clip_->MoveUserDefect(0, kSecond));
  clip_->RemoveUserDefectAt(kSecond, 4, true);
  EXPECT_TRUE(clip_->HasUserDefects()) << "only type 12 is removed";
  clip_->RemoveUserDefectAt(kSecond, 12, true);
  EXPECT_FALSE(clip_->HasUserDefects());
  // Comments hold 131 units, cut before a character that would not fit.
  const std::u16string note = std::u16string(130, u'x') + u"\U0001F3AC";
  clip_->AddUserDefect(0, note);
  clip_->FindUserDefectAt(0, text);
  // The note has 130 units plus a surrogate pair, 132 in all. A cut at 131 would split the pair,
  // so the whole character goes and 130 units remain.
  EXPECT_EQ(text, std::u16string(130, u'x'));
  clip_->UpdateUserDefectText(0, std::u16string(300, u'y'));
  clip_->FindUserDefectAt(0, text);
  EXPECT_EQ(text.size(), 131u);
}

TEST_F(ClipDefects, FreeTimesForNewMarkers) {
  const std::int64_t t = 20 * kFrame;
  EXPECT_EQ(clip_->FindFreeUserDefectTime(t), t);
  clip_->AddUserDefect(t, u"");
  clip_->AddUserDefect(t - 5 * kFrame, u"");
  // The search steps back five frames at a time: 20 is taken, 15 is taken, 10 is free.
  EXPECT_EQ(clip_->FindFreeUserDefectTime(t), t - 10 * kFrame);
  // Below zero: 0 next, then forwards in steps of five frames.
  const CClipInfoPtr other = MakeClip(&host_);
  other->SetFrameDuration(kFrame);
  for (std::int64_t at : {2 * kFrame, 0 * kFrame, 5 * kFrame}) other->AddUserDefect(at, u"");
  // From frame 2 a step back would give -3, so 0 is tried instead. It is taken, as is 5, and 10 is
  // free.
  EXPECT_EQ(other->FindFreeUserDefectTime(2 * kFrame), 10 * kFrame);
  // Without a frame duration the search still ends.
  other->SetFrameDuration(0);
  // Five frames of zero length are a step of 0 ticks, which would try the same taken time forever.
  // The search has to advance by at least one tick, so from 0 it reaches 1.
  EXPECT_EQ(other->FindFreeUserDefectTime(0), 1);
}

TEST_F(ClipDefects, ShiftingMarkers) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> starts;
    // Markers that start before `from` keep their place, and `limit` is the time that pushed
    // markers must stay within.
    std::int64_t delta, limit, from;
    std::vector<std::int64_t> expected;
    bool result;
  };
  // In the first case the markers would land at 10, 10.5 and 10.8 s, past the limit of 10 s. They
  // are expected at 9.1, 9.3 and 9.5 s, five frames apart, so their old distances are not kept. In
  // the short clip five frames are all there is, and the three markers end up together at 0, a
  // duplicate time that adding a marker would refuse.
  const std::vector<Case> cases = {
      {"pushed past the limit stay apart",
       {9 * kSecond, 9 * kSecond + kSecond / 2, 9 * kSecond + 4 * kSecond / 5},
       kSecond,
       10 * kSecond,
       0,
       {9 * kSecond + kSecond / 10, 9 * kSecond + 3 * kSecond / 10, 9 * kSecond + kSecond / 2},
       true},
      {"delta 0 only aligns", {kFrame + 7, 3 * kFrame}, 0, 10 * kSecond, 0, {kFrame, 3 * kFrame}, true},
      {"before `from` stays",
       {kFrame, 8 * kFrame},
       2 * kFrame,
       10 * kSecond,
       5 * kFrame,
       {kFrame, 10 * kFrame},
       true},
      {"never below zero", {2 * kFrame}, -10 * kFrame, 10 * kSecond, 0, {0}, true},
      {"a short clip never pushes below zero",
       {kFrame, 2 * kFrame, 3 * kFrame},
       kSecond,
       kSecond / 5,
       0,
       {0, 0, 0},
       true},
      {"no markers", {}, kSecond, 10 * kSecond, 0, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CClipInfoPtr clip = MakeClip(&host_);
    clip->SetFrameDuration(kFrame);
    for (std::int64_t s : c.starts) clip->AddUserDefect(s, u"");
    EXPECT_EQ(clip->ShiftUserDefects(c.delta, c.limit, c.from, false), c.result);
    std::vector<std::int64_t> expected;
    // The table gives times before alignment: 9.1 s is 227.5 frames, for example. Aligning them
    // here with the clip's frame rate keeps the rounding rule out of the table.
    for (std::int64_t e : c.expected)
      expected.push_back(e == 0 ? 0
                                : yulmediatypes::AlignToFrame(e, yulmediatypes::FrameRate::Create(kFrame)));
    EXPECT_EQ(Starts(clip->UserDefects()), expected);
    // Each marker moves whole, keeping its length of one frame.
    for (std::int32_t i = 0; i < clip->UserDefects().Count(); ++i) {
      AnalyzerDefect d;
      ASSERT_TRUE(clip->UserDefects().Read(i, d));
      EXPECT_EQ(d.end - d.start, kFrame) << i;
    }
  }
  // The undoable form is one step per group.
  kelvra::ui::UndoRedoMgr* undo = kelvra::ui::UndoRedoMgr::Get();
  clip_->AddUserDefect(kSecond, u"a");
  undo->BeginUndoGroup(u"Shift");
  // The last argument sends the shift through the undo manager, hence the open group around it.
  // One undo must bring back the end as well as the start.
  EXPECT_TRUE(clip_->ShiftUserDefects(kSecond, 10 * kSecond, 0, true));
  undo->EndUndoGroup();
  EXPECT_EQ(Starts(clip_->UserDefects()), std::vector<std::int64_t>{2 * kSecond});
  AnalyzerDefect d;
  clip_->UserDefects().Read(0, d);
  EXPECT_EQ(d.end, 2 * kSecond + kFrame);
  undo->Undo();
  EXPECT_EQ(Starts(clip_->UserDefects()), std::vector<std::int64_t>{kSecond});
  clip_->UserDefects().Read(0, d);
  EXPECT_EQ(d.end, kSecond + kFrame);
}

TEST_F(ClipDefects, AlertLifeWhileRecording) {
  AnalyzerDefect begin = Alert(2, 3 * kFrame + 9, 0, 0.3);
  clip_->AddOpenDefect(begin);
  EXPECT_EQ(clip_->OpenDefects().Count(), 0) << "neither recording nor analysing";
  clip_->SetStatus(2, false);
  clip_->AddOpenDefect(begin);
  EXPECT_EQ(begin.start, 3 * kFrame) << "aligned, in the caller's record too";
  // A second report of a type that is already open replaces the start and intensity of the open
  // record. That is why two records, types 2 and 5, are open after three reports.
  AnalyzerDefect again = Alert(2, 4 * kFrame, 0, 0.9);
  clip_->AddOpenDefect(again);
  AnalyzerDefect other = Alert(5, 5 * kFrame);
  clip_->AddOpenDefect(other);
  ASSERT_EQ(clip_->OpenDefects().Count(), 2);
  AnalyzerDefect open;
  clip_->OpenDefects().Read(0, open);
  EXPECT_EQ(std::make_pair(open.start, open.intensity), std::make_pair(4 * kFrame, 0.9));
  // The end report: removed from the open ones, kept with a sound end.
  AnalyzerDefect end = Alert(2, 4 * kFrame, 2 * kFrame, 0.9);
  clip_->CloseOpenDefect(end, true);
  EXPECT_EQ(clip_->OpenDefects().Count(), 1);
  ASSERT_EQ(clip_->Defects().Count(), 1);
  clip_->Defects().Read(0, open);
  EXPECT_EQ(open.end, 5 * kFrame) << "an end before the start becomes start + one frame";
  // Stopping closes every open alert once.
  clip_->CloseAllOpenDefects(9 * kFrame);
  EXPECT_EQ(clip_->OpenDefects().Count(), 0);
  ASSERT_EQ(clip_->Defects().Count(), 2);
  clip_->Defects().Read(1, open);
  // Type 5 never had an end report, so it takes the time passed to the closing call as its end.
  EXPECT_EQ(std::make_pair(open.type, open.end), std::make_pair(5u, 9 * kFrame));
  clip_->CloseAllOpenDefects(10 * kFrame);
  EXPECT_EQ(clip_->Defects().Count(), 2) << "nothing closed twice";
  clip_->ClearAllDefects();
  EXPECT_EQ(clip_->Defects().Count(), 0);
}

TEST_F(ClipDefects, ClearedVectorsTakeNewRecords) {
  clip_->SetStatus(2, false);
  clip_->AddUserDefect(kSecond, u"old");
  AnalyzerDefect alert = Alert(4, kFrame, 2 * kFrame);
  clip_->AddOpenDefect(alert);
  clip_->CloseOpenDefect(alert, true);
  // Opened again after closing, so that all three vectors hold a record when they are cleared.
  clip_->AddOpenDefect(alert);
  clip_->ClearAllDefects();
  EXPECT_FALSE(clip_->HasUserDefects());
  EXPECT_EQ(clip_->OpenDefects().Count(), 0);
  // Every cleared vector takes records again, and a marker at the time of a
  // removed one is new, not a duplicate.
  clip_->AddUserDefect(kSecond, u"new");
  clip_->AddUserDefect(2 * kSecond, u"more");
  std::u16string text;
  ASSERT_TRUE(clip_->FindUserDefectAt(kSecond, text));
  EXPECT_EQ(text, u"new");
  EXPECT_EQ(Starts(clip_->UserDefects()), (std::vector<std::int64_t>{kSecond, 2 * kSecond}));
  clip_->AddOpenDefect(alert);
  clip_->CloseOpenDefect(alert, true);
  // A single start shows that the alert closed before the clearing is gone and only the new one is
  // kept.
  EXPECT_EQ(Starts(clip_->Defects()), std::vector<std::int64_t>{kFrame});
  EXPECT_EQ(clip_->OpenDefects().Count(), 0);
}

}  // namespace
