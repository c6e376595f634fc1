// The placeholder operations of the Project panel on a project of its own:
// each is one undo step, and the project file, read by the sqlite3 shell
// before, after and after the undo, has its rows back exactly.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ProjectPanelAppFixture.h"
#include "model/ClipStatus.h"

namespace kelvra::ui {
namespace {

using yului::harness::DialogScript;

// Rows of the project: P0, then P1 with takes 1 to 5, then P2 and P3.
struct ProjectPanelStoredPlaceholders : projectpaneltest::ProjectPanelApp {
  // Index equals panel row while all eight exist: 0 is P0, 1 to 5 are the takes of P1, 6 is P2 and
  // 7 is P3. The handles let a case name a clip after its row has moved or gone.
  std::vector<CClipInfoPtr> rows;
  void SetUp() override {
    ProjectPanelApp::SetUp();
    // A failed ASSERT in the base leaves only the base's SetUp, so without this check the code
    // below would run with no application or panel.
    if (HasFatalFailure()) return;
    rows.push_back(NewPlaceholder(u"P0"));
    rows.push_back(NewPlaceholder(u"P1"));
    for (int take = 2; take <= 5; ++take) {
      UndoRedoMgr::Get()->BeginUndoGroup(u"Placeholder");
      // Each take is made from the one before it, so rows.back() must be a take of P1 throughout;
      // P2 can only be added after the loop.
      rows.push_back(app->CreatePlaceholderClip(true, -1, rows.back(), true, false));
      UndoRedoMgr::Get()->EndUndoGroup();
    }
    rows.push_back(NewPlaceholder(u"P2"));
    rows.push_back(NewPlaceholder(u"P3"));
    pump.Drain();
  }
  // Set by the prepare step of the clear-timestamp case and compared in its judge step.
  XMP_DateTime created{};
  // Every stored column of every clip but the search index's count of
  // pending changes (its worker counts them down in its own time), and
  // which clips have XMP stored.
  std::string Snapshot() {
    // Ordering by GUID lets two snapshots be compared as plain text. Stored saves the modified
    // clips first, so changes still in memory are included.
    return Stored(
               "SELECT clip_guid, bin_guid, shot_guid, status, save_state, rel_path, locate, discont, "
               "del_scene, script_based, file_count, format, duration, position, frame_dur, filesize, "
               "analysis_pos, base_TC, inPt_TC, outPt_TC, start_TC, end_TC, clipname, filename, rootname, "
               "fileext, filepath, sequence, aspect_rat FROM m_clips ORDER BY clip_guid;") +
           "\n--\n" + Stored("SELECT clip_guid FROM m_xmpBlobs ORDER BY clip_guid;");
  }
  std::string StoredStatus(const CClipInfoPtr& clip) {
    return Stored("SELECT status FROM m_clips WHERE clip_guid = '" + yulcore::ToUTF8(clip->GetGUID()) + "';");
  }
  void Select(const std::vector<int>& at) {
    std::vector<CClipInfoPtr> clips;
    // Positions are looked up in the panel as it stands now, not in the rows vector.
    for (int row : at) clips.push_back(panel->ClipAt(row));
    panel->SelectClipRows(clips, true);
    pump.Drain();
    pump.Advance(300);  // the current row reaches the application
    panel->GetTree()->UI_GainKeyboardFocus();
    pump.Drain();
  }
};

TEST_F(ProjectPanelStoredPlaceholders, EachOperationIsOneStepAndItsUndoGivesTheStoredRowsBack) {
  ASSERT_EQ(panel->CountRows(false), 8);
  ASSERT_EQ(rows[5]->GetTake(), 5);
  // An empty prepare or cleanUp is skipped, but judge is called without a check whenever a label
  // is given, so such a case must supply one.
  const struct {
    const char* name;
    std::vector<int> select;
    std::int32_t command;
    const char16_t* label;  // nullptr: refused with the message box, nothing changes
    std::function<void(ProjectPanelStoredPlaceholders&)> prepare, judge, cleanUp;
  } cases[] = {
      {"a new take of take 3 of takes 1 to 5 is take 6 after take 5",
       {3},
       35803,
       u"Add Take Placeholder",
       {},
       [](ProjectPanelStoredPlaceholders& t) {
         // P0 is row 0 and takes 1 to 5 are rows 1 to 5, so the new take lands on row 6 and pushes
         // P2 down to 7.
         const CClipInfoPtr take = t.panel->ClipAt(6);
         EXPECT_EQ(take->GetTake(), 6);
         EXPECT_EQ(take->GetShotGUID(), t.rows[1]->GetShotGUID());
         EXPECT_EQ(t.Stored("SELECT count(*) FROM m_clips WHERE shot_guid = '" +
                            yulcore::ToUTF8(t.rows[1]->GetShotGUID()) + "';"),
                   "6");
       },
       {}},
      {"one row timestamped",
       {0},
       35257,
       u"Timestamp",
       {},
       [](ProjectPanelStoredPlaceholders& t) { EXPECT_EQ(t.StoredStatus(t.rows[0]), "7"); },
       {}},
      {"three rows timestamped",
       {0, 6, 7},
       35257,
       u"Timestamps",
       {},
       [](ProjectPanelStoredPlaceholders& t) {
         // Row 0 is apart from 6 and 7, so this also covers a selection that is not one block.
         for (int i : {0, 6, 7}) EXPECT_EQ(t.StoredStatus(t.rows[i]), "7") << i;
       },
       {}},
      {"clearing a timestamp keeps the creation time",
       {6},
       35258,
       u"Clear Timestamp",
       [](ProjectPanelStoredPlaceholders& t) {
         // Stamping happens here, before the loop clears the undo history, so it is not counted as
         // a step of the command under test.
         t.Select({6});
         EXPECT_EQ(t.app->TimestampPlaceholders(), 0);
         t.created = t.rows[6]->GetCreationTime();
       },
       [](ProjectPanelStoredPlaceholders& t) {
         EXPECT_EQ(t.StoredStatus(t.rows[6]), "1");
         EXPECT_FALSE(t.rows[6]->IsTimestampedPlaceholder());
         EXPECT_EQ(SXMPUtils::CompareDateTime(t.rows[6]->GetCreationTime(), t.created), 0);
       },
       [](ProjectPanelStoredPlaceholders& t) {
         // The undo has just brought the timestamp back; clearing it leaves P2 a plain placeholder
         // for the cases that follow.
         t.Select({6});
         EXPECT_EQ(t.app->ClearTimestamps(), 0);
       }},
      {"removing rows 0 and 1 selects the new row 0",
       {0, 1},
       35804,
       u"Remove Clips",
       {},
       [](ProjectPanelStoredPlaceholders& t) {
         // With rows 0 and 1 gone, the former row 2 moves up to row 0; 8 - 2 leaves 6 clips
         // stored.
         EXPECT_EQ(t.panel->GetSelectedClips(), std::vector<CClipInfoPtr>{t.rows[2]});
         EXPECT_EQ(t.Stored("SELECT count(*) FROM m_clips;"), "6");
       },
       {}},
      {"removing rows 5 to 7 selects row 4",
       {5, 6, 7},
       35804,
       u"Remove Clips",
       {},
       [](ProjectPanelStoredPlaceholders& t) {
         // Nothing follows the removed rows, so the selection falls back to the last one left; 8 -
         // 3 leaves 5.
         EXPECT_EQ(t.panel->GetSelectedClips(), std::vector<CClipInfoPtr>{t.rows[4]});
         EXPECT_EQ(t.Stored("SELECT count(*) FROM m_clips;"), "5");
       },
       {}},
      {"the recording clip is never removed",
       {1, 2, 3},
       35804,
       nullptr,
       [](ProjectPanelStoredPlaceholders& t) { t.rows[2]->SetStatus(Recording, false); },
       {},
       {}},
  };
  // The cases share one project, so each has to leave the eight rows as it found them. The
  // recording case has no cleanUp, so a case added after it would find rows[2] still recording.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.prepare) c.prepare(*this);
    Select(c.select);
    // Emptied after prepare and selection, so the history afterwards holds only what the command
    // added.
    UndoRedoMgr::Get()->ClearUndo();
    const std::string before = Snapshot();
    {
      // The script is in place before the command is dispatched, as the message box may open
      // inside that call.
      DialogScript script;
      if (c.label == nullptr) script.AnswerOK("Invalid clip selection");
      app->DispatchCommand(c.command);
      pump.Drain();
    }
    const std::string after = Snapshot();
    if (c.label == nullptr) {
      // One recording clip among the three selected refuses the whole removal, so its neighbours
      // stay as well.
      EXPECT_EQ(after, before);
      EXPECT_FALSE(UndoRedoMgr::Get()->CanUndo());
      EXPECT_EQ(panel->CountRows(false), 8);
    } else {
      EXPECT_NE(after, before);
      EXPECT_EQ(std::u16string(UndoRedoMgr::Get()->GetUndoLabel()), c.label);
      c.judge(*this);
      UndoRedoMgr::Get()->Undo();
      pump.Drain();
      // An empty history after a single Undo shows that the command made exactly one step.
      EXPECT_FALSE(UndoRedoMgr::Get()->CanUndo()) << "one step";
      EXPECT_EQ(Snapshot(), before);
      // The snapshot is sorted by GUID and cannot show row order, so the positions in the panel
      // are checked separately.
      for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(panel->ClipAt(static_cast<int>(i)), rows[i]) << i;
    }
    if (c.cleanUp) c.cleanUp(*this);
  }
}

}  // namespace
}  // namespace kelvra::ui
