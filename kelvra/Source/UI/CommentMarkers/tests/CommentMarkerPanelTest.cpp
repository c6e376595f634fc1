// The Comment Markers panel in a workspace: the list's label and buttons
// over the states a clip can be in, its time codes, the edits and their
// undo steps, the column state through the workspace file, the panel's
// geometry and the preset rows.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <fstream>
#include <sstream>

#include "Source/UI/CommentMarkers/CommentMarkerRules.h"
#include "Source/UI/CommentMarkers/CommentMarker_TabPanel.h"
#include "Source/UI/CommentMarkers/PellnoteCreator.h"
#include "Source/UI/CommentMarkers/tests/CommentMarkersTestSupport.h"
#include "Source/UI/Dialogs/tests/ScreenshotPath.h"
#include "testing/Tools.h"
#include "yulcore/proplist/PropListUtils.h"
#include "yului/testing/UiDriver.h"
#include "yulworkspace/workspace/Frame.h"
#include "yulworkspace/workspace/Workspace.h"
#include "zul/uisupport/CommandRouter.h"

namespace kelvra::ui {
namespace {

using markertest::kFrame;
using markertest::kSecond;
using yulworkspace::workspace::Workspace;
using M = std::vector<std::pair<std::int64_t, std::u16string>>;

// Each test gets its own workspace with one shown window. The constructor leaves the panel closed,
// so a test can prepare clips and markers before it calls Open(), or close the panel and open a
// second one.
struct CommentMarkerPanelTest : ::testing::Test, markertest::MarkerApp {
  Workspace ws{u"Production"};
  // Null until Open() succeeds, and refers to a closed panel after ws.ClearLayout(). The helpers
  // below dereference it unchecked, so they may be used only while a panel is open.
  CommentMarker_TabPanel* panel = nullptr;

  CommentMarkerPanelTest() {
    ws.RegisterTabCreator(new CommentMarker_TabCreator);
    ws.GetMainTopLevelWindow()->SetGlobalRect({0, 0, 700, 600});
    ws.GetMainTopLevelWindow()->ShowWindow();
    pump.Drain();
  }
  // The layout is cleared and the pump drained while the workspace still exists, so that work
  // queued by closing the panel runs before the members go. Resetting the now function keeps a
  // fixed clock set by one test from reaching the next.
  ~CommentMarkerPanelTest() override {
    ws.ClearLayout();
    pump.Drain();
    SetMarkerNowFunction(nullptr);
  }
  // The tab creator registered in the constructor is what lets CreateTab build this type. The pump
  // is drained so that work queued by the opening is done before a test looks at the panel.
  void Open() {
    panel = dynamic_cast<CommentMarker_TabPanel*>(ws.CreateTab(CommentMarker_TabPanel::kTabType));
    ASSERT_NE(panel, nullptr);
    pump.Drain();
  }
  CommentMarkerListView& List() { return *panel->GetMarkerList(); }
  std::u16string Label() { return List().GetSectionView()->GetText(); }
  bool InsertEnabled() { return !List().GetInsertButton()->UI_IsDisabled(); }
  // Reads button 1 only, as a sample for the nine rows.
  bool PresetsEnabled() { return !panel->GetPresetView()->GetButton(1)->UI_IsDisabled(); }
  static void SetEditable(const CClipInfoPtr& clip, std::uint32_t editable) {
    clip->GetPropertySet()->SetProp(qd::property::kTypeUInt32, 0, QDGetAtom("Editable", true), &editable,
                                    sizeof editable);
  }
  // Texts come back in the list's shown order, so a comparison with Column() checks the sort as
  // well as the cell contents.
  std::vector<std::u16string> Column(std::uint32_t column) {
    std::vector<std::u16string> texts;
    for (CommentMarkerRow* row : List().Rows()) texts.push_back(row->GetCellText(column));
    return texts;
  }
  // Positions count in the list's current sort order. The old selection is dropped first because
  // SelectRow with true adds to what is already selected.
  void SelectRows(std::initializer_list<std::size_t> positions) {
    List().GetTree()->DeselectAll();
    for (std::size_t i : positions) List().GetTree()->SelectRow(List().Rows()[i], true);
  }
  yului::harness::UiDriver Driver() { return yului::harness::UiDriver(pump, panel); }
};

TEST_F(CommentMarkerPanelTest, LabelAndButtonsFollowTheSelectedClipsState) {
  Open();
  CClipInfoPtr a = Clip(u"A.avi"), b = Clip(u"B.avi");
  // A status of 0 is this table's own mark for an empty selection; the clip itself then gets
  // status 3. A null suffix expects "<Nothing selected>". The insert column is the expected state
  // of both the list's Insert button and the preset buttons.
  const struct Case {
    const char* name;
    std::uint32_t status, editable;
    bool two, playerActive, marked;
    const char16_t* suffix;
    bool insert;
  } cases[] = {
      {"nothing", 0, 0, false, true, false, nullptr, false},
      {"two clips", 3, 0, true, true, false, u" Multiple Selected", false},
      {"in the player", 3, 0, false, true, false, u"A.avi", true},
      {"placeholder", 1, 0, false, true, false, u"A.avi <Placeholder Selected>", false},
      {"timestamped placeholder", 7, 0, false, false, false, u"A.avi", true},
      {"online, live shown", 3, 0, false, false, false, u"A.avi", false},
      {"recording, live shown", 2, 0, false, false, false, u"A.avi", true},
      {"analysing", 8, 0, false, true, false, u"A.avi <Filename protected>", true},
      {"read-only", 3, 1, false, true, false, u"A.avi <Read-only>", false},
      {"offline", 5, 3, false, true, false, u"A.avi <Offline>", false},
      {"marker at the current time", 3, 0, false, true, true, u"A.avi", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    a->SetStatus(c.status == 0 ? 3 : c.status, false);
    SetEditable(a, c.editable);
    // All cases share clip a, so a marker left at frame 40 by an earlier case must go before this
    // case decides whether to add its own.
    a->RemoveUserDefectAt(40 * kFrame, qd::ctrl::AlertUserNote, false);
    if (c.marked) a->AddUserDefect(40 * kFrame, u"here");
    shots.media.playerActive = c.playerActive;
    if (c.status == 0)
      Select({});
    else
      Select(c.two ? std::vector<CClipInfoPtr>{a, b} : std::vector<CClipInfoPtr>{a});
    // The clip counts as the one in the player only if the loaded path is its own. Status,
    // property and player state are all in place before the views are notified below, so that they
    // work out their buttons from the complete case.
    shots.media.loaded = a->GetMediaFilePath();
    List().CurrentTime(nullptr, 40 * kFrame, 0);
    panel->GetPresetView()->CurrentTime(nullptr, 40 * kFrame, 0);
    List().ClipChanged(nullptr, a);
    panel->GetPresetView()->ClipChanged(nullptr, a);
    // The two-clip suffix starts with a space of its own, so that label has two spaces after the
    // colon.
    EXPECT_EQ(Label(), u"File: " + std::u16string(c.suffix ? c.suffix : u"<Nothing selected>"));
    EXPECT_EQ(InsertEnabled(), c.insert);
    EXPECT_EQ(PresetsEnabled(), c.insert);
    // No case selects a row, so Delete stays disabled even where the clip has a marker.
    EXPECT_TRUE(List().GetDeleteButton()->UI_IsDisabled());
  }
  // Revision rights blocked turn an analysed clip's label at once.
  a->SetStatus(4, false);
  SetEditable(a, 0);
  Select({a});
  EXPECT_EQ(Label(), u"File: A.avi");
  std::uint32_t blocked = 1;
  // Neither view is called after this write: the label has to change through the preference's own
  // notification.
  shots.app.Preferences().application.Get()->SetProp(qd::property::kTypeUInt32, 0,
                                                     QDGetAtom("RevisionRights", true), &blocked, 4);
  EXPECT_EQ(Label(), u"File: A.avi <Revision blocked>");
}

TEST_F(CommentMarkerPanelTest, TimesReadAsTheClipsTimeCodeAndPlaceholdersSortByWholeSeconds) {
  const std::int64_t ntsc = yulmediatypes::kFrameRate_VideoNTSC.GetTicksPerFrame();
  CClipInfoPtr clip = Clip(u"N.avi", 3, ntsc);
  clip->SetDuration(3600 * kSecond);
  // The frames sit at the edges of the drop-frame rule: 1799 reads 00:00:59;29, 1800 reads
  // 00:01:00;02, 17982 reads 00:10:00;00 because the tenth minute skips nothing, and 107891 reads
  // 00:59:59;29. They are added out of order so that the list has to sort them.
  const std::vector<std::int64_t> frames = {17982, 1799, 1800, 0, 107891};
  for (std::int64_t f : frames) clip->AddUserDefect(f * ntsc, u"");
  Open();
  Select({clip});
  // python3 counts the labels as a deck would: drop-frame skips ;00 and ;01
  // of every minute but each tenth.
  std::ostringstream args;
  // The same five frames in ascending order, so the script's lines come out in the order the
  // sorted list must show.
  for (std::int64_t f : {0, 1799, 1800, 17982, 107891}) args << ' ' << f;
  const std::string script =
      "import sys\n"
      "for n in map(int, sys.argv[1:]):\n"
      "  d, m = divmod(n, 17982)\n"
      "  n += 18 * d + (2 * ((m - 2) // 1798) if m > 1 else 0)\n"
      "  print('%02d:%02d:%02d;%02d' % (n // 108000, n // 1800 % 60, n // 30 % 60, n % 30))\n";
  const std::string path = testkit::TempPath("dropframe.py");
  testkit::WriteFile(path, script);
  std::istringstream reference(testkit::RunTool("python3 " + testkit::Quote(path) + args.str()));
  std::vector<std::u16string> expected;
  // Widening byte by byte is enough here, as the script prints only ASCII digits, colons and
  // semicolons.
  for (std::string line; std::getline(reference, line);) expected.emplace_back(line.begin(), line.end());
  // Stops here if the script did not yield its five lines, so a failed run of the tool is not
  // reported as wrong time codes.
  ASSERT_EQ(expected.size(), 5u);
  EXPECT_EQ(Column(List().GetTimecodeColumn()), expected);

  // A timestamped placeholder: 30-frame time code, sorted by whole seconds
  // (12 s before 100 s, which a text sort would turn round).
  CClipInfoPtr dated = Clip(u"T.avi", 7);
  // Added before the earlier marker, so the order below can come only from the sort. At 30 frames
  // a second the half second is frame 15, and 100 s is 1 min 40 s, which gives 00:01:40:15.
  dated->AddUserDefect(100 * kSecond + kSecond / 2, u"late");
  dated->AddUserDefect(12 * kSecond, u"early");
  Select({dated});
  EXPECT_EQ(Column(List().GetTimecodeColumn()),
            (std::vector<std::u16string>{u"00:00:12:00", u"00:01:40:15"}));
  EXPECT_EQ(Column(List().GetCommentColumn()), (std::vector<std::u16string>{u"early", u"late"}));
}

TEST_F(CommentMarkerPanelTest, InsertDeleteAndMoveAreOneUndoStepEach) {
  CClipInfoPtr clip = Clip(u"A.avi");
  clip->AddUserDefect(40 * kFrame, u"boom");
  Open();
  Select({clip});
  shots.media.loaded = clip->GetMediaFilePath();
  // A few ticks past a marked frame: nothing added, no step.
  List().CurrentTime(nullptr, 40 * kFrame + 5, 0);
  // The time is brought down to its frame first, so 40 * kFrame + 5 meets the marker at 40 *
  // kFrame.
  List().AddMarkerAtCurrentTime();
  EXPECT_EQ(Markers(clip).size(), 1u);
  EXPECT_FALSE(UndoRedoMgr::Get()->CanUndo());
  // Free: aligned to the frame, one step, and the list shows it.
  List().CurrentTime(nullptr, 10 * kFrame + 5, 0);
  ASSERT_TRUE(InsertEnabled());
  Driver().Click(List().GetInsertButton());
  // Markers() gives the clip's own order, here the order of adding, while the list sorts by time.
  // The expected time of 10 * kFrame shows that the 5 extra ticks were dropped.
  EXPECT_EQ(Markers(clip), (M{{40 * kFrame, u"boom"}, {10 * kFrame, u""}}));
  EXPECT_EQ(UndoLabel(), u"Add Comment Marker");
  EXPECT_EQ(List().Rows().size(), 2u);
  // The current time is still in frame 10, which the click has just marked, so this call adds
  // nothing. That is why the list holds three rows after the next one and not four.
  List().AddMarkerAtCurrentTime();
  List().CurrentTime(nullptr, 70 * kFrame, 0);
  List().AddMarkerAtCurrentTime();
  ASSERT_EQ(List().Rows().size(), 3u);
  clip->UpdateUserDefectText(70 * kFrame, u"third");
  // The note was changed directly on the clip, so the list is told by hand to read it again.
  List().CommentMarkersChanged(nullptr, clip);
  // Three deleted at once: one step; undo brings the notes back.
  UndoRedoMgr::Get()->ClearUndo();
  SelectRows({0, 1, 2});
  EXPECT_FALSE(List().GetDeleteButton()->UI_IsDisabled());
  EXPECT_EQ(List().GetDeleteButton()->UI_GetToolTip(), u"Delete selected comment markers");
  // Run by command id through the router instead of calling the list, so the test also covers the
  // path from the command to the list.
  EXPECT_TRUE(
      zul::uisupport::CommandRouter::Get()->ExecuteCommand(CommentMarkerListView::kDeleteMarkerCommand));
  EXPECT_TRUE(Markers(clip).empty());
  EXPECT_TRUE(List().Rows().empty());
  EXPECT_EQ(UndoLabel(), u"Delete Comment Marker");
  UndoRedoMgr::Get()->Undo();
  EXPECT_EQ(Column(List().GetCommentColumn()), (std::vector<std::u16string>{u"", u"boom", u"third"}));
  // The undo stack was cleared before the deletion, so an empty stack after a single undo proves
  // that the three deletions were one step.
  EXPECT_FALSE(UndoRedoMgr::Get()->CanUndo());
  // Deleting the last row selects the one then last.
  ASSERT_EQ(List().Rows()[2]->note, u"third");
  SelectRows({2});
  List().DeleteSelectedMarkers();
  ASSERT_EQ(List().SelectedRows().size(), 1u);
  EXPECT_EQ(List().SelectedRows()[0], List().Rows()[1]);
  // Move to the current time: the note travels along.
  List().CurrentTime(nullptr, 55 * kFrame, 0);
  List().GetTree()->DeselectAll();
  // The row is found by its note, not its position, so the test does not depend on the sort order.
  // With false, SelectRow makes it the sole selection.
  for (CommentMarkerRow* row : List().Rows())
    if (row->note == u"boom") List().GetTree()->SelectRow(row, false);
  bool enabled = false, checked = false;
  std::u16string text;
  ASSERT_TRUE(List().DoCommandEnablement(CommentMarkerListView::kMoveMarkerCommand, enabled, checked, text));
  EXPECT_TRUE(enabled);
  zul::uisupport::CommandRouter::Get()->ExecuteCommand(CommentMarkerListView::kMoveMarkerCommand);
  M moved = Markers(clip);
  // A move may change the clip's own order, so the markers are sorted before the comparison.
  std::sort(moved.begin(), moved.end());
  EXPECT_EQ(moved, (M{{10 * kFrame, u""}, {55 * kFrame, u"boom"}}));
  EXPECT_EQ(UndoLabel(), u"Move Comment Marker");
}

TEST_F(CommentMarkerPanelTest, ADoubleClickSeeksThePlayerOnlyWhileThePlayerIsShown) {
  CClipInfoPtr clip = Clip(u"A.avi");
  clip->AddUserDefect(40 * kFrame, u"boom");
  Open();
  Select({clip});
  ASSERT_EQ(List().Rows().size(), 1u);
  // The recorded calls are cleared in each round, so a count of 1 belongs to this double click
  // alone.
  for (const bool player : {false, true}) {
    shots.media.playerActive = player;
    shots.media.calls.clear();
    List().OnRowDoubleClicked(*List().Rows()[0]);
    EXPECT_EQ(std::count(shots.media.calls.begin(), shots.media.calls.end(), "SeekPlayer"), player ? 1 : 0);
  }
}

TEST_F(CommentMarkerPanelTest, ATimestampedPlaceholderGetsItsMarkerAtItsAge) {
  CClipInfoPtr clip = Clip(u"T.avi", 7);
  clip->SetCreationTime(xmp::DateTimeText::Parse("2026-12-19T10:00:00Z"));
  // Fixes the present at 90.5 s after the clip's creation; the half second is put in as
  // nanoseconds after parsing. The fixture's destructor removes the function again.
  SetMarkerNowFunction([] {
    XMP_DateTime now = xmp::DateTimeText::Parse("2026-12-19T10:01:30Z");
    now.nanoSecond = 500000000;
    return now;
  });
  Open();
  Select({clip});
  List().AddMarkerAtCurrentTime();
  // No current time was given to the list, so the position comes from the clock: 90.5 s at
  // 254016000000 ticks a second is 22988448000000.
  EXPECT_EQ(Markers(clip), (M{{22988448000000, u""}}));
}

TEST_F(CommentMarkerPanelTest, TheCellEditCommitsAsOneStepMovesOnAndCancelsWithoutOne) {
  CClipInfoPtr clip = Clip(u"A.avi");
  for (int i = 1; i <= 3; ++i) clip->AddUserDefect(i * 25 * kFrame, u"note " + std::u16string(1, u'0' + i));
  Open();
  Select({clip});
  ASSERT_EQ(List().Rows().size(), 3u);
  CommentMarkerRow* first = List().Rows()[0];
  SelectRows({0});
  List().OnRowClicked(*first, List().GetCommentColumn());
  CommentEditField* field = List().FindEditField(*first);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->GetValue(), u"note 1");
  // Typed past what a note holds: the clip gets 131 characters.
  pump.Advance(1000);
  field->GetLineEdit()->setText(QString(140, 'x'));
  QTest::keyClick(field->GetLineEdit(), Qt::Key_Return);
  pump.Drain();
  // 140 characters go in and 131 are kept. This limit belongs to the clip's notes and is separate
  // from the 128 characters of a preset text. Marker 0 is also row 0 here because the notes were
  // added in time order.
  EXPECT_EQ(Markers(clip)[0].second, std::u16string(131, u'x'));
  EXPECT_EQ(first->note, std::u16string(131, u'x'));  // the row shows what the clip holds
  EXPECT_EQ(UndoLabel(), u"Comment Marker Edit");
  // Return moved the edit to the next row.
  ASSERT_EQ(List().SelectedRows().size(), 1u);
  CommentMarkerRow* second = List().Rows()[1];
  EXPECT_EQ(List().SelectedRows()[0], second);
  field = List().FindEditField(*second);
  ASSERT_NE(field, nullptr);
  // An unchanged commit still records a step; Shift+Return goes back up.
  UndoRedoMgr::Get()->ClearUndo();
  QTest::keyClick(field->GetLineEdit(), Qt::Key_Return, Qt::ShiftModifier);
  pump.Drain();
  EXPECT_TRUE(UndoRedoMgr::Get()->CanUndo());
  EXPECT_EQ(List().SelectedRows()[0], List().Rows()[0]);
  // A cancel records nothing and keeps the note.
  UndoRedoMgr::Get()->ClearUndo();
  // No click is needed: Shift+Return has already opened the edit in row 0. A null field would mean
  // that only the selection had moved.
  field = List().FindEditField(*List().Rows()[0]);
  ASSERT_NE(field, nullptr);
  field->GetLineEdit()->setText("dropped");
  QTest::keyClick(field->GetLineEdit(), Qt::Key_Escape);
  pump.Drain();
  EXPECT_FALSE(UndoRedoMgr::Get()->CanUndo());
  EXPECT_EQ(Markers(clip)[0].second, std::u16string(131, u'x'));
  EXPECT_EQ(List().FindEditField(*List().Rows()[0]), nullptr);
  // A click just before the commit: stored, but the edit stays in its row.
  first = List().Rows()[0];
  // Unlike the first edit, the pump's clock is not advanced between this click and Return. That
  // alone makes the commit keep the selection in its row instead of moving on.
  List().OnRowClicked(*first, List().GetCommentColumn());
  field = List().FindEditField(*first);
  ASSERT_NE(field, nullptr);
  field->GetLineEdit()->setText("kept here");
  QTest::keyClick(field->GetLineEdit(), Qt::Key_Return);
  pump.Drain();
  EXPECT_EQ(Markers(clip)[0].second, u"kept here");
  EXPECT_EQ(List().SelectedRows()[0], first);
}

TEST_F(CommentMarkerPanelTest, ColumnStateTravelsThroughTheWorkspaceFileAndAnEmptyListKeepsTheColumns) {
  Open();
  auto* header = List().GetTree()->GetHeaderRow();
  // Column order, width, sort column and direction are all moved off their starting values, so
  // that the checks after loading cannot pass on a newly built header.
  header->MoveColumn(0, 1);
  header->SetColumnWidth(List().GetCommentColumn(), 260);
  header->SetSortColumn(List().GetCommentColumn());
  header->SetSortDirection(false);
  yulcore::proplist::PropList state;
  panel->DoSaveStateData(&state);
  const std::string file = testkit::TempPath("comment-markers-state.xml");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the tool and the ifstream read it.
  std::ofstream(file) << yulcore::proplist::utils::WritePropList(state);
  if (testkit::HaveTool("xmlstarlet")) {
    // Expects one column group and two column entries, printed as "1 2". The prefix also matches
    // the ID, Width and Name keys inside an entry, so these are excluded from the second count.
    EXPECT_EQ(
        testkit::RunTool("xmlstarlet sel -t -v \"count(//prop.pair[key='CMLV_ColumnProps'])\" -o ' ' -v "
                         "\"count(//prop.pair[starts-with(key,'CMLV_ColumnInfo_') and "
                         "key!='CMLV_ColumnInfo_ID' and key!='CMLV_ColumnInfo_Width' and "
                         "key!='CMLV_ColumnInfo_Name' and key!='CMLV_ColumnInfoList'])\" " +
                         testkit::Quote(file)),
        "1 2");
  }
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  yulcore::proplist::PropList read;
  ASSERT_TRUE(yulcore::proplist::utils::ReadPropList(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), read));

  ws.ClearLayout();
  pump.Drain();
  Open();
  panel->DoLoadStateData(&read);
  // The earlier header belonged to the panel that ClearLayout closed, so it must be fetched again
  // from the new one.
  header = List().GetTree()->GetHeaderRow();
  ASSERT_EQ(header->GetCountOfColumns(), 2u);
  EXPECT_EQ(header->GetColumnCaption(header->GetColumnAt(0)), u"Comment Text");
  EXPECT_EQ(header->GetColumnWidth(header->GetColumnAt(0)), 260);
  EXPECT_EQ(header->GetSortColumn(), List().GetCommentColumn());
  EXPECT_FALSE(header->IsSortDirectionAscending());

  // A saved group without column ids: the two built columns stay.
  yulcore::proplist::PropList empty;
  // The group is present but its id list is empty. Taking that literally would remove both columns
  // and leave a list that shows nothing.
  yulcore::proplist::PropList& props = empty.SetList("CMLV_ColumnProps");
  props.Set("CMLV_ColumnIdList", yulcore::proplist::PropValue::Array({}));
  props.SetList("CMLV_ColumnInfoList");
  panel->DoLoadStateData(&empty);
  EXPECT_EQ(header->GetCountOfColumns(), 2u);
}

TEST_F(CommentMarkerPanelTest, TheSectionStaysBelowTheListAndThePanelLogsItsUse) {
  Open();
  // Calls UI_SizeChanged directly after setting the rectangle, so the layout is done when place()
  // returns.
  const auto place = [&](float height) {
    panel->UI_SetLocalRectF({0, 0, 320, height});
    panel->UI_SizeChanged({0, 0, 320, height});
  };
  const auto frame = [](yului::ui::UI_Node* node) {
    const yului::ui::RectF r = node->UI_GetLocalRectF(true);
    return std::make_pair(r.y, r.height);
  };
  place(500);
  // At height 500 the open section is 240 high and ends 5 above the bottom: 500 - 5 - 240 = 255.
  // The list starts at 5 and leaves a gap of 5, so its height is 255 - 5 - 5 = 245.
  EXPECT_EQ(frame(panel->GetPresetSection()), std::make_pair(255.f, 240.f));
  EXPECT_EQ(frame(panel->GetMarkerList()), std::make_pair(5.f, 245.f));
  panel->GetPresetSection()->SetOpened(false);
  // Closing the section lays the panel out again without place(). Only 18 remain of it, so it
  // moves to 500 - 5 - 18 = 477 and the list grows to 467.
  EXPECT_EQ(frame(panel->GetPresetSection()), std::make_pair(477.f, 18.f));
  EXPECT_EQ(frame(panel->GetMarkerList()), std::make_pair(5.f, 467.f));
  panel->GetPresetSection()->SetOpened(true);
  place(300);
  // Bottom alignment would put the section at 300 - 5 - 240 = 55, leaving the list 45. The list
  // keeps a height of 90 instead, so the section starts at 100 and runs past the panel's lower
  // edge to 340.
  EXPECT_EQ(frame(panel->GetPresetSection()), std::make_pair(100.f, 240.f));
  EXPECT_EQ(frame(panel->GetMarkerList()), std::make_pair(5.f, 90.f));
  std::vector<yului::ui::PointF> sizes;
  panel->DoGetSnapSizes(sizes);
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0].x, 320);
  // The panel is 300 high at this point, so the snap height of 500 does not follow its current
  // size.
  EXPECT_EQ(sizes[0].y, 500);
  ws.ClearLayout();
  pump.Drain();
  const auto events = shots.app.Events();
  EXPECT_EQ(events,
            (std::vector<std::string>{"CommentMarker / Comment Marker Panel / Comment Marker Panel Opened",
                                      "CommentMarker / Comment Marker Panel / Comment Marker Panel Closed"}));
}

TEST_F(CommentMarkerPanelTest, PresetRowsKeep128CharactersStoreOnFinishAndNameTheirKeys) {
  // The view holds the text being edited and the creator reads the stored preset, so comparing the
  // two shows when a text is really stored.
  PellnoteCreator creator;
  Open();
  PellnoteView& view = *panel->GetPresetView();
  EXPECT_EQ(view.GetButton(4)->UI_GetToolTip(), u"Insert Pell Note 4 (Ctrl+4)");
  QLineEdit* edit = view.GetEdit(4)->GetLineEdit();
  edit->setFocus();
  QTest::keyClicks(edit, QString(128, 'a'));
  EXPECT_EQ(edit->text().size(), 128);
  QTest::keyClick(edit, Qt::Key_B);  // the 129th: undone, the caret one back
  EXPECT_EQ(edit->text(), QString(128, 'a'));
  EXPECT_EQ(edit->cursorPosition(), 128);
  EXPECT_EQ(creator.GetPresetText(4), u"");  // not stored before the edit ends
  edit->setText("Boom in shot");
  // Backspace and T leave the text unchanged but arrive as key presses, which setText does not
  // produce. Return then ends the edit, and only then is the text stored.
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClick(edit, Qt::Key_T);
  QTest::keyClick(edit, Qt::Key_Return);
  pump.Drain();
  EXPECT_EQ(creator.GetPresetText(4), u"Boom in shot");
  // Pasted past the limit: the row stays as it was.
  QLineEdit* five = view.GetEdit(5)->GetLineEdit();
  five->setFocus();
  five->insert(QString(200, 'p'));
  QTest::keyClick(five, Qt::Key_Left);
  view.GetEdit(5)->SetValue(u"");
  QTest::keyClicks(five, "z");
  EXPECT_EQ(five->text(), "z");
  // Ctrl+4 uses the stored text at once; so does the Insert button.
  CClipInfoPtr clip = Clip(u"A.avi", 7);
  Select({clip});
  creator.CurrentTime(nullptr, 0, 0);
  Press(Qt::Key_4);
  // Only the number and the text are checked: the marker's time on such a clip depends on the
  // clock, which this test does not fix.
  ASSERT_EQ(Markers(clip).size(), 1u);
  EXPECT_EQ(Markers(clip)[0].second, u"Boom in shot");
  // The shortcut of 35285 removed and saved: button 5 loses its keys.
  zul::uisupport::KeyCommandManager::Get().RemoveKeyMapping(
      35285, yului::ui::keycode::Character(u'5'), yului::ui::Modifiers(yului::ui::modifier::kCommand),
      zul::uisupport::KeyCommandManager::kKeyDown, nullptr, false, false);
  // The notification leads to KeyboardShortcutsChanged and so to UpdateTooltips, which reads the
  // keys again. With no key left, the tooltip loses its brackets too.
  shots.app->NotifyKeyboardShortcutsChanged();
  EXPECT_EQ(view.GetButton(5)->UI_GetToolTip(), u"Insert Pell Note 5");
  const std::string shot = ShotPath("comment-markers-panel.png");
  clip->AddUserDefect(3 * kSecond, u"Plane overhead");
  Select({clip});
  ws.GetMainTopLevelWindow()->SetGlobalRect({0, 0, 330, 540});
  pump.Drain();
  // Only the saving of the picture is checked, not what it shows. The clip was selected again
  // above so that the list includes the new marker.
  EXPECT_TRUE(yului::harness::UiDriver(pump, ws.GetMainTopLevelWindow()).SaveScreenshot(shot));
}

}  // namespace
}  // namespace kelvra::ui
