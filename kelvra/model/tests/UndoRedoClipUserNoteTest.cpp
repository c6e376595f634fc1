// The comment-marker undo records: adding where a marker already starts
// fails and makes no step (undoing it would take the older marker away),
// deleting and editing a note and their undo and redo, a record for a marker
// that is not there, moving and its undo, the ripple shift, and the notices
// each change sends.
#include <gtest/gtest.h>

#include <functional>

#include "model/UndoRedoClipAddUserNote.h"
#include "model/UndoRedoClipDeleteUserNote.h"
#include "model/UndoRedoClipMoveUserNote.h"
#include "model/UndoRedoClipUpdateUserNote.h"
#include "model/UndoRedoable.h"
#include "model/testkit/ClipTestSupport.h"
#include "yulcore/Utf16.h"
#include "yulmediatypes/TickTime.h"

namespace {

using kelvra::ui::CClipInfo;
using kelvra::ui::CClipInfoPtr;
using kelvra::ui::UndoRedoClipAddUserNote;
using kelvra::ui::UndoRedoClipDeleteUserNote;
using kelvra::ui::UndoRedoClipMoveUserNote;
using kelvra::ui::UndoRedoClipUpdateUserNote;

// Starts() divides by this again, so the tests place markers on whole seconds; a marker at 2.5 s
// would read as 2.
constexpr std::int64_t kSecond = yulmediatypes::kTicksPerSecond;
constexpr std::int64_t kFrame = kSecond / 25;

// Keeps the clip of each marker notice, so a test can count how often the listeners were told. The
// pointers are only stored and never followed, so they may outlive the clip.
struct Host : cliptest::TestHost {
  void NotifyCommentMarkersChanged(const CClipInfoPtr& clip) override { notices.push_back(clip.get()); }
  std::vector<const CClipInfo*> notices;
};

// Each test gets its own clip, host and undo history. The history is a plain UndoRedoable here, so
// no state is shared with the UndoRedoMgr singleton.
struct UndoRedoClipUserNote : testing::Test {
  UndoRedoClipUserNote() { NewClip(); }
  // Replaces only the clip. The undo history and the host's notices stay, so a test that calls
  // this again has to clear them itself, as the table test below does.
  void NewClip() {
    clip = cliptest::MakeClip(&host);
    clip->SetFrameDuration(kFrame);
    clip->SetDuration(60 * kSecond);
    clip->InitializeXMP(nullptr, "");
  }
  // Start times in whole seconds, in the order the clip holds its markers. The expectations
  // compare whole vectors, so a wrong order fails as much as a wrong time.
  std::vector<std::int64_t> Starts() {
    std::vector<std::int64_t> starts;
    for (std::int32_t i = 0; i < clip->UserDefects().Count(); ++i) {
      qd::ctrl::AnalyzerDefect d;
      clip->UserDefects().Read(i, d);
      starts.push_back(d.start / kSecond);
    }
    return starts;
  }
  // Each marker as "start s:note".
  std::vector<std::string> Notes() {
    std::vector<std::string> notes;
    // Looks each note up by its start time instead of taking it from the record, so a marker that
    // is listed but cannot be found by time shows up as "10:" with an empty note.
    for (std::int64_t s : Starts()) {
      std::u16string text;
      clip->FindUserDefectAt(s * kSecond, text);
      notes.push_back(std::to_string(s) + ":" + yulcore::ToUTF8(text));
    }
    return notes;
  }
  // The marker texts of the clip's stored XMP packet.
  bool PacketHas(const std::string& text) { return clip->GetXMPBlob().find(text) != std::string::npos; }
  Host host;
  CClipInfoPtr clip;
  UndoRedoable undo;
};

TEST_F(UndoRedoClipUserNote, AddingIsUndoneAndNeverTakesAnOlderMarker) {
  undo.BeginUndoGroup(u"Add Comment Marker");
  undo.Execute(new UndoRedoClipAddUserNote(nullptr, clip, 4 * kSecond, u"slate"));
  undo.EndUndoGroup();
  std::u16string text;
  ASSERT_TRUE(clip->FindUserDefectAt(4 * kSecond, text));
  EXPECT_EQ(text, u"slate");
  EXPECT_EQ(host.notices.size(), 1u);
  EXPECT_EQ(host.indexed.size(), 1u);

  // A second add at 4 s fails: the group records nothing.
  undo.BeginUndoGroup(u"Add Comment Marker");
  // The text differs from the first marker's and the time is the same, so it is the time alone
  // that makes this add fail.
  undo.Execute(new UndoRedoClipAddUserNote(nullptr, clip, 4 * kSecond, u""));
  undo.EndUndoGroup();
  undo.Undo();
  EXPECT_TRUE(Starts().empty()) << "one undo removes the first marker";
  EXPECT_FALSE(undo.CanUndo());
  // One notice for the first add and one for its undo; the failed add sent none.
  EXPECT_EQ(host.notices.size(), 2u);
  undo.Redo();
  EXPECT_EQ(Starts(), (std::vector<std::int64_t>{4}));
}

TEST_F(UndoRedoClipUserNote, DeletingAndEditingANoteAreUndoneAndRedone) {
  using NoteList = std::vector<std::string>;
  const struct {
    const char* what;
    // Takes the clip as an argument because the loop makes a new one for each case; a record built
    // in the table would hold the wrong clip.
    std::function<UndoRedoable::UndoRedoItem*(const CClipInfoPtr&, std::int64_t)> make;
    NoteList done;
  } cases[] = {
      {"delete: the caller's text is not what comes back, the marker's own is",
       [](const CClipInfoPtr& c, std::int64_t t) {
         return new UndoRedoClipDeleteUserNote(nullptr, c, t, u"stale");
       },
       {"2:boom in shot"}},
      {"update",
       [](const CClipInfoPtr& c, std::int64_t t) {
         return new UndoRedoClipUpdateUserNote(nullptr, c, t, u"re-slate");
       },
       {"2:boom in shot", "10:re-slate"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NewClip();
    clip->AddUserDefect(2 * kSecond, u"boom in shot");
    clip->AddUserDefect(10 * kSecond, u"slate");
    // Records from the previous case belong to the clip that NewClip() just replaced, and notices
    // from it would spoil the count of three further down.
    undo.ClearUndo();
    undo.ClearRedo();
    host.notices.clear();
    const NoteList before = Notes();

    undo.BeginUndoGroup(u"Comment Marker");
    undo.Execute(c.make(clip, 10 * kSecond));
    undo.EndUndoGroup();
    EXPECT_EQ(Notes(), c.done);
    // The brackets matter for the update case: its new text "re-slate" still contains "slate", so
    // a search without them would find it and fail.
    EXPECT_FALSE(PacketHas(">slate<")) << "the stored packet follows";
    undo.Undo();
    EXPECT_EQ(Notes(), before);
    EXPECT_TRUE(PacketHas("slate"));
    undo.Redo();
    EXPECT_EQ(Notes(), c.done);
    EXPECT_EQ(host.notices.size(), 3u) << "each run tells the listeners";

    // No marker at that time: the record fails and leaves no step behind.
    undo.ClearUndo();
    undo.BeginUndoGroup(u"Comment Marker");
    // The markers stand at 2 s and 10 s, so 11 s hits neither. The undo history was emptied just
    // before, which lets CanUndo() show whether this record left a step.
    undo.Execute(c.make(clip, 11 * kSecond));
    undo.EndUndoGroup();
    EXPECT_FALSE(undo.CanUndo());
    EXPECT_EQ(Notes(), c.done);
    EXPECT_EQ(host.notices.size(), 3u);
  }
}

TEST_F(UndoRedoClipUserNote, UndoingADeleteBringsTheMarkerBackWhole) {
  // A three-second marker, as a project or another clip's metadata brings it.
  tagvault::UserDefectsTblStruct row;
  row.start_TC = 2 * kSecond;
  row.end_TC = 5 * kSecond;
  row.note = u"boom in shot";
  // Loads a row with its own end time, so the marker spans 2 s to 5 s; an undo that merely added a
  // new marker at the start time could lose that length.
  clip->LoadUserDefectRows({row});
  qd::ctrl::AnalyzerDefect before;
  ASSERT_TRUE(clip->UserDefects().Read(0, before));
  undo.BeginUndoGroup(u"Delete Comment Marker");
  undo.Execute(new UndoRedoClipDeleteUserNote(nullptr, clip, 2 * kSecond, u"boom in shot"));
  undo.EndUndoGroup();
  EXPECT_FALSE(clip->HasUserDefects());
  // The second round matters because the redo deletes the marker again: the record must still be
  // able to restore all of it after its second run.
  for (const char* step : {"undo", "undo after redo"}) {
    SCOPED_TRACE(step);
    undo.Undo();
    ASSERT_EQ(clip->UserDefects().Count(), 1);
    qd::ctrl::AnalyzerDefect after;
    ASSERT_TRUE(clip->UserDefects().Read(0, after));
    // Start and end are checked against the row's own numbers, so a load that changed them fails
    // too. Type and intensity were not set in the row and are compared with what the clip held
    // before.
    EXPECT_EQ(std::make_tuple(after.type, after.start, after.end, after.intensity),
              std::make_tuple(before.type, 2 * kSecond, 5 * kSecond, before.intensity));
    EXPECT_EQ(kelvra::ui::DefectText(after), u"boom in shot");
    EXPECT_TRUE(PacketHas("boom in shot")) << "the stored packet follows";
    undo.Redo();
    EXPECT_FALSE(clip->HasUserDefects());
  }
}

TEST_F(UndoRedoClipUserNote, MovingAndRipplingAreUndone) {
  for (std::int64_t s : {2, 10, 20}) clip->AddUserDefect(s * kSecond, u"");
  undo.BeginUndoGroup(u"Move Comment Marker");
  // With the last argument false only the marker at 10 s moves; the one at 20 s stays where it is.
  undo.Execute(new UndoRedoClipMoveUserNote(nullptr, clip, 10 * kSecond, 15 * kSecond, false));
  undo.EndUndoGroup();
  EXPECT_EQ(Starts(), (std::vector<std::int64_t>{2, 15, 20}));
  undo.Undo();
  EXPECT_EQ(Starts(), (std::vector<std::int64_t>{2, 10, 20}));
  // The move and its undo. The three direct AddUserDefect calls are expected to send no notice,
  // since nothing clears the list after them.
  EXPECT_EQ(host.notices.size(), 2u);

  // No marker at the old time: a failure, no step, no notice.
  undo.ClearUndo();
  undo.BeginUndoGroup(u"Move Comment Marker");
  undo.Execute(new UndoRedoClipMoveUserNote(nullptr, clip, 11 * kSecond, 12 * kSecond, false));
  undo.EndUndoGroup();
  EXPECT_FALSE(undo.CanUndo());
  EXPECT_EQ(host.notices.size(), 2u);

  // The ripple shifts the markers from the old time on.
  undo.BeginUndoGroup(u"Move Comment Marker");
  // The shift is 13 - 10 = 3 s: 10 becomes 13 and 20 becomes 23, while 2 lies before the old time
  // and stays.
  undo.Execute(new UndoRedoClipMoveUserNote(nullptr, clip, 10 * kSecond, 13 * kSecond, true));
  undo.EndUndoGroup();
  EXPECT_EQ(Starts(), (std::vector<std::int64_t>{2, 13, 23}));
  undo.Undo();
  EXPECT_EQ(Starts(), (std::vector<std::int64_t>{2, 10, 20}));
}

}  // namespace
