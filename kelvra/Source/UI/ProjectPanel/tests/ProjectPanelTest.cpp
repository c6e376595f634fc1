// The Project panel in a workspace over a project bin: the toolbar and its
// enablement, rows and selection reaching the application, columns made
// from metadata paths and kept with the workspace, sorting, renumbering,
// the export table and the look of the rows.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "Source/UI/Dialogs/MultiplePlaceholdersDialog.h"
#include "Source/UI/Dialogs/tests/ScreenshotPath.h"
#include "Source/UI/FieldMonitor/tests/FieldMonitorTestSupport.h"
#include "Source/UI/ProjectPanel/ClipList_TabPanel.h"
#include "Source/UI/SearchFilter/SearchFilter_View.h"
#include "Source/UI/ShotList/tests/ShotListTestSupport.h"
#include "model/UndoRedoMgr.h"
#include "picture/AnalyzerDefect.h"
#include "picture/Bitmap.h"
#include "shotlist/MetadataSchemas.h"
#include "testing/Tools.h"
#include "xmp/XMP.h"
#include "yulcore/proplist/PropListUtils.h"
#include "yulmetadata/CommonSchemas.h"
#include "yului/controls/UI_Checkbox.h"
#include "yului/controls/UI_PictureButton.h"
#include "yului/controls/UI_TextEdit.h"
#include "yului/testing/DialogScript.h"
#include "yului/testing/UiDriver.h"
#include "yului/testing/UiPump.h"
#include "yului/ui/PopupMenu.h"
#include "yului/utility/OS_Menu.h"
#include "yulworkspace/workspace/Frame.h"
#include "yulworkspace/workspace/Workspace.h"

namespace kelvra::ui {
namespace {

using classcolumn::ColumnInfo;
using classcolumn::ColumnList;
using classcolumn::MakePath;
using testsupport::Value;
using yulworkspace::workspace::Workspace;

// Drives the Project panel in a real workspace window through its own methods, the application's
// command dispatch and simulated clicks and keys, and checks rows, clips, stored preferences, undo
// steps and pictures. The fixtures build on one another: the base one owns the event pump, the
// application and the workspace, and the later ones open a panel with clips and columns set up.
// Clips added before Open() become its rows, while those added later need PopulateProjectPanel or
// InsertClipRow. Effects arrive through queued events, so tests drain the pump before they check,
// and timed behaviour also needs the clock advanced. The undo manager is shared through a static
// getter, so tests clear it before a step they want to count.
struct ProjectPanelTest : ::testing::Test {
  yului::harness::UiPump pump;
  shotlisttest::ShotListApp shots;
  Workspace ws{u"Production"};

  // The metadata schemas come first because columns take their kind and caption from them. The tab
  // creator has to be registered before Open() can create a tab by its type. At 900 wide the
  // window has room for the search band; the test of the look narrows it to 360 to make the band
  // go.
  ProjectPanelTest() {
    InitializeMetadata();
    ws.RegisterTabCreator(new ClipList_TabCreator);
    ws.GetMainTopLevelWindow()->SetGlobalRect({0, 0, 900, 600});
    ws.GetMainTopLevelWindow()->ShowWindow();
    pump.Drain();
  }
  // The layout is cleared in the body, while the application, the workspace and the pump are still
  // alive as members, so a closing panel can still sign off from them. The schemas are reset last,
  // once no panel with columns made from them is left.
  ~ProjectPanelTest() override {
    ws.ClearLayout();
    pump.Drain();
    ResetMetadataSchemasForTesting();
  }
  // The result is null when the tab is not a ClipList_TabPanel. Only the first test checks for
  // that; the others use the pointer directly. Draining here means that the rows are in and the
  // first one is selected when the caller gets the panel.
  ClipList_TabPanel* Open() {
    auto* panel = dynamic_cast<ClipList_TabPanel*>(ws.CreateTab(ClipList_TabPanel::kTabType));
    pump.Drain();
    return panel;
  }
  // The media file gets the name with ".avi" added while the shot name stays bare, so clip "B" has
  // the file B.avi, which the Link Media test expects to see in the question. The default status 1
  // is a placeholder without a timestamp.
  CClipInfoPtr Shot(const std::u16string& name, std::uint32_t status = 1) {
    CClipInfoPtr clip = shots.AddClip(name + u".avi", status);
    SetXMP(clip, kXMP_NS_DM, "shotName", yulcore::ToUTF8(name));
    return clip;
  }
  // Writes straight into the clip's metadata under its lock, bypassing the panel, so a test that
  // changes a clip already shown refreshes or sorts the rows itself. QualifiedName supplies the
  // prefixed name the XMP calls need, such as xmpDM:shotDate.
  static void SetXMP(const CClipInfoPtr& clip, const char* ns, const char* name, const std::string& value) {
    std::lock_guard hold(clip->XMPLock());
    clip->GetXMPMeta().SetProperty(ns, classcolumn::QualifiedName(MakePath(ns, name)).c_str(), value.c_str());
  }
  // Reads the cells from the top row down, so the result shows the current sort order. The column
  // is its position in the panel's column list, counted from 0, and not a column id.
  static std::vector<std::u16string> Column(ClipList_TabPanel& panel, std::uint32_t column) {
    std::vector<std::u16string> texts;
    for (std::int32_t i = 0; i < panel.CountRows(true); ++i)
      texts.push_back(panel.GetCellText(*panel.RowAt(i), column));
    return texts;
  }
  // Asks the application and not the tree, so a match proves that the selection got through. This
  // answer is up to date after a Drain, whereas listeners hear of a single current row only about
  // a quarter of a second later.
  std::vector<CClipInfoPtr> Selected() {
    std::vector<CClipInfoPtr> clips;
    shots.app->GetSelectedClips(clips);
    return clips;
  }
  // Only the path is given; the ColumnInfo works out its kind, caption and width from the
  // registered schemas, so this must run after the fixture's constructor has set them up.
  static ColumnInfo DM(const char* name) { return ColumnInfo(MakePath(kXMP_NS_DM, name)); }
  // Reads the stored preference and not the check box, so a click that changed only the control
  // would not pass.
  std::uint32_t RecordingMode() {
    return Value<std::uint32_t>(shots.app.Preferences().application.Get(), "RecordingMode");
  }
};

TEST_F(ProjectPanelTest, OpensWithItsToolbarAndRowsOfTheProjectAndLeavesTheApplicationWhenClosed) {
  Shot(u"Kitchen");
  Shot(u"Garden");
  ClipList_TabPanel* panel = Open();
  ASSERT_NE(panel, nullptr);
  // The application keeps a pointer to the open panel. The counterpart after closing checks that
  // it is null again, since a pointer left behind would refer to a destroyed panel.
  EXPECT_EQ(shots.app->GetClipListPanel(), panel);
  EXPECT_EQ(panel->GetDisplayName(), u"Project");
  ASSERT_NE(panel->GetLayoutRoot(), nullptr);
  EXPECT_NE(panel->GetSearchBand(), nullptr);
  // An ASSERT, because the tooltip check that follows dereferences one of these buttons.
  ASSERT_TRUE(panel->GetTimestampButton() && panel->GetNewShotButton() && panel->GetNewTakeButton() &&
              panel->GetRecordTakesBox());
  EXPECT_EQ(panel->GetNewShotButton()->UI_GetToolTip(), u"Add shot placeholder");
  // One column to start with: the title of the first standard schema.
  ASSERT_EQ(panel->GetColumns().size(), 1u);
  EXPECT_EQ(panel->GetColumns()[0].path.entryName, "title");
  EXPECT_EQ(panel->CountRows(true), 2);
  // Populated and selected: the first row is current.
  EXPECT_EQ(Selected(), std::vector<CClipInfoPtr>{panel->ClipAt(0)});

  // Closing the layout ends the panel, so the pointer must not be used from here on. The remaining
  // checks ask only the application.
  ws.ClearLayout();
  pump.Drain();
  EXPECT_EQ(shots.app->GetClipListPanel(), nullptr);
  EXPECT_TRUE(Selected().empty());
  // The events are read after closing, so one list can hold both the opened and the closed entry.
  const auto events = shots.app.Events();
  EXPECT_NE(std::find(events.begin(), events.end(), "Project Panel / Misc / Project Panel Opened"),
            events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), "Project Panel / Misc / Project Closed"), events.end());
}

TEST_F(ProjectPanelTest, TheToolbarFollowsTheSelectionAndRecordTakesKeepsTheRecordingMode) {
  for (const char16_t* name : {u"A", u"B", u"C"}) Shot(name);
  ClipList_TabPanel* panel = Open();
  // Timestamp needs at least one selected row, New Take exactly one. The two rows chosen are 0 and
  // 2, which shows that the selection need not be contiguous.
  const struct {
    const char* name;
    std::vector<int> rows;
    bool timestamp, newTake;
  } cases[] = {
      {"none", {}, false, false},
      {"one", {1}, true, true},
      {"two", {0, 2}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    panel->DeselectAll();
    // The second argument false adds the row to the selection, so {0, 2} ends with two rows
    // selected. With true the second call would replace the first.
    for (int row : c.rows) panel->SelectRowAt(row, false);
    pump.Drain();
    EXPECT_EQ(!panel->GetTimestampButton()->UI_IsDisabled(), c.timestamp);
    EXPECT_EQ(!panel->GetNewTakeButton()->UI_IsDisabled(), c.newTake);
    EXPECT_FALSE(panel->GetNewShotButton()->UI_IsDisabled());
  }

  yului::harness::UiDriver driver(pump, ws.GetMainTopLevelWindow());
  // The mode is remembered and not assumed to be a certain number: the first click must store 1,
  // the second must bring back whatever was there.
  const std::uint32_t before = RecordingMode();
  driver.Click(panel->GetRecordTakesBox());
  EXPECT_EQ(RecordingMode(), 1u);
  driver.Click(panel->GetRecordTakesBox());
  EXPECT_EQ(RecordingMode(), before);
  const auto events = shots.app.Events();
  // Exactly one entry of each name: a click logs once, and the name says which mode was switched
  // to.
  EXPECT_EQ(std::count(events.begin(), events.end(), "Project / Recording Mode / Take-Recording Mode"), 1);
  EXPECT_EQ(std::count(events.begin(), events.end(), "Project / Recording Mode / Shot-Recording Mode"), 1);
}

TEST_F(ProjectPanelTest, TheCurrentRowReachesTheApplicationAfterAQuarterSecondAndSeveralRowsAtOnce) {
  for (const char16_t* name : {u"A", u"B", u"C"}) Shot(name);
  ClipList_TabPanel* panel = Open();
  std::vector<CClipInfoPtr> current;
  struct Listener : ClipUIListener {
    std::vector<CClipInfoPtr>* seen;
    // Notes the last clip of each notice, or null for an empty selection, so the size of the list
    // is the number of notices and its back is the latest clip.
    void SelectionChanged(App*, std::vector<CClipInfoPtr> clips) override {
      seen->push_back(clips.empty() ? nullptr : clips.back());
    }
  } listener;
  // The pointer has no initial value, so it has to be set before the listener is registered and
  // can be called.
  listener.seen = &current;
  shots.app->AddClipUIListener(&listener);
  panel->SelectRowAt(2, true);
  pump.Drain();
  // 200 ms is still inside the quarter second, so nothing may have come. The further 60 ms make
  // 260 and pass it. Exactly one notice is then expected, although row 0 had become current too
  // when the panel opened.
  pump.Advance(200);
  EXPECT_TRUE(current.empty());
  pump.Advance(60);
  ASSERT_EQ(current.size(), 1u);
  EXPECT_EQ(current.back(), panel->ClipAt(2));
  // A second row joins: the application hears at once.
  panel->SelectRowAt(0, false);
  pump.Drain();
  EXPECT_EQ(current.size(), 2u);
  EXPECT_EQ(Selected().size(), 2u);
  // The clip being recorded is heard at once too.
  panel->ClipAt(1)->SetStatus(2, false);
  panel->SelectRowAt(1, true);
  pump.Drain();
  ASSERT_EQ(current.size(), 3u);
  EXPECT_EQ(current.back(), panel->ClipAt(1));
  // The listener is a local variable. The fixture's destructor closes the panel, which empties the
  // selection, and by then the listener no longer exists, so it has to be taken off here.
  shots.app->RemoveClipUIListener(&listener);
}

TEST_F(ProjectPanelTest, RowsGoInWhereTheApplicationAsksAndLeaveWithTheirClip) {
  CClipInfoPtr a = Shot(u"A"), b = Shot(u"B");
  ClipList_TabPanel* panel = Open();
  // Made without going through the project bin, so its row exists only because the test inserts
  // it.
  CClipInfoPtr c = cliptest::MakeClip(nullptr);
  panel->InsertClipRow(c, 0);  // after row 0
  EXPECT_EQ(panel->FindClipRow(c), 1);
  CClipInfoPtr d = cliptest::MakeClip(nullptr);
  // The position names the row to insert after, so -1 puts the clip at the front. The rows are now
  // d, A, c, B, and the next call's 99 is held to the end, which gives index 4.
  EXPECT_EQ(panel->InsertRow(d, -1), 0);
  EXPECT_EQ(panel->InsertRow(cliptest::MakeClip(nullptr), 99), 4);
  panel->RemoveClipRow(c);
  // -1 stands for a clip without a row; other tests use the same answer to decide whether they
  // still have to insert one.
  EXPECT_EQ(panel->FindClipRow(c), -1);
  EXPECT_EQ(panel->CountRows(false), 4);
  // Asking past the last row gives null and not an error; four rows are left here.
  EXPECT_EQ(panel->ClipAt(7), nullptr);
}

// ---- columns

TEST_F(ProjectPanelTest, EachPrimitiveTypeGivesItsCellKind) {
  // One property of each type from the standard schemas, external and then
  // internal: an internal path keeps its editor only as a check box.
  std::map<int, ColumnInfo> byType;
  for (const auto& schema : yulmetadata::CommonSchemaDefinitions())
    for (const auto& property : schema->properties) {
      const int type = static_cast<int>(property->type);
      // Only the first property found of each type is kept; one example per type is enough to
      // learn the cell kind.
      if (byType.count(type) == 0) {
        classcolumn::ColumnPath path = MakePath(schema->namespaceURI, property->name);
        path.internal = false;
        byType.emplace(type, ColumnInfo(path));
      }
    }
  // Indexed by the number of the primitive type: type 0 gives kind 4, type 3 gives kind 3. Made
  // internal, type 3 keeps its 3 and the other types drop to 0.
  const int kinds[] = {4, 4, 1, 3, 7, 8, 1, 1, 1};
  for (int type = 0; type <= 8; ++type) {
    SCOPED_TRACE(type);
    // A type that no standard property uses is passed over. The check for at least six types after
    // the loop keeps the test from passing with hardly anything compared.
    if (byType.count(type) == 0) continue;
    ColumnInfo column = byType.at(type);
    EXPECT_EQ(column.kind, kinds[type]);
    EXPECT_FALSE(column.caption.empty());
    column.path.internal = true;
    EXPECT_EQ(classcolumn::ColumnKindOfPath(column.path), type == 3 ? 3 : 0);
  }
  EXPECT_GE(byType.size(), 6u);
  // A path that no schema knows still makes a column, with kind 0, no caption and the default
  // width of 130.
  const ColumnInfo unknown(MakePath("http://example.com/none/", "nothing"));
  EXPECT_EQ(unknown.kind, 0);
  EXPECT_TRUE(unknown.caption.empty());
  EXPECT_FLOAT_EQ(unknown.width, 130.0f);
}

TEST_F(ProjectPanelTest, ColumnsAreSavedWithTheWorkspaceAndComeBackInTheirOrder) {
  ClipList_TabPanel* panel = Open();
  panel->SetColumns({DM("shotName"), DM("scene"), DM("good")});
  // Width, sort column and direction are set on the header and not on the column list, so saving
  // has to gather them from both.
  panel->GetHeader()->SetColumnWidth(panel->GetColumns()[1].id, 77);
  panel->GetHeader()->SetSortColumn(panel->GetColumns()[2].id);
  panel->GetHeader()->SetSortDirection(false);
  yulcore::proplist::PropList state;
  panel->DoSaveStateData(&state);
  const ColumnList saved = panel->GetColumns();

  // The state nests as ColumnProps, then ColumnInfoList, then one list per column called
  // ColumnInfo_ and its id. The sort direction lies directly under ColumnProps, false for
  // descending.
  const auto props = state.GetList("ColumnProps");
  ASSERT_TRUE(props);
  EXPECT_TRUE(props->GetList("ColumnInfoList")->GetList("ColumnInfo_" + std::to_string(saved[1].id)));
  EXPECT_EQ(props->GetBool("SortDirection"), false);

  // Through the file as the workspace writes it, judged by xmlstarlet.
  const std::string file = testkit::TempPath("columns.xml");
  // The stream is a temporary that closes at the end of this statement, so the file is complete on
  // disk before the tool reads it.
  std::ofstream(file, std::ios::binary) << yulcore::proplist::utils::WritePropList(state);
  ASSERT_TRUE(testkit::HaveTool("xmlstarlet"));
  // The tool's answer is text, so the counts are compared with the string "1" and not with a
  // number.
  const auto count = [&](const std::string& path) {
    return testkit::RunTool("xmlstarlet sel -t -v \"count(" + path + ")\" " + testkit::Quote(file));
  };
  EXPECT_EQ(count("//prop.pair[key='ColumnProps']"), "1");
  for (const ColumnInfo& column : saved)
    EXPECT_EQ(count("//prop.pair[key='ColumnProps']//prop.pair[key='ColumnInfo_" + std::to_string(column.id) +
                    "']"),
              "1")
        << column.id;
  yulcore::proplist::PropList read;
  const std::string bytes = testkit::ReadFile(file);
  ASSERT_TRUE(yulcore::proplist::utils::ReadPropList(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), read));

  // A new panel starts again with the single title column. The three columns found after loading
  // can therefore come only from the saved state.
  ws.ClearLayout();
  pump.Drain();
  panel = Open();
  EXPECT_EQ(panel->GetColumns().size(), 1u);
  panel->DoLoadStateData(&read);
  ASSERT_EQ(panel->GetColumns().size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    // Names are compared with the saved list, while ids are compared only between the panel and
    // its own header. This way the test asks for the same order without asking for the same ids.
    EXPECT_EQ(panel->GetColumns()[i].path.entryName, saved[i].path.entryName);
    EXPECT_EQ(panel->GetHeader()->GetColumnAt(i), panel->GetColumns()[i].id);
  }
  EXPECT_FLOAT_EQ(panel->GetHeader()->GetColumnWidth(panel->GetColumns()[1].id), 77);
  EXPECT_EQ(panel->GetHeader()->GetSortColumn(), panel->GetColumns()[2].id);
  EXPECT_FALSE(panel->GetHeader()->IsSortDirectionAscending());

  // Moves: the last column to the front and back, and a target past the end.
  panel->OnColumnMoved(2, 0);
  EXPECT_EQ(panel->GetColumns()[0].path.entryName, "good");
  panel->OnColumnMoved(0, 3);
  EXPECT_EQ(panel->GetColumns()[2].path.entryName, "good");
  panel->OnColumnMoved(0, 40);
  EXPECT_EQ(panel->GetColumns()[2].path.entryName, "shotName");
}

TEST_F(ProjectPanelTest, AnEmptyColumnListNeverEmptiesThePanel) {
  ClipList_TabPanel* panel = Open();
  panel->SetColumns({DM("shotName"), DM("scene")});
  // Nothing chosen: the columns stay.
  panel->SetColumns({});
  EXPECT_EQ(panel->GetColumns().size(), 2u);
  EXPECT_EQ(panel->GetHeader()->GetCountOfColumns(), 2u);
  // A state with an empty id list leaves them too.
  yulcore::proplist::PropList empty;
  // Creates both nested lists but puts no column into the inner one, which is a state that names
  // no columns at all.
  empty.SetList("ColumnProps").SetList("ColumnInfoList");
  panel->DoLoadStateData(&empty);
  EXPECT_EQ(panel->GetColumns().size(), 2u);
  // Every saved column from a schema that is gone: the title column.
  yulcore::proplist::PropList gone;
  // Built from a known path so that it starts as a proper column, then given a namespace no schema
  // has. Loading finds one saved column and can resolve none of them, which is a different case
  // from an empty list.
  ColumnInfo lost(MakePath(kXMP_NS_DM, "shotName"));
  lost.path.ns = "http://example.com/removed/";
  lost.id = 12;
  classcolumn::SaveColumns(gone, {lost}, {});
  panel->DoLoadStateData(&gone);
  ASSERT_EQ(panel->GetColumns().size(), 1u);
  EXPECT_EQ(panel->GetColumns()[0].path.entryName, "title");
  EXPECT_EQ(panel->GetHeader()->GetCountOfColumns(), 1u);
}

// ---- sorting

TEST(ProjectPanelSortText, NumbersArePaddedAndShotNamesAligned) {
  // The whole part is filled to five digits on the left and a fraction to five on the right,
  // keeping its point or comma. As text "3.5" would sort after "12", but 00003.50000 sorts before
  // 00012. Longer numbers and text that is not a number, like "4a", stay as they are, and an empty
  // cell counts as zeros.
  const struct {
    const char16_t* in;
    const char16_t* out;
  } pads[] = {{u"3.5", u"00003.50000"}, {u"12", u"00012"},        {u"", u"00000"},
              {u"123456", u"123456"},   {u"1,5", u"00001,50000"}, {u"4a", u"4a"}};
  for (const auto& p : pads) EXPECT_EQ(classcolumn::PadSortNumber(p.in), p.out) << yulcore::ToUTF8(p.in);

  // Pairs that plain text order gets wrong or that need case ignored: "Shot 10" would come before
  // "Shot 9" because 1 is less than 9. Digits within the text and in brackets count too.
  const struct {
    const char16_t *first, *second;
  } before[] = {
      {u"Shot 9", u"Shot 10"}, {u"Shot 3 (2)", u"Shot 3 (12)"}, {u"9b", u"10a"}, {u"shot 2", u"Shot 3"}};
  for (const auto& b : before) {
    // AlignNumberRuns changes both strings in place, each with regard to the other, so fresh
    // copies are made for each direction of the comparison.
    std::u16string x = b.first, y = b.second;
    classcolumn::AlignNumberRuns(x, y);
    EXPECT_LT(classcolumn::CompareNoCase(x, y), 0) << yulcore::ToUTF8(b.first);
    // The same pair the other way round must give the opposite sign; a comparison that is not
    // symmetric would make a sort unreliable.
    x = b.second, y = b.first;
    classcolumn::AlignNumberRuns(x, y);
    EXPECT_GT(classcolumn::CompareNoCase(x, y), 0) << yulcore::ToUTF8(b.first);
  }
}

TEST_F(ProjectPanelTest, RowsSortByShotNameAndByDateOnlyWhenEveryRowHasOne) {
  for (const char16_t* name : {u"Shot 10", u"Shot 9", u"Shot 2"}) Shot(name);
  ClipList_TabPanel* panel = Open();
  panel->SetColumns({DM("shotName"), DM("shotDate")});
  panel->GetHeader()->SetSortColumn(panel->GetColumns()[0].id);
  panel->SortTree();
  EXPECT_EQ(Column(*panel, 0), (std::vector<std::u16string>{u"Shot 2", u"Shot 9", u"Shot 10"}));
  panel->GetHeader()->SetSortDirection(false);
  panel->SortTree();
  EXPECT_EQ(Column(*panel, 0), (std::vector<std::u16string>{u"Shot 10", u"Shot 9", u"Shot 2"}));
  // Ascending order is put back because the dates below are given out by row: row 0 is Shot 2, row
  // 1 Shot 9 and row 2 Shot 10.
  panel->GetHeader()->SetSortDirection(true);
  panel->SortTree();

  // Dates whose text sorts the other way (a time zone): by date.
  const char* dates[] = {"2026-12-19T10:00:00+02:00", "2026-12-19T09:30:00Z", "2026-12-19T09:00:00Z"};
  // In UTC the dates are 08:00 for Shot 2, 09:30 for Shot 9 and 09:00 for Shot 10, so by date the
  // order is 2, 10, 9. As text "10:00" is the largest and Shot 2 would come last.
  for (int i = 0; i < 3; ++i) SetXMP(panel->ClipAt(i), kXMP_NS_DM, "shotDate", dates[i]);
  panel->GetHeader()->SetSortColumn(panel->GetColumns()[1].id);
  panel->SortTree();
  EXPECT_EQ(Column(*panel, 0), (std::vector<std::u16string>{u"Shot 2", u"Shot 10", u"Shot 9"}));
  // One row without a date: the whole column sorts as text, the empty cell
  // first.
  {
    // Row 2 is now Shot 9, which loses its date. The surrounding block releases the metadata lock
    // before SortTree reads the cells again.
    CClipInfoPtr clip = panel->ClipAt(2);
    std::lock_guard hold(clip->XMPLock());
    clip->GetXMPMeta().DeleteProperty(kXMP_NS_DM, "xmpDM:shotDate");
  }
  panel->SortTree();
  // As text the empty cell comes first, then 09:00 of Shot 10, then 10:00+02:00 of Shot 2. Shot 2
  // goes from first to last, which shows that the column is no longer sorted by date.
  EXPECT_EQ(Column(*panel, 0), (std::vector<std::u16string>{u"Shot 9", u"Shot 10", u"Shot 2"}));
}

TEST_F(ProjectPanelTest, RenumberingFollowsTheRowsWithTakesSharingTheirShotsNumberInOneStep) {
  // Numbers go up by 10. A take directly below its shot shares the number, giving 10, 10, 20. A
  // take separated from it by another shot gets one of its own, giving 10, 20, 30. The counter is
  // how many different numbers were given out, 2 and 3.
  const struct {
    const char* name;
    std::vector<int> shotOf;  // per row: the row whose shot it is a take of (-1: a shot)
    std::vector<float> orders;
    std::int32_t counter;
  } cases[] = {
      {"take next to its shot", {-1, 0, -1}, {10, 10, 20}, 2},
      {"take after another shot", {-1, -1, 0}, {10, 20, 30}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClipList_TabPanel* panel = Open();
    std::vector<CClipInfoPtr> clips;
    for (std::size_t i = 0; i < c.shotOf.size(); ++i) {
      CClipInfoPtr clip = cliptest::MakeClip(nullptr);
      // The GUID has to exist before the next line, because a shot is marked by carrying its own
      // GUID as its shot GUID.
      clip->CreateGUID();
      // A take copies the shot GUID of an earlier row, so the table may only refer to rows above
      // the current one.
      clip->SetShotGUID(c.shotOf[i] < 0 ? clip->GetGUID() : clips[c.shotOf[i]]->GetShotGUID());
      // A starting value found in none of the expected lists, so a row that was skipped shows up,
      // and so does an Undo that did not restore it.
      clip->SetSequence(5.0f);
      // Inserting after row i - 1 keeps the rows in table order; the first clip gets -1 and goes
      // to the front.
      panel->InsertClipRow(clip, static_cast<std::int32_t>(i) - 1);
      clips.push_back(clip);
    }
    // With the history emptied here, one Undo followed by CanUndo being false proves that the
    // renumbering was a single step.
    UndoRedoMgr::Get()->ClearUndo();
    panel->Resequence();
    for (std::size_t i = 0; i < clips.size(); ++i) EXPECT_FLOAT_EQ(clips[i]->GetSequence(), c.orders[i]);
    EXPECT_EQ(shots.app->GetClipAddCounter(), c.counter);
    EXPECT_EQ(std::u16string(UndoRedoMgr::Get()->GetUndoLabel()), u"Renumber Order Column");
    UndoRedoMgr::Get()->Undo();
    for (const CClipInfoPtr& clip : clips) EXPECT_FLOAT_EQ(clip->GetSequence(), 5.0f);
    EXPECT_FALSE(UndoRedoMgr::Get()->CanUndo());
    // These clips are only rows and not in the bin, so closing the panel lets the next case start
    // without them.
    ws.ClearLayout();
    pump.Drain();
  }
}

// ---- the export table and the look

TEST_F(ProjectPanelTest, TheExportTableHasCaptionsThenCellsWithFalseGoodCellsEmpty) {
  CClipInfoPtr a = Shot(u"Kitchen"), b = Shot(u"Garden");
  // The value "False" is really stored. The table must still show an empty cell for it, not the
  // word.
  SetXMP(a, kXMP_NS_DM, "good", "False");
  SetXMP(b, kXMP_NS_DM, "good", "True");
  ClipList_TabPanel* panel = Open();
  panel->SetColumns({DM("shotName"), DM("good")});
  panel->SortTree();
  std::vector<std::vector<std::u16string>> lines;
  // The second argument limits the table to selected rows. With false it holds the caption line
  // and both clips, in sorted order, so Garden comes first although it was added second.
  panel->BuildExportTable(lines, false);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0],
            (std::vector<std::u16string>{panel->GetColumns()[0].caption, panel->GetColumns()[1].caption}));
  EXPECT_EQ(lines[1], (std::vector<std::u16string>{u"Garden", u"True"}));
  EXPECT_EQ(lines[2], (std::vector<std::u16string>{u"Kitchen", u""}));
  lines.clear();
  panel->SelectRowAt(1, true);
  panel->BuildExportTable(lines, true);
  // The caption line plus the one selected row. The captions are there in an export of the
  // selection too.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1][0], u"Kitchen");
}

TEST_F(ProjectPanelTest, TheThumbnailSizeSetsRowsAndStatusIconsAndAnEditedValueReadsAsSmall) {
  // An edited preferences file's size outside the four comes back as Small.
  qd::property::Property<std::int32_t, qd::property::kTypeInt32> stored{
      QDGetAtom("ThumbnailSize", true), 1, shots.app.Preferences().clipList.Get()};
  // Stored before the panel opens, since the size is read then. The panel also writes the
  // corrected value back, which is why the preference itself must read 1 afterwards.
  stored = 7;
  ClipList_TabPanel* panel = Open();
  EXPECT_EQ(stored.Get(), 1);
  EXPECT_FLOAT_EQ(panel->GetTree()->GetRowHeight(), 28);
  // The width at the Small size is the base for comparison: going to size 3 makes the rows 24
  // taller, from 28 to 52, and widens the first column by 32.
  const float first = panel->GetHeader()->GetColumnWidth(panel->GetColumns()[0].id);
  panel->SetThumbnailSize(3);
  EXPECT_FLOAT_EQ(panel->GetTree()->GetRowHeight(), 52);
  EXPECT_FLOAT_EQ(panel->GetHeader()->GetColumnWidth(panel->GetColumns()[0].id), first + 32);
  panel->SetThumbnailSize(9);
  EXPECT_EQ(panel->GetThumbnailSize(), 1);
  EXPECT_FLOAT_EQ(panel->GetTree()->GetRowHeight(), 28);
  // The size picks the picture, 18 for size 0, 24 for size 1 and 48 for size 3, and a size out of
  // range such as -4 gets the 24 one. A last argument of 1 adds the _D ending.
  EXPECT_EQ(ClipList_TabPanel::StatusIconName(2, 1, 1), "P_RecordStatus_24x24_N_D");
  EXPECT_EQ(ClipList_TabPanel::StatusIconName(7, 0, 0), "P_OfflineDateSt_18x18_N");
  EXPECT_EQ(ClipList_TabPanel::StatusIconName(4, 3, 0), "P_Clip_Sound_48x48_N");
  EXPECT_EQ(ClipList_TabPanel::StatusIconName(6, -4, 0), "P_Offline_24x24_N");
  // State 2 gives _R, and a state outside the known ones such as 3 falls back to _N. The _D ending
  // follows the state when the last argument is 1.
  EXPECT_EQ(ClipList_TabPanel::ToolbarPictureName("P_NewShot_16x12", 2, 1), "P_NewShot_16x12_R_D");
  EXPECT_EQ(ClipList_TabPanel::ToolbarPictureName("P_NewShot_16x12", 3, 0), "P_NewShot_16x12_N");
  for (std::uint32_t status : {1u, 2u, 3u, 5u, 7u, 8u})
    for (int size = 0; size < 4; ++size) {
      // The checks above compare only names. Here pictures are really loaded, for six statuses at
      // each of the four sizes, so a picture that is not there would be noticed.
      panel->SetThumbnailSize(size);
      EXPECT_TRUE(panel->StatusIcon(status)) << status << " " << size;
    }
}

// A thumbnail of 32 x 24 BGRA pixels, top half red, or of `width` 0.
void Thumbnail(const CClipInfoPtr& clip, std::uint32_t width = 32) {
  // The buffer is sized for 32 x 24 whatever width is passed, so even the bitmap that claims width
  // 0 points at real memory.
  std::vector<std::uint8_t> pixels(32 * 24 * 4, 0);
  // Half of the 3072 bytes are the upper 12 lines. Byte 2 of each BGRA pixel is red; the lower
  // lines stay black.
  for (std::size_t i = 0; i < pixels.size() / 2; i += 4) pixels[i + 2] = 255;
  qd::bitmap::bitmap_t bitmap;
  bitmap.width = width;
  bitmap.height = 24;
  bitmap.bytesPerPixel = 4;
  bitmap.rowBytes[0] = 32 * 4;
  // The bitmap only points at the local vector, whose memory ends with this function, so the
  // hand-over has to happen before the return.
  bitmap.planes[0] = pixels.data();
  clip->SetThumbnail(bitmap);
}

TEST_F(ProjectPanelTest, ARowFollowsItsClipsStatusWithIconAndThumbnail) {
  CClipInfoPtr take = shots.AddClip(u"Take.avi", 2);
  CClipInfoPtr broken = shots.AddClip(u"Broken.avi", 3);
  Thumbnail(take);
  Thumbnail(broken, 0);
  ClipList_TabPanel* panel = Open();
  // The row is fetched once and used to the end of the test: a change of status has to update this
  // same object and not put a new row in its place.
  ClipListItem* row = panel->RowAt(panel->FindClipRow(take));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->GetLastStatus(), 2u);
  EXPECT_EQ(row->GetStatusIcon(), panel->StatusIcon(2));
  // Recorded: online, its thumbnail shows, right way up, in the 32 x 24 box.
  take->SetStatus(3, false);
  // The notice is delivered by hand. &* turns the application holder into the plain pointer the
  // listener method takes.
  panel->ClipChanged(&*shots.app, take);
  EXPECT_EQ(row->GetStatusIcon(), panel->StatusIcon(3));
  ASSERT_TRUE(row->GetThumbnailPicture());
  const QImage& picture = row->GetThumbnailPicture()->GetQImage();
  EXPECT_EQ(picture.size(), QSize(32, 24));
  EXPECT_EQ(QColor(picture.pixel(4, 2)), QColor(255, 0, 0));
  EXPECT_EQ(QColor(picture.pixel(4, 20)), QColor(0, 0, 0));
  // Offline: the picture goes and the offline icon shows.
  take->SetStatus(5, false);
  panel->ClipChanged(&*shots.app, take);
  EXPECT_FALSE(row->GetThumbnailPicture());
  EXPECT_EQ(row->GetStatusIcon(), panel->StatusIcon(5));
  // The end of a take whose notice has not come: the rows are refreshed as
  // the recording stops.
  take->SetStatus(3, false);
  // ClipChanged is left out on purpose this time; only the stop of the recording can bring the row
  // to status 3.
  panel->RecordingStopped(&*shots.app);
  EXPECT_EQ(row->GetLastStatus(), 3u);
  // A thumbnail of width 0 is no picture.
  EXPECT_FALSE(panel->RowAt(panel->FindClipRow(broken))->GetThumbnailPicture());
}

// How far a screenshot is from its golden picture: the share of pixels of
// which some channel differs by more than 32 levels (1 when the sizes
// differ). With KELVRA_UPDATE_GOLDENS set the screenshot becomes the golden.
double GoldenDistance(const QImage& shot, const std::string& name) {
  const char* source = std::getenv("KELVRA_SOURCE_DIR");
  // Without the source directory there is nothing to compare with, and the largest distance is
  // returned so that the test fails and does not pass unnoticed.
  if (source == nullptr) return 1;
  const QString path =
      QString::fromStdString(std::string(source) + "/kelvra/Source/UI/ProjectPanel/tests/golden/" + name);
  // The save comes before the load, so in update mode the picture is compared with itself and the
  // distance is 0.
  if (std::getenv("KELVRA_UPDATE_GOLDENS") != nullptr) shot.save(path);
  // A golden that does not exist loads as an empty image, whose size differs from the
  // screenshot's, and so also ends as 1. Converting both to RGB32 leaves alpha out of the
  // comparison.
  const QImage golden = QImage(path).convertToFormat(QImage::Format_RGB32);
  const QImage have = shot.convertToFormat(QImage::Format_RGB32);
  if (golden.size() != have.size()) return 1;
  std::int64_t off = 0;
  for (int y = 0; y < have.height(); ++y)
    for (int x = 0; x < have.width(); ++x) {
      const QRgb a = have.pixel(x, y), b = golden.pixel(x, y);
      // The whole condition adds 0 or 1, so a pixel counts once however many of its channels
      // differ.
      off += std::abs(qRed(a) - qRed(b)) > 32 || std::abs(qGreen(a) - qGreen(b)) > 32 ||
             std::abs(qBlue(a) - qBlue(b)) > 32;
    }
  // The share is taken over all pixels: for a picture of 900 x 600 the limit of 0.005 used below
  // lets 2700 of 540,000 pixels differ.
  return static_cast<double>(off) / (static_cast<double>(have.width()) * have.height());
}

TEST_F(ProjectPanelTest, ShowsAProjectOfEveryStatusAtTheFourSizesAsItsGoldenPicturesDo) {
  const std::uint32_t statuses[] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (int i = 0; i < 30; ++i) {
    // Goes round the eight statuses, so among the 30 clips statuses 1 to 6 appear four times and 7
    // and 8 three times.
    const std::uint32_t status = statuses[i % 8];
    CClipInfoPtr clip = shots.AddClip(u"Clip " + yulcore::ToUTF16(std::to_string(i + 1)) + u".avi", status,
                                      nullptr, 1, status == 3);
    SetXMP(clip, kXMP_NS_DM, "shotName", "Shot " + std::to_string(i + 1));
    SetXMP(clip, kXMP_NS_DM, "scene", "Scene " + std::to_string(i % 4 + 1));
    // Ten of the 30 rows get a tick, so the pictures show the column both with and without one.
    if (i % 3 == 0) SetXMP(clip, kXMP_NS_DM, "good", "True");
  }
  ClipList_TabPanel* panel = Open();
  panel->SetColumns(
      {DM("shotName"), DM("scene"), DM("good"),
       ColumnInfo(MakePath("http://ns.kelvra.org/xmp/1.0/KelvraPrivateProjectMetaData/", "file_name"))});
  panel->SortTree();
  panel->RefreshRows();
  yului::harness::UiDriver driver(pump, ws.GetMainTopLevelWindow());
  for (int size = 0; size < 4; ++size) {
    SCOPED_TRACE(size);
    panel->SetThumbnailSize(size);
    pump.Drain();
    const QImage shot = driver.Screenshot();
    ASSERT_FALSE(shot.isNull());
    const std::string name = "ProjectPanel-size" + std::to_string(size) + ".png";
    // Saved before the comparison, so that the picture of a failing run is there to look at.
    shot.save(QString::fromStdString(ShotPath(name)));
    EXPECT_LE(GoldenDistance(shot, name), 0.005);
  }
  EXPECT_EQ(Column(*panel, 0).front(), u"Shot 1");
  EXPECT_EQ(Column(*panel, 0).back(), u"Shot 30");
  // Narrower than its width rule the search band goes; the toolbar stays.
  ASSERT_NE(panel->GetSearchBand(), nullptr);
  EXPECT_TRUE(panel->GetSearchBand()->UI_IsVisible());
  // The loop above ended at size 3, so the narrow picture is taken with the largest rows.
  ws.GetMainTopLevelWindow()->SetGlobalRect({0, 0, 360, 600});
  pump.Drain();
  EXPECT_FALSE(panel->GetSearchBand()->UI_IsVisible());
  const QImage narrow = driver.Screenshot();
  narrow.save(QString::fromStdString(ShotPath("ProjectPanel-narrow.png")));
  EXPECT_LE(GoldenDistance(narrow, "ProjectPanel-narrow.png"), 0.005);
}

// ---- commands, the row menu and clicks

struct ProjectPanelCommands : ProjectPanelTest {
  ClipList_TabPanel* panel = nullptr;
  std::vector<CClipInfoPtr> clips;

  // The clips are added before the panel opens and sorted by shot name, so clips[i] stands in row
  // i at the start. Tests that insert a row in between look the row up with FindClipRow instead.
  void SetUp() override {
    for (const char16_t* name : {u"A", u"B", u"C"}) clips.push_back(Shot(name));
    panel = Open();
    panel->SetColumns({DM("shotName"), DM("scene")});
    panel->SortTree();
  }
  // The question goes through the application's dispatch, as a menu would ask it, and somebody has
  // to answer it. The flags start as false, so a command whose answer leaves them alone reads as
  // disabled and unchecked.
  bool State(std::int32_t command, bool* checked = nullptr) {
    bool enabled = false, on = false;
    std::u16string text;
    EXPECT_TRUE(shots.app->DispatchCommandState(command, enabled, on, text)) << command;
    if (checked != nullptr) *checked = on;
    return enabled;
  }
  // Clears first and then adds row by row, so an empty list means nothing selected. It does not
  // wait out the quarter second before a single row becomes known to listeners.
  void Select(std::vector<int> rows) {
    panel->DeselectAll();
    for (int row : rows) panel->SelectRowAt(row, false);
    pump.Drain();
  }
  // The row menu as the user would see it, answered with `choose` (0:
  // dismissed) through the dialog script.
  yului::utility::OS_Menu Menu(ClipListItem* row, std::uint32_t choose = 0) {
    // The script lives only for this call, so its list of menus holds just the one opened here.
    // The answer is set before the menu opens, because the menu asks for it at once.
    yului::harness::DialogScript script;
    script.ChooseMenuItem(choose);
    panel->OnRowContextMenu(row);
    pump.Drain();
    EXPECT_EQ(script.Menus().size(), 1u);
    // If no menu came, the expectation above has already failed; returning an empty menu avoids
    // reading the front of an empty list.
    return script.Menus().empty() ? yului::utility::OS_Menu() : script.Menus().front();
  }
  // An entry that is not in the menu counts as disabled, so a false result alone does not show
  // that the entry is there.
  static bool Enabled(const yului::utility::OS_Menu& menu, std::uint32_t id) {
    const auto* item = menu.FindCommand(id);
    return item != nullptr && item->enabled;
  }
  static std::u16string Text(const yului::utility::OS_Menu& menu, std::uint32_t id) {
    const auto* item = menu.FindCommand(id);
    return item != nullptr ? item->text : u"";
  }
};

TEST_F(ProjectPanelCommands, TheCommandStatesFollowTheSelection) {
  const struct {
    const char* name;
    std::vector<int> rows;
    bool recording;
    bool copy, paste, newTake, breakOut;
    bool focusText = false;
  } cases[] = {
      {"none", {}, false, false, false, false, false},
      {"one", {1}, false, true, true, true, true},
      {"two", {0, 2}, false, false, true, false, true},
      {"one recording", {1}, true, true, true, true, true},
      {"one, a text field focused", {1}, false, true, true, true, true, true},
  };
  auto* band = dynamic_cast<SearchFilter_View*>(panel->GetSearchBand());
  // Needed before the loop, which uses the band's search box to take the keyboard focus away from
  // the tree.
  ASSERT_NE(band, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set in each case, also back to 1, so the recording clip of one case does not carry over into
    // the next.
    clips[1]->SetStatus(c.recording ? 2 : 1, false);
    Select(c.rows);
    EXPECT_EQ(State(35805), c.copy);
    EXPECT_EQ(State(35806), c.paste);
    EXPECT_EQ(State(35803), c.newTake);
    EXPECT_EQ(State(35816), c.breakOut);
    EXPECT_TRUE(State(35801));
    // Remove only while the panel has the keyboard focus, and never the
    // recording clip.
    if (c.focusText)
      band->GetSearchBox()->UI_GainKeyboardFocus();
    else
      panel->GetTree()->UI_GainKeyboardFocus();
    pump.Drain();
    // Remove needs all three: a selection, no recording clip in it, and the focus in the tree. It
    // is therefore true for "one" and "two" and false for the recording case and the focused text
    // field.
    EXPECT_EQ(State(35804), !c.rows.empty() && !c.recording && !c.focusText);
    // The toolbar: New Take for exactly one row, Timestamp for any.
    EXPECT_EQ(panel->GetNewTakeButton()->UI_IsDisabled(), c.rows.size() != 1);
    EXPECT_EQ(panel->GetTimestampButton()->UI_IsDisabled(), c.rows.empty());
    EXPECT_FALSE(panel->GetNewShotButton()->UI_IsDisabled());
  }
}

TEST_F(ProjectPanelCommands, WhileATextFieldHasTheFocusThePanelLeavesTheKeysCommandsToIt) {
  Select({1});
  const std::int32_t rows = panel->CountRows(true);
  auto* band = dynamic_cast<SearchFilter_View*>(panel->GetSearchBand());
  ASSERT_NE(band, nullptr);
  band->GetSearchBox()->UI_GainKeyboardFocus();
  pump.Drain();
  // Remove and Copy Metadata are not the panel's to perform now.
  EXPECT_FALSE(panel->OnCommand(35804));
  EXPECT_FALSE(panel->OnCommand(35805));
  EXPECT_EQ(panel->CountRows(true), rows);
  EXPECT_EQ(panel->GetCopiedClip(), nullptr);
  // Edit Cut, Copy and Paste are taken (they reach only an open cell edit).
  EXPECT_TRUE(panel->OnCommand(35202));
  // Only the focus changes here, the selection stays on row 1. That the same command now succeeds
  // shows that the focus alone decided.
  panel->GetTree()->UI_GainKeyboardFocus();
  pump.Drain();
  EXPECT_TRUE(panel->OnCommand(35805));
  EXPECT_EQ(panel->GetCopiedClip(), clips[1]);
}

TEST_F(ProjectPanelCommands, RowSizesStepAroundAndTheFlyoutChecksTheOneInUse) {
  bool checked = false;
  // Returning false does not mean that nothing happened: the panel has set size 3 and lets others
  // see the command too.
  EXPECT_TRUE(shots.app->DispatchCommand(35833) == false);  // handed on after setting the size
  EXPECT_EQ(panel->GetThumbnailSize(), 3);
  EXPECT_TRUE(State(35833, &checked));
  EXPECT_TRUE(checked);
  State(35831, &checked);
  EXPECT_FALSE(checked);
  shots.app->DispatchCommand(35834);
  EXPECT_EQ(panel->GetThumbnailSize(), 0);
  // From size 0 one step down goes round to 3, just as the step up before it went from 3 to 0.
  shots.app->DispatchCommand(35835);
  EXPECT_EQ(panel->GetThumbnailSize(), 3);
  const auto events = shots.app.Events();
  // The text has to match the logged one letter for letter. Size 3 was reached twice, chosen
  // directly and by stepping, yet only the direct choice logs this entry.
  EXPECT_EQ(std::count(events.begin(), events.end(), "Project Panel / Thumnail/Row Size / Larg"), 1);

  yului::utility::OS_Menu flyout;
  panel->PopulateFlyoutMenu(flyout);
  // The sizes are the submenu of the flyout's third item. The pointer belongs to the flyout, which
  // has to stay alive while it is used.
  const auto* sizes = flyout.GetItems()[2].submenu.get();
  ASSERT_NE(sizes, nullptr);
  EXPECT_TRUE(sizes->FindCommand(35833)->checked);
  EXPECT_FALSE(sizes->FindCommand(35836)->checked);
  EXPECT_NE(flyout.FindCommand(35813), nullptr);
  EXPECT_TRUE(panel->DoFlyoutMenuCommand(35832));
  EXPECT_EQ(panel->GetThumbnailSize(), 2);
}

TEST_F(ProjectPanelCommands, PreviousAndNextClipWalkTheRowsAndRecordTakesToggles) {
  panel->DeselectAll();
  pump.Drain();
  shots.app->DispatchCommand(39010);  // no current row: the last
  pump.Drain();
  EXPECT_EQ(Selected(), std::vector<CClipInfoPtr>{panel->ClipAt(2)});
  shots.app->DispatchCommand(39011);  // past the end: nothing
  pump.Drain();
  EXPECT_EQ(Selected(), std::vector<CClipInfoPtr>{panel->ClipAt(2)});
  // On the last row the command is disabled, and dispatching it anyway, as above, changes nothing.
  EXPECT_FALSE(State(39011));
  shots.app->DispatchCommand(39010);
  pump.Drain();
  EXPECT_EQ(Selected(), std::vector<CClipInfoPtr>{panel->ClipAt(1)});

  const std::uint32_t before = RecordingMode();
  EXPECT_TRUE(shots.app->DispatchCommand(39115));
  // The command and the check box are two ways to the same preference, so the box has to follow
  // when the command changes it.
  EXPECT_EQ(panel->GetRecordTakesBox()->GetValue(), 1);
  EXPECT_TRUE(shots.app->DispatchCommand(39115));
  EXPECT_EQ(RecordingMode(), before);
  EXPECT_EQ(panel->GetRecordTakesBox()->GetValue(), 0);
}

TEST_F(ProjectPanelCommands, TheRowMenuEnablesItsEntriesByTheSelection) {
  // Empty space: nothing selected, only Add Shot Placeholder.
  yului::utility::OS_Menu menu = Menu(nullptr);
  EXPECT_TRUE(Selected().empty());
  EXPECT_TRUE(Enabled(menu, 35801));
  for (std::uint32_t id :
       {35802u, 35803u, 35805u, 35806u, 35807u, 35808u, 35257u, 35258u, 35817u, 35804u, 35815u})
    EXPECT_FALSE(Enabled(menu, id)) << id;
  // An unselected row while two others are selected: it alone.
  Select({0, 2});
  // A right click on a row outside the selection first makes that row the whole selection, and the
  // entries then go by it alone.
  menu = Menu(panel->RowAt(1));
  EXPECT_EQ(Selected(), std::vector<CClipInfoPtr>{panel->ClipAt(1)});
  EXPECT_TRUE(Enabled(menu, 35805));
  EXPECT_EQ(Text(menu, 35257), u"Timestamp Placeholder");
  // A selected row of two: both stay, the plural texts.
  Select({0, 2});
  menu = Menu(panel->RowAt(2));
  EXPECT_EQ(Selected().size(), 2u);
  EXPECT_EQ(Text(menu, 35257), u"Timestamp Placeholders");
  EXPECT_EQ(Text(menu, 35258), u"Clear Timestamps");
  EXPECT_FALSE(Enabled(menu, 35805));
  // The trailing blank is part of the entry's text, so the comparison needs it.
  EXPECT_EQ(Text(menu, 35808), u"Move to this Shot ");
  // A shot is never moved; a recording clip is never removed.
  EXPECT_FALSE(Enabled(menu, 35807));
  panel->ClipAt(2)->SetStatus(2, false);
  EXPECT_FALSE(Enabled(Menu(panel->RowAt(2)), 35804));
}

TEST_F(ProjectPanelCommands, TheRowMenuAndTheApplicationsTimestampStatesOverTheSelections) {
  // The entries the row menu may enable, and which of them each selection
  // enables; the application's own states of Timestamp (35257) and Clear
  // Timestamps (35258) answered by the application over the panel.
  const std::vector<std::uint32_t> entries{35801, 35802, 35803, 35816, 35805, 35806,
                                           35257, 35258, 35804, 35815, 35807, 35808};
  const struct {
    const char* name;
    std::vector<int> rows;
    std::uint32_t secondStatus;  // B's status
    bool focusText;
    std::set<std::uint32_t> enabled;
    bool appTimestamp, appClear;
  } cases[] = {
      {"none", {}, 1, false, {35801}, false, false},
      {"one",
       {1},
       1,
       false,
       {35801, 35802, 35803, 35816, 35805, 35806, 35257, 35804, 35815, 35808},
       true,
       false},
      {"two, one of them timestamped",
       {0, 1},
       7,
       false,
       {35801, 35816, 35806, 35257, 35258, 35804, 35815},
       true,
       true},
      {"the recording clip",
       {1},
       2,
       false,
       {35801, 35802, 35803, 35816, 35805, 35806, 35257, 35815, 35808},
       true,
       false},
      {"one, a text field focused",
       {1},
       7,
       true,
       {35801, 35802, 35803, 35816, 35805, 35806, 35257, 35258, 35804, 35815, 35808},
       true,
       true},
  };
  auto* band = dynamic_cast<SearchFilter_View*>(panel->GetSearchBand());
  ASSERT_NE(band, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only B's status varies, and it is set for each case. 7 is a stamped placeholder, the status
    // that enables Clear Timestamps, and 2 is the clip being recorded.
    clips[1]->SetStatus(c.secondStatus, false);
    Select(c.rows);
    if (c.focusText) {
      band->GetSearchBox()->UI_GainKeyboardFocus();
      pump.Drain();
    }
    EXPECT_EQ(State(35257), c.appTimestamp);
    EXPECT_EQ(State(35258), c.appClear);
    // The menu is opened on a row that is already selected, so opening it leaves the selection
    // alone; the next line checks that.
    const yului::utility::OS_Menu menu = Menu(c.rows.empty() ? nullptr : panel->RowAt(c.rows.back()));
    EXPECT_EQ(Selected().size(), c.rows.size());
    // Each entry is checked both ways: those in the set must be enabled and the rest must not.
    // 35807 is in no set, since the rows here are shots and only takes can be moved.
    for (std::uint32_t id : entries) EXPECT_EQ(Enabled(menu, id), c.enabled.count(id) == 1) << id;
    EXPECT_EQ(Text(menu, 35257), c.rows.size() > 1 ? u"Timestamp Placeholders" : u"Timestamp Placeholder");
    EXPECT_EQ(Text(menu, 35258), c.rows.size() > 1 ? u"Clear Timestamps" : u"Clear Timestamp");
  }
  // A disabled entry cannot be chosen: nothing is removed from the menu of
  // the recording clip.
  clips[1]->SetStatus(2, false);
  Select({1});
  const std::int32_t rows = panel->CountRows(true);
  // Choosing a disabled entry makes the dialog script report a test failure. The macro expects
  // exactly that failure, with this text, and keeps it from failing the test.
  EXPECT_NONFATAL_FAILURE(Menu(panel->RowAt(1), 35804), "menu command 35804 is disabled");
  EXPECT_EQ(panel->CountRows(true), rows);
}

TEST_F(ProjectPanelCommands, ATakeShowsItsStatusAndOffersAlertGenerationWhileItsAnalysisIsShortOfTheEnd) {
  // A take of shot A: what its row draws and offers depends on how far the
  // analysis that makes its alerts went.
  CClipInfoPtr take = shots.AddClip(u"A take.avi", 3, clips[0], 2, true);
  take->SetFrameDuration(qd::ctrl::AnalyzerDefect::kTicksPerSecond / 25);
  // Ten seconds in ticks, the length that the analysed seconds in the table are measured against.
  take->SetDuration(10 * qd::ctrl::AnalyzerDefect::kTicksPerSecond);
  panel->InsertClipRow(take, 0);
  // Generation is offered when the analysis stopped at 4 of 10 seconds, and not at 10 of 10. A
  // take that is only recorded does not offer it either, although nothing is analysed yet. Moving
  // is possible only in the recorded status.
  const struct {
    const char* name;
    std::uint32_t status;
    std::int64_t analysedSeconds;
    const char* icon;
    bool generate, moveFrom, moveTo;
  } cases[] = {
      {"recorded", 3, 0, "P_Clip_Sound_24x24_N", false, true, true},
      {"analysed to its end", 4, 10, "P_Clip_Sound_24x24_N", false, false, false},
      {"analysed part of the way", 4, 4, "P_Clip_Sound_24x24_N", true, false, false},
      {"being analysed", 8, 4, "P_Clip_Progress_24x24_N", true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    take->SetStatus(c.status, false);
    // The table holds seconds while the clip counts ticks, so 4 becomes 4 * kTicksPerSecond.
    take->SetAnalysisPosition(c.analysedSeconds * qd::ctrl::AnalyzerDefect::kTicksPerSecond);
    panel->RefreshRows();
    const int at = panel->FindClipRow(take);
    EXPECT_EQ(panel->RowAt(at)->GetLastStatus(), c.status);
    EXPECT_EQ(ClipList_TabPanel::StatusIconName(c.status, panel->GetThumbnailSize(), 0), c.icon);
    Select({at});
    const yului::utility::OS_Menu menu = Menu(panel->RowAt(at));
    EXPECT_EQ(Enabled(menu, 35817), c.generate);
    EXPECT_EQ(Text(menu, 35817), u"Generate Alerts and Audio Peaks");
    EXPECT_EQ(Enabled(menu, 35807), c.moveFrom);
    EXPECT_EQ(Enabled(menu, 35808), c.moveTo);
  }
}

TEST_F(ProjectPanelCommands, LinkMediaAsksForTheSelectedClipsFileAndLinksItAsOneStep) {
  // B's file went missing; the crew points at where it is now.
  const std::string moved = testkit::TempPath("moved");
  std::filesystem::create_directories(moved);
  const std::string file = moved + "/B.avi";
  {
    // The inner block closes the file before the clip is linked to it.
    std::ofstream out(file, std::ios::binary);
    out << std::string(4096, '\0');
  }
  clips[1]->SetStatus(5, false);
  const int at = panel->FindClipRow(clips[1]);
  Select({at});
  EXPECT_TRUE(State(35815));
  UndoRedoMgr::Get()->ClearUndo();
  yului::harness::DialogScript script;
  // Both answers are queued before the menu opens, because choosing the entry brings up the file
  // question within the same call.
  script.ChooseMenuItem(35815).ChooseFiles("Where is the file B.avi?", {file});
  // The Menu helper will not do here: it makes its own script, which answers the menu but not the
  // file question.
  panel->OnRowContextMenu(panel->RowAt(at));
  pump.Drain();
  EXPECT_EQ(script.Remaining(), 0u);
  EXPECT_EQ(clips[1]->GetMediaFilePath(), yulcore::ToUTF16(file));
  EXPECT_EQ(std::u16string(UndoRedoMgr::Get()->GetUndoLabel()), u"Link Media");
  // Closing the file browser links nothing.
  script.ChooseFiles("Where is the file B.avi?", {});
  // The command counts as handled even though the browser was closed without a file; only the
  // unchanged path shows that nothing was linked.
  EXPECT_TRUE(shots.app->DispatchCommand(35815));
  EXPECT_EQ(clips[1]->GetMediaFilePath(), yulcore::ToUTF16(file));
  Select({});
  EXPECT_FALSE(State(35815));
}

TEST_F(ProjectPanelCommands, CopyAndPasteMetadataFromTheRowMenuIsOneUndoStep) {
  clips[0]->SetScene(u"Kitchen");
  clips[1]->SetScene(u"Garden");
  // The scenes are committed here, before the history is cleared further down, so they are no part
  // of the paste step that is undone later.
  for (const CClipInfoPtr& clip : clips) clip->CommitChanges(false);
  Select({panel->FindClipRow(clips[0])});
  Menu(panel->RowAt(panel->FindClipRow(clips[0])), 35805);
  EXPECT_EQ(panel->GetCopiedClip(), clips[0]);
  UndoRedoMgr::Get()->ClearUndo();
  const int b = panel->FindClipRow(clips[1]);
  Select({b});
  // Edit > Paste Metadata reaches the panel.
  EXPECT_TRUE(State(35806));
  EXPECT_TRUE(shots.app->DispatchCommand(35806));
  EXPECT_EQ(panel->GetCellText(*panel->RowAt(b), 1), u"Kitchen");
  // The scene is taken over but the shot name is not: B stays B after the paste.
  EXPECT_EQ(panel->GetCellText(*panel->RowAt(b), 0), u"B");
  EXPECT_EQ(std::u16string(UndoRedoMgr::Get()->GetUndoLabel()), u"Paste Metadata");
  UndoRedoMgr::Get()->Undo();
  EXPECT_EQ(panel->GetCellText(*panel->RowAt(b), 1), u"Garden");
  EXPECT_FALSE(UndoRedoMgr::Get()->CanUndo());
  const auto events = shots.app.Events();
  EXPECT_EQ(std::count(events.begin(), events.end(), "Project Panel / Metadata / Paste Metadata"), 1);

  // Move To without a current row only drops the flag.
  Select({b});
  panel->MoveFrom();
  EXPECT_EQ(panel->GetMoveClip(), clips[1]);
  panel->DeselectAll();
  // MoveTo needs a selected target. Without one it returns with the clip marked by MoveFrom still
  // remembered, so the user can choose a target and try again.
  panel->MoveTo();
  EXPECT_EQ(panel->GetMoveClip(), clips[1]);  // nothing selected: kept
  Select({0});
  panel->DeselectAll();
  panel->SelectClipRows({clips[0]}, true);
  pump.Drain();
}

TEST_F(ProjectPanelCommands, MoveFromAndMoveToPutATakeUnderAnotherShotAsOneUndoStep) {
  CClipInfoPtr take = shots.AddClip(u"A take.avi", 1, clips[0], 2);
  // Inserts a row only when adding the clip has not already made one, since a second row for the
  // same clip would upset the lookups.
  if (panel->FindClipRow(take) < 0) panel->InsertClipRow(take, panel->CountRows(true) - 1);
  pump.Drain();
  Select({panel->FindClipRow(take)});
  EXPECT_TRUE(shots.app->DispatchCommand(35807));
  EXPECT_EQ(panel->GetMoveClip(), take);
  // Cleared after Move From, so only the relocation itself is counted as a step.
  UndoRedoMgr::Get()->ClearUndo();
  Select({panel->FindClipRow(clips[2])});
  EXPECT_TRUE(shots.app->DispatchCommand(35808));
  EXPECT_EQ(take->GetShotGUID(), clips[2]->GetShotGUID());
  EXPECT_EQ(panel->GetMoveClip(), nullptr);
  EXPECT_EQ(std::u16string(UndoRedoMgr::Get()->GetUndoLabel()), u"Shot Relocation");
  UndoRedoMgr::Get()->Undo();
  EXPECT_EQ(take->GetShotGUID(), clips[0]->GetShotGUID());
  EXPECT_FALSE(UndoRedoMgr::Get()->CanUndo());
  // The flag is used once: a second Move To moves nothing.
  Select({panel->FindClipRow(clips[1])});
  // The command is still handled, but with the mark used up the take keeps shot A.
  EXPECT_TRUE(shots.app->DispatchCommand(35808));
  EXPECT_EQ(take->GetShotGUID(), clips[0]->GetShotGUID());
}

TEST_F(ProjectPanelCommands, ADoubleClickPlaysOrAsksForTheMediaInformationFirstAndPlaysWhenItCame) {
  CClipInfoPtr take = shots.AddClip(u"Take.avi", 3, nullptr, 1, true);
  panel->InsertClipRow(take, 2);
  ClipListItem* row = panel->RowAt(panel->FindClipRow(take));
  // Counts the calls that start playback from the beginning. Later checks compare the running
  // total, so 1 and then 2 means one more start.
  const auto played = [&] {
    return std::count(shots.media.calls.begin(), shots.media.calls.end(), "PlayRange 0");
  };
  shots.media.calls.clear();
  // Without a button down on a row first it is no double click on the row.
  panel->OnRowDoubleClick(row);
  EXPECT_TRUE(shots.media.calls.empty());
  // The press tells the panel which row the double click belongs to; the call before it, made
  // without a press, was ignored.
  panel->OnRowClickDown(row);
  panel->OnRowDoubleClick(row);
  EXPECT_EQ(panel->GetCurrentRow(), row);
  EXPECT_EQ(played(), 0);
  EXPECT_GE(std::count(shots.media.calls.begin(), shots.media.calls.end(),
                       "RequestImporter front " + yulcore::ToUTF8(take->GetMediaFilePath())),
            1);
  // The media information arrives: the clip can play and plays.
  take->SetMediaProbeState(1);
  shots.media.opened.push_back(take->GetMediaFilePath());
  panel->ClipChanged(&*shots.app, take);
  EXPECT_EQ(played(), 1);
  // The same notice a second time must not start playback again: the wish to play is used up by
  // the first one.
  panel->ClipChanged(&*shots.app, take);
  EXPECT_EQ(played(), 1);
  // Once it can, a double click plays at once.
  panel->OnRowClickDown(row);
  panel->OnRowDoubleClick(row);
  EXPECT_EQ(played(), 2);
  panel->OnRowClickDown(row);
  panel->OnRowDoubleClick(nullptr);
  EXPECT_EQ(panel->GetCurrentRow(), nullptr);
}

// ---- placeholders made by hand

struct ProjectPanelPlaceholders : ProjectPanelTest {
  ClipList_TabPanel* panel = nullptr;
  // The panel opens over an empty bin, so tests add their clips afterwards and call
  // PopulateProjectPanel to get the rows.
  void SetUp() override {
    panel = Open();
    panel->SetColumns({DM("shotName"), DM("takeNumber")});
  }
  std::u16string UndoLabel() { return UndoRedoMgr::Get()->GetUndoLabel(); }
  // The 300 ms pass the quarter second after which a single current row reaches the application,
  // so commands that work on the current clip find the right one.
  void SelectOnly(const CClipInfoPtr& clip) {
    panel->SelectClipRows({clip}, true);
    pump.Drain();
    pump.Advance(300);
  }
};

TEST_F(ProjectPanelPlaceholders, NewShotFromTheToolbarIsOneUndoStepAtTheEnd) {
  Shot(u"A");
  shots.app->PopulateProjectPanel(true);
  UndoRedoMgr::Get()->ClearUndo();
  yului::harness::UiDriver driver(pump, ws.GetMainTopLevelWindow());
  driver.Click(panel->GetNewShotButton());
  ASSERT_EQ(panel->CountRows(true), 2);
  const CClipInfoPtr shot = panel->ClipAt(1);
  EXPECT_EQ(shot->GetStatus(), 1u);
  // Carrying its own GUID as the shot GUID makes the new clip a shot of its own and not a take of
  // A.
  EXPECT_EQ(shot->GetShotGUID(), shot->GetGUID());
  EXPECT_EQ(Selected(), std::vector<CClipInfoPtr>{shot});
  EXPECT_EQ(UndoLabel(), u"Add Shot Placeholder");
  UndoRedoMgr::Get()->Undo();
  EXPECT_EQ(panel->CountRows(true), 1);
  EXPECT_FALSE(UndoRedoMgr::Get()->CanUndo());
}

TEST_F(ProjectPanelPlaceholders, ANewTakeOfTake3GoesAfterTheShotsLastTake) {
  const struct {
    const char* name;
    int takes;
    int expected;
  } cases[] = {{"takes 1 to 5", 5, 6}, {"takes 1 to 3", 3, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    while (shots.bin->GetClipCount() > 0) shots.bin->RemoveClipAt(0);
    // The bin was emptied just above, so each case begins with its own clips only.
    CClipInfoPtr first = Shot(u"S");
    first->SetSequence(20);
    std::vector<CClipInfoPtr> takes{first};
    for (int t = 2; t <= c.takes; ++t) {
      takes.push_back(shots.AddClip(u"S " + yulcore::ToUTF16(std::to_string(t)) + u".avi", 1, first, t));
      takes.back()->SetSequence(20);
    }
    // A further shot below the takes. Without it "after the last take" and "at the end of the
    // list" would be the same row and the test could not tell them apart.
    Shot(u"T");
    shots.app->PopulateProjectPanel(false);
    // Index 2 is take 3. With five takes the new one must be number 6 and stand after take 5, not
    // number 4 after the selected one.
    SelectOnly(takes[2]);
    UndoRedoMgr::Get()->ClearUndo();
    EXPECT_TRUE(shots.app->DispatchCommand(35803));
    // The takes, shot T and the new placeholder: with five takes that is 7 rows.
    ASSERT_EQ(panel->CountRows(true), c.takes + 2);
    const CClipInfoPtr take = panel->ClipAt(panel->FindClipRow(takes.back()) + 1);
    EXPECT_EQ(take->GetTake(), c.expected);
    EXPECT_EQ(take->GetShotGUID(), first->GetShotGUID());
    EXPECT_FLOAT_EQ(take->GetSequence(), 20.0f);
    EXPECT_EQ(UndoLabel(), u"Add Take Placeholder");
  }
}

TEST_F(ProjectPanelPlaceholders, TimestampsAreOneStepEachAndClearingKeepsTheTime) {
  CClipInfoPtr a = Shot(u"A"), b = Shot(u"B"), c = Shot(u"C");
  shots.app->PopulateProjectPanel(false);
  SelectOnly(a);
  UndoRedoMgr::Get()->ClearUndo();
  EXPECT_FALSE(panel->GetTimestampButton()->UI_IsDisabled());
  yului::harness::UiDriver driver(pump, ws.GetMainTopLevelWindow());
  driver.Click(panel->GetTimestampButton());
  EXPECT_EQ(a->GetStatus(), 7u);
  EXPECT_EQ(UndoLabel(), u"Timestamp");
  // Kept for the end of the test, where clearing the timestamp has to leave this time in place.
  const XMP_DateTime stamped = a->GetCreationTime();
  UndoRedoMgr::Get()->Undo();
  EXPECT_EQ(a->GetStatus(), 1u);
  UndoRedoMgr::Get()->Redo();

  // Three selected: one step "Timestamps"; the stamped one gets a new
  // stamped placeholder after it.
  panel->SelectClipRows({a, b, c}, true);
  pump.Drain();
  shots.app->DispatchCommand(35257);
  EXPECT_EQ(UndoLabel(), u"Timestamps");
  // B and C are stamped where they stand; A already has its time and gets a new stamped row below
  // it, so three rows become four.
  EXPECT_EQ(panel->CountRows(true), 4);
  EXPECT_EQ(panel->ClipAt(panel->FindClipRow(a) + 1)->GetStatus(), 7u);
  UndoRedoMgr::Get()->Undo();
  EXPECT_EQ(panel->CountRows(true), 3);
  EXPECT_EQ(b->GetStatus(), 1u);

  // Clear keeps the creation time.
  SelectOnly(a);
  shots.app->DispatchCommand(35258);
  EXPECT_EQ(UndoLabel(), u"Clear Timestamp");
  EXPECT_EQ(a->GetStatus(), 1u);
  EXPECT_EQ(SXMPUtils::CompareDateTime(a->GetCreationTime(), stamped), 0);
  const auto events = shots.app.Events();
  // Redo logs nothing.
  EXPECT_EQ(std::count(events.begin(), events.end(), "Project / Placeholder / Time-stamp"), 2);
}

TEST_F(ProjectPanelPlaceholders, RemovingSelectsTheRowAboveAndNeverTheRecordingClip) {
  std::vector<CClipInfoPtr> clips;
  for (int i = 0; i < 8; ++i) clips.push_back(Shot(u"R" + yulcore::ToUTF16(std::to_string(i))));
  shots.app->PopulateProjectPanel(false);
  // With a row above the removed ones, that row is selected: after 5 to 7 it is row 4. Removing 0
  // and 1 leaves none above, so the first remaining row is taken, which was row 2 before.
  const struct {
    const char* name;
    std::vector<int> rows;
    int selectedAfter;
  } cases[] = {{"rows 5 to 7", {5, 6, 7}, 4}, {"rows 0 and 1", {0, 1}, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CClipInfoPtr> chosen;
    for (int row : c.rows) chosen.push_back(panel->ClipAt(row));
    // Looked up before the removal, while the old row numbers still hold. For the case at the top
    // the number of removed rows is the old index of the first one left.
    const CClipInfoPtr expected =
        panel->ClipAt(c.selectedAfter == 0 ? static_cast<int>(c.rows.size()) : c.selectedAfter);
    panel->SelectClipRows(chosen, true);
    pump.Drain();
    const int before = panel->CountRows(true);
    UndoRedoMgr::Get()->ClearUndo();
    // Remove is the panel's command only while the tree has the keyboard focus.
    panel->GetTree()->UI_GainKeyboardFocus();
    EXPECT_TRUE(shots.app->DispatchCommand(35804));
    EXPECT_EQ(panel->CountRows(true), before - static_cast<int>(c.rows.size()));
    EXPECT_EQ(Selected(), std::vector<CClipInfoPtr>{expected});
    EXPECT_EQ(UndoLabel(), u"Remove Clips");
    UndoRedoMgr::Get()->Undo();
    EXPECT_EQ(panel->CountRows(true), before);
    // Undo has to put the clips back into their old rows, not merely bring back the number of
    // rows.
    for (std::size_t i = 0; i < chosen.size(); ++i) EXPECT_EQ(panel->FindClipRow(chosen[i]), c.rows[i]);
  }
  // With the recording clip among those selected nothing goes.
  panel->ClipAt(2)->SetStatus(2, false);
  panel->SelectClipRows({panel->ClipAt(1), panel->ClipAt(2), panel->ClipAt(3)}, true);
  pump.Drain();
  UndoRedoMgr::Get()->ClearUndo();
  // Called on the application directly, past the disabled command, so the rule about the recording
  // clip is checked at the removal itself. Rows 1 and 3 stay as well: it is all or nothing.
  shots.app->RemoveSelectedClips();
  EXPECT_EQ(panel->CountRows(true), 8);
  EXPECT_FALSE(UndoRedoMgr::Get()->CanUndo());
}

TEST_F(ProjectPanelPlaceholders, BreakingOutASceneMakesOneOrderedRunPerItemInOneStep) {
  App& app = *shots.app;
  // Sets all three counts at each use, so no number from an earlier run adds rows to the next. The
  // parameter ws hides the fixture's workspace inside the lambda.
  const auto counts = [&](std::uint32_t ecu, std::uint32_t ws, std::uint32_t unspecified = 0) {
    app.PlaceholdersExtremeCU = ecu;
    app.PlaceholdersWide = ws;
    app.PlaceholdersUnspecified = unspecified;
  };
  CClipInfoPtr a = Shot(u"A"), b = Shot(u"B");
  a->SetSequence(10);
  b->SetSequence(20);
  shots.app->PopulateProjectPanel(false);
  // A size that is neither ECU nor WS. Breaking out gives the new clips those sizes, and
  // afterwards this default must still be MS.
  app.DefaultShotSize = std::u16string(u"MS");
  UndoRedoMgr::Get()->ClearUndo();

  // ECU 2 and WS 1 under A: +0.01, +0.02 ECU and +0.03 WS, right under it.
  counts(2, 1);
  SelectOnly(a);
  app.BreakOutSelectedItems();
  ASSERT_EQ(panel->CountRows(true), 5);
  const float expected[] = {10.01f, 10.02f, 10.03f};
  const char16_t* sizes[] = {u"ECU", u"ECU", u"WS"};
  for (int i = 0; i < 3; ++i) {
    const CClipInfoPtr made = panel->ClipAt(panel->FindClipRow(a) + 1 + i);
    EXPECT_FLOAT_EQ(made->GetSequence(), expected[i]) << i;
    EXPECT_EQ(made->GetShotSize(), sizes[i]) << i;
    EXPECT_EQ(made->GetShotGUID(), made->GetGUID());
  }
  EXPECT_EQ(app.DefaultShotSize.Get(), u"MS");
  EXPECT_EQ(UndoLabel(), u"Break Out Scene...");
  UndoRedoMgr::Get()->Undo();
  EXPECT_EQ(panel->CountRows(true), 2);

  // The step: 0.01 for 99 placeholders, 0.001 for 100.
  for (const auto& [total, step] : {std::pair{99u, 0.01f}, std::pair{100u, 0.001f}}) {
    SCOPED_TRACE(total);
    // Ninety-nine steps of 0.01 from 10 end at 10.99, still below 11. A hundred would reach 11,
    // and with the finer step of 0.001 they end at 10.1.
    counts(0, 0, total);
    SelectOnly(a);
    app.BreakOutSelectedItems();
    const int at = panel->FindClipRow(a);
    // The tolerance leaves room for rounding in 32-bit floats, yet is far smaller than the
    // difference between the two steps.
    EXPECT_NEAR(panel->ClipAt(at + 2)->GetSequence() - panel->ClipAt(at + 1)->GetSequence(), step, 1e-4);
    EXPECT_EQ(panel->CountRows(true), 2 + static_cast<int>(total));
    // Takes the run away again, so the next round starts from two rows, as its row count assumes.
    UndoRedoMgr::Get()->Undo();
  }

  // Two items: a run after each.
  counts(1, 0);
  panel->SelectClipRows({a, b}, true);
  pump.Drain();
  app.BreakOutSelectedItems();
  EXPECT_EQ(panel->CountRows(true), 4);
  EXPECT_FLOAT_EQ(panel->ClipAt(panel->FindClipRow(a) + 1)->GetSequence(), 10.01f);
  EXPECT_FLOAT_EQ(panel->ClipAt(panel->FindClipRow(b) + 1)->GetSequence(), 20.01f);
  UndoRedoMgr::Get()->Undo();
}

TEST_F(ProjectPanelPlaceholders, TheBreakOutSceneDialogSetsTheCountsAndCancelPutsThemBack) {
  App& app = *shots.app;
  CClipInfoPtr a = Shot(u"A");
  a->SetSequence(10);
  shots.app->PopulateProjectPanel(false);
  app.PlaceholdersMedium = 4u;
  UndoRedoMgr::Get()->ClearUndo();
  yului::harness::DialogScript script;
  // Types into a field as the crew does: a click opens it, Return takes it.
  const auto type = [&](MultiplePlaceholdersDialog& dialog, std::size_t field, const char* text) {
    // The driver works on the dialog's window and not on the main window, since that is where the
    // clicks and keys have to go.
    yului::harness::UiDriver driver(pump, &dialog);
    driver.Click(dialog.GetField(field));
    driver.Type(text);
    driver.Key(Qt::Key_Return);
  };
  // Turns a preference key into its field number by its place in the dialog's list of keys. A key
  // that is not in the list would give the length of the list, which is no valid field.
  const auto index = [](const char* key) {
    const auto& keys = MultiplePlaceholdersDialog::kKeys;
    return static_cast<std::size_t>(std::find(keys.begin(), keys.end(), std::string_view(key)) -
                                    keys.begin());
  };

  // Reset, a few counts typed, then Cancel: the preferences as they were.
  script.Answer("Break Out Scene", [&](yului::ui::OS_Dialog& d) {
    // A cast to a reference: should another dialog turn up under this title, it throws and the
    // test does not go on with the wrong type.
    auto& dialog = dynamic_cast<MultiplePlaceholdersDialog&>(d);
    EXPECT_EQ(dialog.GetField(index("PlaceholdersMedium"))->GetValue(), 4.0);
    yului::harness::UiDriver(pump, &dialog).Click("ID_BTN_RESET");
    // The dialog writes to the preferences while it is still open. Cancel therefore cannot just
    // close it but has to put the old counts back, 4 for Medium and 0 for CU.
    EXPECT_EQ(app.PlaceholdersMedium.Get(), 0u);
    type(dialog, index("PlaceholdersCU"), "7");
    EXPECT_EQ(app.PlaceholdersCU.Get(), 7u);
    yului::harness::UiDriver(pump, &dialog).Click("ID_BTN_CANCEL");
  });
  SelectOnly(a);
  // The answer runs inside this call, while the dialog is open, so the checks after it see the
  // state after Cancel.
  panel->OnCommand(35816);
  EXPECT_EQ(app.PlaceholdersMedium.Get(), 4u);
  EXPECT_EQ(app.PlaceholdersCU.Get(), 0u);
  EXPECT_EQ(panel->CountRows(true), 1);
  EXPECT_FALSE(UndoRedoMgr::Get()->CanUndo());

  // 250 is held to 100, 2.9 makes 2; OK makes the run of those counts.
  app.PlaceholdersMedium = 0u;
  script.Answer("Break Out Scene", [&](yului::ui::OS_Dialog& d) {
    auto& dialog = dynamic_cast<MultiplePlaceholdersDialog&>(d);
    type(dialog, index("PlaceholdersExtremeCU"), "2.9");
    EXPECT_EQ(dialog.GetField(index("PlaceholdersExtremeCU"))->GetShownText(), u"2");
    type(dialog, index("PlaceholdersWide"), "250");
    EXPECT_EQ(dialog.GetField(index("PlaceholdersWide"))->GetValue(), 100.0);
    EXPECT_TRUE(yului::harness::UiDriver(pump, &dialog).SaveScreenshot(ShotPath("break-out-scene.png")));
    yului::harness::UiDriver(pump, &dialog).Click("ID_BTN_OK");
  });
  panel->OnCommand(35816);
  EXPECT_EQ(app.PlaceholdersExtremeCU.Get(), 2u);
  EXPECT_EQ(app.PlaceholdersWide.Get(), 100u);
  // A itself, 2 ECU and 100 WS. Rows 1 and 2 are the ECU ones, so row 3 is the first WS.
  ASSERT_EQ(panel->CountRows(true), 103);
  EXPECT_EQ(panel->ClipAt(1)->GetShotSize(), u"ECU");
  EXPECT_EQ(panel->ClipAt(3)->GetShotSize(), u"WS");
  EXPECT_EQ(UndoLabel(), u"Break Out Scene...");
  UndoRedoMgr::Get()->Undo();
  EXPECT_EQ(panel->CountRows(true), 1);
  EXPECT_EQ(script.Remaining(), 0u);
}

TEST_F(ProjectPanelPlaceholders, ALongRunHighUpStaysInOrderAndAnEditedCountIsAtMost100) {
  App& app = *shots.app;
  CClipInfoPtr a = Shot(u"A");
  a->SetSequence(20000);
  shots.app->PopulateProjectPanel(false);
  // 150 steps of 0.001 at 20,000 round to one value as 32-bit floats.
  app.PlaceholdersExtremeCU = 100u;
  // 100 and 50 make 150 placeholders, more than 99, so the finer step of 0.001 applies.
  app.PlaceholdersCU = 50u;
  SelectOnly(a);
  app.BreakOutSelectedItems();
  // An ASSERT, because the loop below reads all 151 rows.
  ASSERT_EQ(panel->CountRows(true), 151);
  for (int row = 1; row < 151; ++row)
    ASSERT_LT(panel->ClipAt(row - 1)->GetSequence(), panel->ClipAt(row)->GetSequence()) << row;
  UndoRedoMgr::Get()->Undo();
  // A count of four billion from an edited file makes 100.
  app.PlaceholdersExtremeCU = 4000000000u;
  app.PlaceholdersCU = 0u;
  SelectOnly(a);
  app.BreakOutSelectedItems();
  EXPECT_EQ(panel->CountRows(true), 101);
}

// ---- in-place edits

struct ProjectPanelEditing : ProjectPanelCommands {
  // Initialised after the base fixture's constructor has run, so the main window it is bound to is
  // already there and shown.
  yului::harness::UiDriver driver{pump, ws.GetMainTopLevelWindow()};

  // The text field open in a row's cell, null without one.
  yului::controls::UI_TextEdit* Editor() { return panel->GetOpenTextEdit(); }
  // Reads the clip's metadata and not the cell, so a match shows that the edit was really stored.
  // Without the property the result is empty.
  std::string ShotName(const CClipInfoPtr& clip) {
    std::string value;
    clip->GetXMPMeta().GetProperty(kXMP_NS_DM, "xmpDM:shotName", &value, nullptr);
    return value;
  }
  void EditShotName(int row) {
    Select({row});
    // The chosen cell is cleared before cell 0 is chosen, so the edit opens in the same way
    // whichever cell was selected before. This way in needs no click and no waiting for the
    // double-click interval.
    panel->GetTree()->SelectCell(-1);
    panel->GetTree()->SelectCell(0);
    pump.Drain();
  }
};

TEST_F(ProjectPanelEditing, TheShotNameTypedInPlaceGoesToTheClipAndReturnMovesTheEditOn) {
  EditShotName(0);
  ASSERT_NE(Editor(), nullptr);
  EXPECT_EQ(Editor()->GetValue(), u"A");
  EXPECT_TRUE(panel->RowAt(0)->IsEditing());
  // The field opens with its whole text selected, so the first letter typed replaces "A" and is
  // not added to it.
  driver.Type("Kitch");
  // The application selecting the same row again (it does once the new
  // row is stored) leaves the edit open with what was typed.
  panel->SelectClipRows({clips[0]}, true);
  pump.Drain();
  ASSERT_NE(Editor(), nullptr);
  // Typed after the repeated selection. That the result is "Kitchen" shows that the field, its
  // text and its caret position all survived.
  driver.Type("en");
  driver.Key(Qt::Key_Return);
  pump.Drain();
  EXPECT_EQ(ShotName(clips[0]), "Kitchen");
  // The edit goes on in the same column of the next row ...
  EXPECT_EQ(panel->GetCurrentRow(), panel->RowAt(1));
  ASSERT_NE(Editor(), nullptr);
  EXPECT_EQ(Editor()->GetValue(), u"B");
  EXPECT_FALSE(panel->RowAt(0)->IsEditing());
  // ... and with Shift+Return back in the previous one.
  driver.Key(Qt::Key_Return, Qt::ShiftModifier);
  pump.Drain();
  EXPECT_EQ(panel->GetCurrentRow(), panel->RowAt(0));
  ASSERT_NE(Editor(), nullptr);
  EXPECT_EQ(Editor()->GetValue(), u"Kitchen");
  // Escape leaves the cell as it was and closes the edit.
  driver.Type("Garden");
  driver.Key(Qt::Key_Escape);
  pump.Drain();
  EXPECT_EQ(Editor(), nullptr);
  EXPECT_FALSE(panel->RowAt(0)->IsEditing());
  EXPECT_EQ(ShotName(clips[0]), "Kitchen");
  // The panel's commands work again once the field is gone.
  EXPECT_FALSE(State(35201));
  EXPECT_TRUE(State(35805));
  // Return in the last row commits and ends the edit.
  EditShotName(2);
  ASSERT_NE(Editor(), nullptr);
  driver.Type("Hall");
  driver.Key(Qt::Key_Return);
  pump.Drain();
  EXPECT_EQ(ShotName(clips[2]), "Hall");
  EXPECT_EQ(Editor(), nullptr);
}

TEST_F(ProjectPanelEditing, CutCopyAndPasteReachTheOpenFieldOnly) {
  EXPECT_FALSE(State(35202));
  EditShotName(1);
  ASSERT_NE(Editor(), nullptr);
  // The field opens with its text selected.
  EXPECT_TRUE(State(35201));
  EXPECT_TRUE(State(35202));
  EXPECT_TRUE(shots.app->DispatchCommand(35202));
  // A caret behind the "B" with nothing selected: there is nothing to cut, but pasting is
  // possible, and the copied "B" goes in there and gives "BB".
  Editor()->SetSelection(1, 1);
  EXPECT_FALSE(State(35201));
  EXPECT_TRUE(State(35203));
  EXPECT_TRUE(shots.app->DispatchCommand(35203));
  EXPECT_EQ(Editor()->GetValue(), u"BB");
}

TEST_F(ProjectPanelEditing, AClipThatCannotTakeTheValueOpensNoEdit) {
  const struct {
    const char* name;
    std::uint32_t status;
    std::uint32_t injectMetadata;
  } cases[] = {
      {"offline", 5, 1},
      {"metadata not written into files", 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clips[1]->SetStatus(c.status, false);
    // Called after the status was changed, to bring the clip's editable state up to date before
    // the edit is tried.
    clips[1]->UpdateEditable(false);
    shots.app->InjectMetadata = c.injectMetadata;
    EditShotName(1);
    EXPECT_EQ(Editor(), nullptr);
    EXPECT_FALSE(panel->RowAt(1)->IsEditing());
  }
}

TEST_F(ProjectPanelEditing, AnEditEndsKeepingWhatWasTypedOnceThePanelLostTheFocus) {
  // This clock counts microseconds, unlike pump.Advance, which other tests call with milliseconds.
  base::ManualClock& clock = pump.Clock();
  EditShotName(1);
  ASSERT_NE(Editor(), nullptr);
  driver.Type("Porch");
  // The focus goes elsewhere (another panel, another window).
  Editor()->UI_LoseKeyboardFocus();
  pump.Drain();
  // 50 ms after losing the focus the edit is still open, so a short change of focus does not end
  // it. Another 100 ms make 150, and then it closes.
  clock.Advance(50'000);
  pump.Drain();
  EXPECT_TRUE(panel->RowAt(1)->IsEditing());
  clock.Advance(100'000);
  pump.Drain();
  EXPECT_FALSE(panel->RowAt(1)->IsEditing());
  EXPECT_EQ(Editor(), nullptr);
  // The cell selection goes with the edit; -1 means that no cell is chosen.
  EXPECT_EQ(panel->GetTree()->GetSelectedCell(), -1);
  EXPECT_EQ(ShotName(clips[1]), "Porch");
}

TEST_F(ProjectPanelEditing, ASlowSecondClickEditsAfterTheDoubleClickIntervalADoubleClickPlays) {
  base::ManualClock& clock = pump.Clock();
  yului::controls::UI_MultiColumnTree* tree = panel->GetTree();
  ClipListItem* row = panel->RowAt(1);
  // 40 from the left and half-way down, which is inside the first column, the shot name.
  const yului::ui::PointF inName{40, row->UI_GetLocalRectF().height / 2};
  // Takes seconds, the unit of DoubleClickInterval, and converts them to the clock's microseconds.
  const auto wait = [&](float seconds) {
    clock.Advance(static_cast<std::int64_t>(seconds * 1e6));
    pump.Drain();
  };
  Select({});
  driver.ClickAt(row, inName);
  pump.Drain();
  EXPECT_TRUE(row->IsSelected());
  EXPECT_EQ(tree->GetSelectedCell(), 0);
  // The first click makes the row current once it is no double click.
  EXPECT_EQ(panel->GetCurrentRow(), nullptr);
  wait(ClipList_TabPanel::DoubleClickInterval() * 1.5f);
  EXPECT_EQ(panel->GetCurrentRow(), row);
  EXPECT_EQ(Editor(), nullptr);
  // The second, slow click on the current row opens its cell.
  driver.ClickAt(row, inName);
  pump.Drain();
  EXPECT_EQ(Editor(), nullptr);
  // Half an interval after the second click it could still become a double click, so nothing opens
  // yet. With the full interval below, one and a half have passed and the field is there.
  wait(ClipList_TabPanel::DoubleClickInterval() / 2);
  EXPECT_EQ(Editor(), nullptr);
  wait(ClipList_TabPanel::DoubleClickInterval());
  ASSERT_NE(Editor(), nullptr);
  driver.Key(Qt::Key_Escape);
  pump.Drain();
  // A double click opens nothing: it plays (or asks for the media first).
  shots.media.calls.clear();
  driver.DoubleClickAt(row, inName);
  // Twice the interval, so an edit wrongly left waiting by the first of the two clicks would have
  // opened by now.
  wait(2 * ClipList_TabPanel::DoubleClickInterval());
  EXPECT_EQ(Editor(), nullptr);
  EXPECT_EQ(panel->GetCurrentRow(), row);
}

// ---- the Metadata Display dialog

TEST_F(ProjectPanelCommands, MetadataDisplayAddsAndRemovesColumnsAndCancelOrNothingTickedKeepsThem) {
  // Gives only the property names, in column order, which is what the comparisons below need.
  const auto entries = [&] {
    std::vector<std::string> names;
    for (const ColumnInfo& column : panel->GetColumns()) names.push_back(column.path.entryName);
    return names;
  };
  // The dialog's check boxes, set as the user would, then OK (1) or Cancel (2).
  const auto answer = [&](std::vector<std::pair<const char*, int>> ticks, bool all, int end) {
    yului::harness::DialogScript script;
    // With `all` set the two starting columns are unticked before the single settings are applied.
    // Together with unticking good and Rating this leaves no box ticked.
    script.Answer("metadatadisplay", [&](yului::ui::OS_Dialog& dialog) {
      if (all)
        for (const auto& id : {"ID_CHECK_xmpDM_shotName", "ID_CHECK_xmpDM_scene"})
          if (auto* box = dynamic_cast<yului::controls::UI_Checkbox*>(dialog.UI_ChildGetFromID(id).get()))
            box->SetValue(0);
      for (const auto& [id, value] : ticks) {
        auto* box = dynamic_cast<yului::controls::UI_Checkbox*>(dialog.UI_ChildGetFromID(id).get());
        ASSERT_NE(box, nullptr) << id;
        box->SetValue(value);
      }
      dialog.EndDialog(end);
    });
    yului::utility::OS_Menu flyout;
    panel->PopulateFlyoutMenu(flyout);
    // The entry must be offered in the flyout, not only accepted as a command.
    ASSERT_NE(flyout.FindCommand(35830), nullptr);
    EXPECT_TRUE(panel->DoFlyoutMenuCommand(35830));
    EXPECT_EQ(script.Remaining(), 0u);
    pump.Drain();
  };
  const std::vector<std::string> before = entries();
  // The boxes are changed and the dialog is cancelled, so the columns have to be the same as
  // before.
  answer({{"ID_CHECK_xmpDM_scene", 0}, {"ID_CHECK_xmpDM_good", 1}}, false, 2);
  EXPECT_EQ(entries(), before);

  answer({{"ID_CHECK_xmpDM_scene", 0}, {"ID_CHECK_xmpDM_good", 1}, {"ID_CHECK_xmp_Rating", 1}}, false, 1);
  const std::vector<std::string> chosen = entries();
  ASSERT_EQ(chosen.size(), 3u);
  EXPECT_EQ(chosen[0], "shotName");
  // shotName must stay in front because it was there before. The two new columns come after it,
  // and comparing sets leaves their order open.
  EXPECT_EQ(std::set<std::string>(chosen.begin() + 1, chosen.end()),
            (std::set<std::string>{"good", "Rating"}));
  EXPECT_EQ(panel->GetHeader()->GetCountOfColumns(), 3u);
  EXPECT_FLOAT_EQ(panel->GetColumns()[2].width, 130.0f);
  // The new check-box column stands in every row at once.
  const int good = chosen[1] == "good" ? 1 : 2;
  EXPECT_NE(panel->RowAt(0)->FindCellEditor(panel->GetHeader()->GetColumnAt(good)), nullptr);

  // Nothing ticked at all: the columns stay.
  answer({{"ID_CHECK_xmpDM_good", 0}, {"ID_CHECK_xmp_Rating", 0}}, true, 1);
  EXPECT_EQ(entries(), chosen);
}

// ---- the poster frame

TEST_F(ProjectPanelCommands, SetPosterFrameStoresThePlayersFrameUprightAsThePlayingRowsThumbnail) {
  // The link only notes the requests for a frame; the test writes the picture and reports the
  // result in its place.
  fieldmonitortest::RecordingLink link;
  link.input = FieldMonitorLink::kInputPlayer;
  CClipInfoPtr clip = clips[1];
  clip->SetStatus(3, false);
  panel->RefreshRows();
  // Tells the application which file the player has, from which it has to find the playing clip.
  shots.app->OnCurrentClipChanged(nullptr, clip->GetMediaFilePath());
  ASSERT_EQ(shots.app->GetPlayingClip(), clip);

  // Only the row of the playing clip, while the player is the source.
  const struct {
    const char* name;
    int row;
    std::int32_t input;
    bool enabled;
  } cases[] = {
      {"another row", 0, FieldMonitorLink::kInputPlayer, false},
      {"the camera is the source", 1, FieldMonitorLink::kInputDevice, false},
      {"the playing row", 1, FieldMonitorLink::kInputPlayer, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    link.input = c.input;
    Select({c.row});
    // 300 ms pass the quarter second after which the selected row counts as the current one.
    pump.Clock().Advance(300'000);
    pump.Drain();
    EXPECT_EQ(State(39022), c.enabled);
    EXPECT_EQ(Enabled(Menu(panel->RowAt(c.row)), 39022), c.enabled);
  }
  ASSERT_EQ(panel->GetCurrentRow(), panel->RowAt(1));

  // The grab is asked for as a PNG; the picture it writes (red over blue,
  // 16:9) comes back as the clip's thumbnail, the right way up.
  link.grabs.clear();
  EXPECT_TRUE(shots.app->DispatchCommand(39022));
  ASSERT_EQ(link.grabs.size(), 1u);
  QImage frame(320, 180, QImage::Format_RGB32);
  frame.fill(Qt::blue);
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 320; ++x) frame.setPixel(x, y, qRgb(255, 0, 0));
  const QString path = QString::fromStdU16String(link.grabs[0].path);
  ASSERT_TRUE(frame.save(path, "PNG"));
  // The picture must be on disk before this call, since the panel reads the file once the grab is
  // reported as done.
  link.grabs[0].done(true);
  pump.Drain();
  // The file was only for the hand-over and is deleted once it has been read.
  EXPECT_FALSE(QFile::exists(path));
  ASSERT_TRUE(clip->HasThumbnail());
  qd::bitmap::bitmap_t thumbnail;
  clip->GetThumbnail(thumbnail);
  // 320 x 180 is reduced to 64 x 36, which keeps the 16:9 shape.
  EXPECT_EQ(thumbnail.width, 64u);
  EXPECT_EQ(thumbnail.height, 36u);
  const auto pixel = [&](int y) {
    const std::uint8_t* p = thumbnail.planes[0] + static_cast<std::ptrdiff_t>(y) * thumbnail.rowBytes[0];
    return qRgb(p[2], p[1], p[0]);
  };
  EXPECT_EQ(pixel(0), qRgb(255, 0, 0));
  EXPECT_EQ(pixel(35), qRgb(0, 0, 255));
  EXPECT_TRUE(panel->RowAt(1)->HasThumbnailBitmap());
  EXPECT_NE(panel->RowAt(1)->GetThumbnailPicture(), nullptr);

  // A grab that wrote nothing leaves the thumbnail as it was.
  EXPECT_TRUE(shots.app->DispatchCommand(39022));
  ASSERT_EQ(link.grabs.size(), 2u);
  // No file was written and the grab is reported as failed, so the thumbnail of the first grab has
  // to remain.
  link.grabs[1].done(false);
  pump.Drain();
  clip->GetThumbnail(thumbnail);
  EXPECT_EQ(thumbnail.height, 36u);
  EXPECT_FALSE(QFile::exists(QString::fromStdU16String(link.grabs[1].path)));
}

// ---- check boxes, ratings and choices standing in their cells

struct ProjectPanelStandingEditors : ProjectPanelEditing {
  void SetUp() override {
    // Runs first because it fills the clips and opens the panel that the lines below use.
    ProjectPanelEditing::SetUp();
    SetXMP(clips[0], kXMP_NS_DM, "good", "True");
    SetXMP(clips[0], kXMP_NS_XMP, "Rating", "3");
    panel->SetColumns({DM("shotName"), DM("good"), ColumnInfo(MakePath(kXMP_NS_XMP, "Rating")),
                       ColumnInfo(MakePath(kXMP_NS_TIFF, "Orientation"))});
    pump.Drain();
  }
  // Null for a text column and for a row outside the view. The position is translated into the
  // header's column id, by which a row looks up its editors.
  yulmetadataui::PropertyEditor* Cell(int row, int column) {
    return panel->RowAt(row)->FindCellEditor(panel->GetHeader()->GetColumnAt(column));
  }
  // Reads the clip itself, under its lock, and gives an empty string for a property that is not
  // there. This is why later checks ask for "not True" and not for "False".
  std::string Value(const CClipInfoPtr& clip, const char* ns, const char* name) {
    std::string value;
    std::lock_guard hold(clip->XMPLock());
    clip->GetXMPMeta().GetProperty(ns, classcolumn::QualifiedName(MakePath(ns, name)).c_str(), &value,
                                   nullptr);
    return value;
  }
  // A click on a pop-up in a cell, its menu answered with the item `choose`
  // (1 for the first).
  void ChooseIn(yului::ui::UI_Node* popup, std::uint32_t choose) {
    // The answerer is set globally and refers to this function's argument, so it has to be taken
    // off again before the function returns.
    yului::ui::SetPopupMenuAnswerer(
        [&](const yului::utility::OS_Menu&, yului::ui::UI_Node*) { return choose; });
    driver.ClickAt(popup, {10, popup->UI_GetLocalRectF().height / 2});
    yului::ui::SetPopupMenuAnswerer({});
    pump.Drain();
  }
};

TEST_F(ProjectPanelStandingEditors, CheckBoxesRatingsAndChoicesShowTheClipAndWriteAtOnceAsOneStep) {
  // Every row in view carries its editors, showing its clip's values;
  // the text columns have none until edited.
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(Cell(row, 0), nullptr);
    ASSERT_NE(Cell(row, 1), nullptr);
    ASSERT_NE(Cell(row, 2), nullptr);
    ASSERT_NE(Cell(row, 3), nullptr);
    EXPECT_NE(dynamic_cast<yului::controls::UI_Checkbox*>(Cell(row, 1)->Node().get()), nullptr);
  }
  EXPECT_EQ(Cell(0, 1)->GetText(), "True");
  // Clip B has no such property at all; the box shows that as not ticked.
  EXPECT_EQ(Cell(1, 1)->GetText(), "False");
  EXPECT_EQ(Cell(0, 2)->GetText(), "3");
  // The check box sits centred in its cell, the pop-ups fill theirs.
  const yului::ui::RectF cell = Cell(1, 1)->Node()->UI_GetParent()->UI_GetLocalRectF(false);
  const yului::ui::RectF box = Cell(1, 1)->Node()->UI_GetLocalRectF(true);
  // The box is 14 wide and high. In the column widened to 200 below, its left edge has to be at
  // 93, and in rows 52 high its top at 19.
  EXPECT_FLOAT_EQ(box.x, (cell.width - 14) / 2);
  EXPECT_FLOAT_EQ(box.height, 14);
  EXPECT_FLOAT_EQ(Cell(1, 2)->Node()->UI_GetLocalRectF(true).height, 19);
  // Taller rows and a wider column keep it centred.
  panel->SetThumbnailSize(3);
  panel->GetHeader()->SetColumnWidth(panel->GetHeader()->GetColumnAt(1), 200);
  pump.Drain();
  const float rowHeight = panel->GetTree()->GetRowHeight();
  EXPECT_FLOAT_EQ(Cell(1, 1)->Node()->UI_GetLocalRectF(true).y, (rowHeight - 14) / 2);
  EXPECT_FLOAT_EQ(Cell(1, 1)->Node()->UI_GetLocalRectF(true).x, (200.0f - 14) / 2);
  panel->SetThumbnailSize(1);
  pump.Drain();

  // A click in the check box of an unselected row selects the row and
  // ticks the box; the clip takes the value as one undo step.
  Select({0});
  UndoRedoMgr::Get()->ClearUndo();
  // The middle of the 14 x 14 box.
  driver.ClickAt(Cell(1, 1)->Node().get(), {7, 7});
  pump.Drain();
  EXPECT_TRUE(panel->RowAt(1)->IsSelected());
  EXPECT_FALSE(panel->RowAt(0)->IsSelected());
  EXPECT_EQ(Value(clips[1], kXMP_NS_DM, "good"), "True");
  EXPECT_EQ(Cell(1, 1)->GetText(), "True");
  ASSERT_TRUE(UndoRedoMgr::Get()->CanUndo());
  UndoRedoMgr::Get()->Undo();
  // The test reports the change after Undo itself, so the box is set anew from the clip.
  panel->ClipChanged(&*shots.app, clips[1]);
  pump.Drain();
  EXPECT_NE(Value(clips[1], kXMP_NS_DM, "good"), "True");
  EXPECT_EQ(Cell(1, 1)->GetText(), "False");

  // A rating and a closed choice from their pop-ups' menus.
  ChooseIn(Cell(2, 2)->Node().get(), 6);
  EXPECT_EQ(Value(clips[2], kXMP_NS_XMP, "Rating"), "5");
  EXPECT_EQ(Cell(2, 2)->GetText(), "5");
  SetXMP(clips[2], kXMP_NS_TIFF, "Orientation", "1");
  panel->RefreshRows();
  EXPECT_EQ(Cell(2, 3)->GetText(), "1");
}

TEST_F(ProjectPanelStandingEditors, AClipThatCannotTakeTheValueShowsItsEditorsDisabled) {
  clips[1]->SetStatus(5, false);
  // Follows the change of status, so that the refresh below sees a clip that no longer takes
  // values.
  clips[1]->UpdateEditable(false);
  panel->RefreshRows();
  ASSERT_NE(Cell(1, 1), nullptr);
  EXPECT_TRUE(Cell(1, 1)->Node()->UI_IsDisabled());
  EXPECT_FALSE(Cell(0, 1)->Node()->UI_IsDisabled());
  driver.ClickAt(Cell(1, 1)->Node().get(), {7, 7});
  pump.Drain();
  // The click on the disabled box must leave both the clip and the shown state alone.
  EXPECT_NE(Value(clips[1], kXMP_NS_DM, "good"), "True");
  EXPECT_EQ(Cell(1, 1)->GetText(), "False");
}

TEST_F(ProjectPanelStandingEditors, OnlyRowsInViewCarryEditorsAndScrollingHandsThemOn) {
  CClipInfoPtr last;
  for (int i = 0; i < 60; ++i) {
    // The last one is recorded, its media not read yet.
    last = shots.AddClip(u"More " + yulcore::ToUTF16(std::to_string(i)) + u".avi", i == 59 ? 3 : 1, nullptr,
                         1, i == 59);
    if (panel->FindClipRow(last) < 0) panel->InsertClipRow(last, panel->CountRows(true) - 1);
  }
  pump.Drain();
  const std::int32_t count = panel->CountRows(true);
  // The three clips of the fixture and the 60 added here, enough to reach beyond the window.
  ASSERT_GE(count, 63);
  yului::controls::UI_MultiColumnTree* tree = panel->GetTree();
  EXPECT_NE(Cell(0, 1), nullptr);
  EXPECT_EQ(Cell(count - 1, 1), nullptr);
  // Forgets the requests made so far, so the count below covers only what the scrolling caused.
  shots.media.calls.clear();
  tree->ScrollToRow(panel->RowAt(count - 1));
  pump.Drain();
  EXPECT_NE(Cell(count - 1, 1), nullptr);
  // Coming into view, the clip that cannot play has its media read.
  const std::string asked = "RequestImporter back " + yulcore::ToUTF8(last->GetMediaFilePath());
  // Coming into view asks at the back of the queue, whereas a double click asks at the front. One
  // request is expected, not one per redraw.
  EXPECT_EQ(std::count(shots.media.calls.begin(), shots.media.calls.end(), asked), 1) << asked;
  EXPECT_EQ(Cell(0, 1), nullptr);
  // Rows in view and rows with editors are the same rows.
  for (std::int32_t i = 0; i < count; ++i)
    EXPECT_EQ(tree->IsRowInView(panel->RowAt(i)), Cell(i, 1) != nullptr) << i;
}

TEST_F(ProjectPanelStandingEditors,
       WhileTheScrollBarIsDraggedRowsComingIntoViewLeaveTheirMediaUntilItIsLetGo) {
  std::vector<CClipInfoPtr> recorded;
  for (int i = 0; i < 60; ++i) {
    // The last two are recorded, their media not read yet.
    const bool last = i >= 58;
    CClipInfoPtr clip = shots.AddClip(u"More " + yulcore::ToUTF16(std::to_string(i)) + u".avi", last ? 3 : 1,
                                      nullptr, 1, last);
    if (panel->FindClipRow(clip) < 0) panel->InsertClipRow(clip, panel->CountRows(true) - 1);
    if (last) recorded.push_back(clip);
  }
  pump.Drain();
  // Adds up the requests for both recorded clips, so 2 means one for each.
  const auto asked = [&] {
    int n = 0;
    for (const CClipInfoPtr& clip : recorded)
      n += static_cast<int>(std::count(shots.media.calls.begin(), shots.media.calls.end(),
                                       "RequestImporter back " + yulcore::ToUTF8(clip->GetMediaFilePath())));
    return n;
  };
  QScrollBar* bar = panel->GetTree()->GetScrollView()->GetScrollArea()->verticalScrollBar();
  shots.media.calls.clear();
  bar->setSliderDown(true);  // the thumb taken
  // Moves to the end while the thumb counts as held, which is how a drag looks to the panel.
  bar->triggerAction(QAbstractSlider::SliderToMaximum);
  pump.Drain();
  // Without this check the count of 0 would prove nothing, as the row might simply not have come
  // into view.
  ASSERT_TRUE(panel->GetTree()->IsRowInView(panel->RowAt(panel->FindClipRow(recorded.back()))));
  EXPECT_EQ(asked(), 0) << "read while the thumb is dragged";
  bar->setSliderDown(false);  // let go
  pump.Drain();
  EXPECT_EQ(asked(), 2);
  // Coming into view afterwards reads again.
  shots.media.calls.clear();
  // Scrolls away and back without holding the thumb. The media still has not been read, so both
  // clips are asked for again at once.
  bar->triggerAction(QAbstractSlider::SliderToMinimum);
  pump.Drain();
  bar->triggerAction(QAbstractSlider::SliderToMaximum);
  pump.Drain();
  EXPECT_EQ(asked(), 2);
}

}  // namespace
}  // namespace kelvra::ui
