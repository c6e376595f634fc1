/*
 * Drives a two-column tree in a 300 by 200 window with simulated clicks, keys and file drags, and
 * checks the selection, order, layout, painting and callbacks that result. The fixture gives each
 * test the same rows: clips holding b-roll and A-take, then stills holding grab, with both parents
 * closed. Input goes in through driver_, and pump_.Drain() lets pending work run before a test
 * reads scroll positions, pixels or paint counts. Rows are mostly compared by ID, which Row
 * derives from the name, so that a mismatch prints readable lists.
 */
#include <gtest/gtest.h>

#include <QEvent>
#include <QObject>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "yului/controls/UI_MultiColumnTree.h"
#include "yului/controls/UI_StaticText.h"
#include "yului/testing/FileDrop.h"
#include "yului/testing/UiDriver.h"
#include "yului/testing/UiPump.h"
#include "yului/ui/UI_Window.h"

namespace {

using namespace yului;
using namespace yului::controls;
using RowP = UI_MultiColumnTree::RowP;

// The ID is made by narrowing each char16_t of the name to a char, so names here must stay ASCII
// for the ID to match the caption. Cells 1 and 2 go with the column IDs that SetUp appends.
RowP Row(const std::u16string& name, const std::u16string& size) {
  RowP row(new UI_MultiColumnTreeRow);
  row->SetID(std::string(name.begin(), name.end()));
  row->SetCellText(1, name);
  row->SetCellText(2, size);
  return row;
}

std::vector<std::string> Ids(const std::vector<RowP>& rows) {
  std::vector<std::string> ids;
  for (const RowP& r : rows) ids.push_back(r->GetID());
  return ids;
}

class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_->UI_SetLocalRectF({0, 0, 300, 200});
    tree_->UI_SetLocalRectF({0, 0, 300, 200});
    tree_->GetHeaderRow()->AppendColumn(u"Name", 1);
    tree_->GetHeaderRow()->AppendColumn(u"Size", 2);
    tree_->GetHeaderRow()->SetColumnWidth(1, 150);
    window_->ChildPushBack(tree_);
    tree_->AddRow(clips_);
    tree_->AddRow(Row(u"b-roll", u"7"), clips_.get());
    tree_->AddRow(Row(u"A-take", u"10"), clips_.get());
    tree_->AddRow(stills_);
    tree_->AddRow(Row(u"grab", u"2"), stills_.get());
    window_->ShowWindow();
    pump_.Drain();
    // Set last, after the rows are in and drained, so that selectionChanges_ counts just what the
    // test itself brings about.
    tree_->SetSelectionChangedFunction([this] { ++selectionChanges_; });
  }
  // The centre of the n-th shown row, in the tree's coordinates.
  ui::PointF RowPoint(std::size_t n, float x = 100) {
    // The header takes the top kHeight, and the added half aims at the middle of a row: n = 2
    // gives kHeight plus 2.5 row heights. An n past the last row is allowed and hits the empty
    // space below.
    return {x, UI_MultiColumnTreeHeaderRow::kHeight + tree_->GetRowHeight() * (static_cast<float>(n) + 0.5f)};
  }

  // The order of these members matters: driver_ is built from pump_ and window_, so both have to
  // be declared before it.
  harness::UiPump pump_;
  boost::intrusive_ptr<ui::UI_Window> window_{new ui::UI_Window};
  boost::intrusive_ptr<UI_MultiColumnTree> tree_{new UI_MultiColumnTree};
  RowP clips_ = Row(u"clips", u"");
  RowP stills_ = Row(u"stills", u"");
  harness::UiDriver driver_{pump_, window_.get()};
  int selectionChanges_ = 0;
};

TEST_F(TreeTest, RowsOpenAndCloseAndAreCounted) {
  // All five rows count here; with true only clips and stills do, as their children are hidden at
  // the start.
  EXPECT_EQ(tree_->CountRows(false), 5u);
  EXPECT_EQ(tree_->CountRows(true), 2u);
  // A click on the disclosure triangle of the first column opens the row.
  driver_.ClickAt(tree_.get(), RowPoint(0, 7));
  EXPECT_TRUE(clips_->IsOpened());
  EXPECT_EQ(Ids(tree_->GetOpenedRows()), (std::vector<std::string>{"clips", "b-roll", "A-take", "stills"}));
  EXPECT_EQ(tree_->GetOpenedRows()[1]->GetLevel(), 1);
  // Closing a row deselects its hidden children.
  driver_.ClickAt(tree_.get(), RowPoint(2));
  EXPECT_EQ(Ids(tree_->GetSelectedRows()), std::vector<std::string>{"A-take"});
  // The selection starts on A-take, shown row 2: the first Up goes to b-roll and the second to
  // clips, which Left then closes.
  driver_.Key(Qt::Key_Up);
  driver_.Key(Qt::Key_Up);
  EXPECT_EQ(Ids(tree_->GetSelectedRows()), std::vector<std::string>{"clips"});
  driver_.Key(Qt::Key_Left);
  EXPECT_FALSE(clips_->IsOpened());
  EXPECT_EQ(tree_->CountRows(true), 2u);
}

// Counts the paints a widget gets.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    // False passes the event on, so the widget still paints what is being counted.
    return false;
  }
  int paints = 0;
};

// A selection the program makes (a folder walked to) shows at once, also
// when the rows are scrolled: the rows in view are painted again.
TEST_F(TreeTest, SelectionInScrolledRowsIsPainted) {
  std::vector<RowP> more;
  for (int i = 0; i < 60; ++i) {
    // The letters repeat after 26 rows (i = 26 gives takeA again), so an ID does not identify a
    // row here and the test goes by the pointers in `more`.
    more.push_back(Row(u"take" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)), u"1"));
    tree_->AddRow(more.back());
  }
  pump_.Drain();
  tree_->ScrollToRow(more.back().get());
  pump_.Drain();
  // Installed only after the drain, so that paints caused by adding and scrolling are not counted.
  PaintCounter counter(tree_->GetRowsWidget());
  tree_->SelectRow(more.back().get());
  pump_.Drain();
  EXPECT_GT(counter.paints, 0);
  // The count so far is kept because the paints of the first selection would otherwise satisfy the
  // second check as well.
  const int selected = counter.paints;
  tree_->SelectRow(more[more.size() - 2].get());
  pump_.Drain();
  EXPECT_GT(counter.paints, selected);
}

TEST_F(TreeTest, ClicksSelectWithShiftAndCtrlAndEmptySpaceClears) {
  // With clips open the shown rows are clips 0, b-roll 1, A-take 2 and stills 3; the clicks below
  // count on these positions.
  clips_->SetOpened(true);
  driver_.ClickAt(tree_.get(), RowPoint(1));
  // Shift extends the selection from the row clicked before: rows 1 to 3. The Ctrl click that
  // follows takes row 2 out and leaves the others.
  driver_.ClickAt(tree_.get(), RowPoint(3), Qt::LeftButton, Qt::ShiftModifier);
  EXPECT_EQ(Ids(tree_->GetSelectedRows()), (std::vector<std::string>{"b-roll", "A-take", "stills"}));
  driver_.ClickAt(tree_.get(), RowPoint(2), Qt::LeftButton, Qt::ControlModifier);
  EXPECT_EQ(Ids(tree_->GetSelectedRows()), (std::vector<std::string>{"b-roll", "stills"}));
  EXPECT_TRUE(tree_->HasSelectedRows()) << "rows selected inside an open row count";
  int before = selectionChanges_;
  driver_.ClickAt(tree_.get(), RowPoint(7));  // below the rows
  EXPECT_TRUE(tree_->GetSelectedRows().empty());
  EXPECT_FALSE(tree_->HasSelectedRows());
  // Two rows lose their selection, but the program is told once, not once for each row.
  EXPECT_EQ(selectionChanges_, before + 1);
  // Removing a selected row tells the program too.
  tree_->SelectRow(stills_.get());
  before = selectionChanges_;
  tree_->RemoveRow(stills_.get());
  EXPECT_EQ(selectionChanges_, before + 1);
  // Removing stills takes its child grab along, so five rows become three.
  EXPECT_EQ(tree_->CountRows(false), 3u);
}

TEST_F(TreeTest, HeaderClicksSortAndCallbacksFollowTheUser) {
  clips_->SetOpened(true);
  UI_MultiColumnTreeHeaderRow* header = tree_->GetHeaderRow();
  driver_.ClickAt(header, {20, 10});  // "Name": ascending, children within their parent
  EXPECT_EQ(header->GetSortColumn(), 1u);
  EXPECT_EQ(Ids(tree_->GetOpenedRows()), (std::vector<std::string>{"clips", "A-take", "b-roll", "stills"}));
  driver_.ClickAt(header, {20, 10});  // again: descending
  EXPECT_FALSE(header->IsSortDirectionAscending());
  EXPECT_EQ(Ids(tree_->GetOpenedRows()), (std::vector<std::string>{"stills", "clips", "b-roll", "A-take"}));
  // The program's own order replaces the texts (here: sizes as numbers).
  tree_->SetRowOrderFunction([](const UI_MultiColumnTreeRow& a, const UI_MultiColumnTreeRow& b) {
    auto size = [](const UI_MultiColumnTreeRow& row) {
      std::u16string text = row.GetCellText(2);
      // The leading 0 lets the empty sizes of clips and stills read as 0, since std::stoi throws
      // on an empty string. It does not change the others: "010" is still ten in base 10.
      return std::stoi("0" + std::string(text.begin(), text.end()));
    };
    return size(a) < size(b);
  });
  // The last header click left the order descending, so the direction is turned back before
  // sorting by size.
  header->SetSortDirection(true);
  tree_->SortTree();
  // As numbers 7 comes before 10; compared as texts, "10" would come first.
  EXPECT_EQ(Ids(clips_->GetChildRows()), (std::vector<std::string>{"b-roll", "A-take"}));

  // All the callbacks write to this one list, so the final comparison checks their order and that
  // none fires twice, besides their arguments.
  std::vector<std::string> events;
  tree_->SetDoubleClickFunction([&](UI_MultiColumnTreeRow& row, std::uint32_t column) {
    events.push_back("open " + row.GetID() + " " + std::to_string(column));
  });
  tree_->SetContextMenuFunction([&](UI_MultiColumnTreeRow* row, ui::PointF) {
    // The row is null when the click lands below the rows, which the log shows as "none".
    events.push_back("menu " + (row ? row->GetID() : std::string("none")));
  });
  tree_->SetDragStartFunction(
      [&](const std::vector<RowP>& rows) { events.push_back("drag " + Ids(rows)[0]); });
  tree_->SetColumnMovedFunction([&](std::uint32_t from, std::uint32_t to) {
    events.push_back("moved " + std::to_string(from) + ">" + std::to_string(to));
  });
  // x = 200 lies past the 150 wide "Name" column, so the callback gets 2, the ID of "Size".
  driver_.DoubleClickAt(tree_.get(), RowPoint(1, 200));
  driver_.ClickAt(tree_.get(), RowPoint(2), Qt::RightButton);
  driver_.ClickAt(tree_.get(), RowPoint(7), Qt::RightButton);
  driver_.Drag(tree_.get(), RowPoint(3), {RowPoint(3).x + 40, RowPoint(3).y});
  driver_.Drag(header, {20, 10}, {200, 10});  // "Name" dragged onto "Size"
  // Rows now: stills, clips, b-roll, A-take (equal sizes keep their order).
  EXPECT_EQ(events, (std::vector<std::string>{"open clips 2", "menu b-roll", "menu none", "drag A-take",
                                              "moved 0>1"}));
  // The move above is told in positions, 0 to 1, while GetColumnAt takes a position and answers a
  // column ID: "Size" now stands first.
  EXPECT_EQ(header->GetColumnAt(0), 2u);
}

// A header put in place while the rows are scrolled sideways (a folder of
// another kind shown) starts at the rows' scroll: a click on a caption
// sorts the column under it.
TEST_F(TreeTest, ANewHeaderFollowsTheRowsScrolledSideways) {
  tree_->GetHeaderRow()->SetColumnWidth(1, 400);
  tree_->GetHeaderRow()->SetColumnWidth(2, 400);
  pump_.Drain();
  QScrollBar* bar = tree_->GetScrollView()->GetScrollArea()->horizontalScrollBar();
  // Two columns of 400 in a view 300 wide leave about 500 to scroll. Were the range shorter, the
  // bar would clamp the 450 set next and the click below would aim at another column.
  ASSERT_GT(bar->maximum(), 450);
  bar->setValue(450);
  boost::intrusive_ptr<UI_MultiColumnTreeHeaderRow> other(new UI_MultiColumnTreeHeaderRow);
  other->AppendColumn(u"Name", 1);
  other->AppendColumn(u"Size", 2);
  // The same widths as before keep the scroll range unchanged, so a lost scroll position could
  // only come from the change of header.
  other->SetColumnWidth(1, 400);
  other->SetColumnWidth(2, 400);
  tree_->SetHeaderRow(other);
  pump_.Drain();
  ASSERT_EQ(bar->value(), 450);
  // 20 + 450 = 470, past the 400 of "Name". A header that started at 0 would take the click for
  // "Name" and sort column 1.
  driver_.ClickAt(other.get(), {20, 10});  // over "Size", 450 pixels into the columns
  EXPECT_EQ(other->GetSortColumn(), 2u);
}

TEST_F(TreeTest, CellViewsHoldNodesOverTheirColumn) {
  boost::intrusive_ptr<UI_StaticText> badge(new UI_StaticText);
  badge->SetValue(u"NEW");
  ui::UI_NodeP cell = stills_->GetCellView(2);
  badge->UI_SetLocalRectF({0, 0, 40, 16});
  cell->ChildPushBack(badge);
  // The cell starts where "Name" ends, at 150.
  EXPECT_EQ(cell->UI_GetLocalRectF(true), (ui::RectF{150, 0, 100, 20}));
  tree_->GetHeaderRow()->SetColumnWidth(1, 120);
  // Nothing is drained after the width change: the cell's rectangle has to follow the column at
  // once.
  EXPECT_EQ(cell->UI_GetLocalRectF(true).x, 120);
  EXPECT_EQ(stills_->FindCellView(2).get(), cell.get());
  // No view was asked for in column 1 through GetCellView, so looking for one finds nothing.
  EXPECT_FALSE(stills_->FindCellView(1));
}

}  // namespace

TEST_F(TreeTest, CellsShowTheirTextNotTheTextTheySortBy) {
  const QImage plain = driver_.Screenshot();
  // A sort text of the program's own (folded here) orders the rows; what
  // each cell shows stays its own text.
  tree_->SetSortTextFunction([](const UI_MultiColumnTreeRow& row, std::uint32_t column) {
    std::u16string text = row.GetCellText(column);
    // A cell that wrongly painted its sort text would show "Xlips" for "clips" and so differ from
    // the first screenshot.
    for (char16_t& c : text) c = c == u'c' ? u'X' : c;
    return text;
  });
  // Forces a new paint; without it the old pixels could stay and the comparison would prove
  // nothing.
  tree_->UI_Invalidate();
  pump_.Drain();
  EXPECT_EQ(driver_.Screenshot(), plain);
}

// Files dragged onto the rows: each event reaches the program with the row
// under the pointer and the local files and folders of the drag; what the
// program answers is what Qt is told.
TEST_F(TreeTest, DragsOfFilesReachTheProgramWithTheRowUnderThePointer) {
  const std::string folder = ::testing::TempDir() + "tree-drop";
  std::filesystem::create_directories(folder);
  struct Seen {
    int action;
    std::string row;
    std::int32_t insertion;
    std::vector<std::string> files, folders;
    bool hasFiles;
  };
  std::vector<Seen> seen;
  // The callback holds this by reference, so the test can change the program's answer between two
  // events.
  int effect = 1;
  tree_->SetDropSupportFunction([&](int action, UI_MultiColumnTree::DropSupportData* data) {
    // ID, index and paths are copied out during the call, so the checks at the end do not depend
    // on `data` outliving it. targetRow is null over empty space and on a leave.
    Seen s{action, data->targetRow ? data->targetRow->GetID() : "none", data->insertionRow, {}, {}, false};
    if (data->data) {
      s.hasFiles = data->data->HasType(datatransfer::kFilesType);
      std::vector<yulcore::filesupport::File> files;
      std::vector<yulcore::filesupport::Dir> folders;
      data->data->GetFilesAndFolders(files, folders);
      for (const auto& f : files) s.files.push_back(yulcore::ToUTF8(f.Path()));
      for (const auto& d : folders) s.folders.push_back(yulcore::ToUTF8(d.Path()));
    }
    seen.push_back(s);
    data->effect = effect;
    return action != UI_MultiColumnTree::kDragLeft;
  });
  clips_->SetOpened(true);
  pump_.Drain();
  const float h = tree_->GetRowHeight();
  // Of these five items, two local files and one folder should come through; the web address and
  // the file on a named host should not. The "ï" checks that a path beyond ASCII survives the
  // conversion to UTF-8.
  harness::FileDrop drag(tree_.get(), {"/media/card/A001.avi", folder, "https://example.com/B.mov",
                                       "file://camera-host/C.mov", "/media/card/naïve clip.mov"});

  // Drag points are measured from the top of the rows, without the header that RowPoint adds: 1.5
  // row heights is the middle of row 1, b-roll.
  EXPECT_TRUE(drag.Enter({50, h * 1.5f}).accepted);
  tree_->ShowDragFeedback(true);
  // Only the effect changes; the callback still returns true for a move, so the refusal below has
  // to come from the effect.
  effect = 0;
  const auto refused = drag.Move({50, h * 10});  // below the four rows
  EXPECT_FALSE(refused.accepted);
  effect = 1;
  const auto dropped = drag.Drop({50, h * 3.2f});
  EXPECT_TRUE(dropped.accepted);
  EXPECT_EQ(dropped.action, Qt::CopyAction);
  drag.Leave();

  // Must stop the test when it fails, as the loop below runs over `seen` and uses the same index
  // for the four expected entries.
  ASSERT_EQ(seen.size(), 4u);
  const std::vector<std::string> files{"/media/card/A001.avi", "/media/card/naïve clip.mov"};
  // One entry for each event in the order sent: enter 0, move 1, drop 3, leave 2. Where there is
  // no row, the insertion index is -1.
  const struct {
    int action;
    const char* row;
    std::int32_t insertion;
  } expected[] = {{0, "b-roll", 1}, {1, "none", -1}, {3, "stills", 3}, {2, "none", -1}};
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].action, expected[i].action);
    EXPECT_EQ(seen[i].row, expected[i].row);
    EXPECT_EQ(seen[i].insertion, expected[i].insertion);
    if (expected[i].action == 2) {
      EXPECT_FALSE(seen[i].hasFiles) << "a leave carries no data";
      continue;
    }
    EXPECT_TRUE(seen[i].hasFiles);
    EXPECT_EQ(seen[i].files, files) << "files of other machines are left out";
    EXPECT_EQ(seen[i].folders, std::vector<std::string>{folder});
  }

  // Without a function the rows take no drags.
  tree_->SetDropSupportFunction(nullptr);
  EXPECT_FALSE(tree_->GetRowsWidget()->acceptDrops());
  harness::FileDrop again(tree_.get(), {"/media/card/A001.avi"});
  EXPECT_FALSE(again.Enter({50, 5}).accepted);
  // Still four: the enter that was just refused did not reach the old callback either.
  EXPECT_EQ(seen.size(), 4u);
  std::filesystem::remove_all(folder);
}

// The row under a drag is framed while the feedback shows; over empty space
// a line under the last row marks where the items would go.
TEST_F(TreeTest, DragFeedbackMarksTheRowOrTheEnd) {
  tree_->SetDropSupportFunction([](int, UI_MultiColumnTree::DropSupportData* data) {
    data->effect = 1;
    return true;
  });
  pump_.Drain();
  const QImage plain = driver_.Screenshot();
  const float h = tree_->GetRowHeight();
  harness::FileDrop drag(tree_.get(), {"/media/card/A001.avi"});
  drag.Enter({50, h * 0.5f});
  tree_->ShowDragFeedback(true);
  pump_.Drain();
  const QImage onRow = driver_.Screenshot();
  drag.Move({50, h * 6});
  pump_.Drain();
  const QImage onSpace = driver_.Screenshot();
  const int rowTop = static_cast<int>(UI_MultiColumnTreeHeaderRow::kHeight);
  // Both parents are closed, so two rows show, and the last pixel line of the second one is 2 * h
  // - 1 below the header.
  const int lineY = rowTop + static_cast<int>(2 * h) - 1;  // the bottom of "stills", the last row
  EXPECT_NE(onRow.pixel(60, rowTop + 1), plain.pixel(60, rowTop + 1)) << "the first row's frame";
  // Each mark is also checked for absence where the other belongs: no line while a row is framed,
  // and no frame left once the pointer is over empty space.
  EXPECT_EQ(onRow.pixel(60, lineY), plain.pixel(60, lineY));
  EXPECT_EQ(onSpace.pixel(60, rowTop + 1), plain.pixel(60, rowTop + 1));
  EXPECT_NE(onSpace.pixel(60, lineY), plain.pixel(60, lineY)) << "the line under the last row";
  tree_->ShowDragFeedback(false);
  pump_.Drain();
  EXPECT_EQ(driver_.Screenshot(), plain);
}

TEST_F(TreeTest, InsertedRowsAnswerTheirIndexAmongTheRowsShown) {
  clips_->SetOpened(true);  // clips, b-roll, A-take, stills
  // The cases build on one another, so their order matters. "first" takes index 0 and pushes
  // stills from 3 to 4; "between" then gets 4 and pushes stills to 5, which leaves 6, 7 and 8 for
  // the rows added at the end.
  const struct {
    const char* id;
    const char* before;  // null: at the end
    bool defer;
    int index;
  } cases[] = {
      {"first", "clips", false, 0},     {"between", "stills", true, 4},  {"last", nullptr, true, 6},
      {"after-last", nullptr, true, 7}, {"laid-out", nullptr, false, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // Stays empty when the case names no row; InsertRow then gets null and puts the new row at the
    // end.
    RowP before;
    for (const RowP& row : tree_->GetRows())
      if (c.before != nullptr && row->GetID() == c.before) before = row;
    RowP row = Row(std::u16string(c.id, c.id + std::strlen(c.id)), u"");
    // The index must be right for deferred rows as well, although the test calls LayoutRows only
    // after the last case.
    EXPECT_EQ(tree_->InsertRow(row, before.get(), c.defer), c.index);
  }
  tree_->LayoutRows();
  EXPECT_EQ(Ids(tree_->GetOpenedRows()),
            (std::vector<std::string>{"first", "clips", "b-roll", "A-take", "between", "stills", "last",
                                      "after-last", "laid-out"}));
}

TEST_F(TreeTest, RowsComingIntoAndLeavingTheViewAreTold) {
  std::vector<std::string> told;
  tree_->SetRowVisibilityFunction(
      [&](UI_MultiColumnTreeRow& row, bool inView) { told.push_back((inView ? "+" : "-") + row.GetID()); });
  // The IDs run from "ra" to "rt" (i = 19 gives t). With clips and stills that makes 22 top rows,
  // more than the view can hold.
  for (int i = 0; i < 20; ++i)
    tree_->AddRow(Row(u"r" + std::u16string(1, static_cast<char16_t>(u'a' + i)), u""));
  pump_.Drain();
  EXPECT_TRUE(tree_->IsRowInView(clips_.get()));
  EXPECT_FALSE(tree_->IsRowInView(tree_->GetRows().back().get()));
  // Drops what the first layout reported, so that the finds below see only the effects of the
  // scroll.
  told.clear();
  tree_->ScrollToRow(tree_->GetRows().back().get());
  pump_.Drain();
  EXPECT_FALSE(tree_->IsRowInView(clips_.get()));
  EXPECT_NE(std::find(told.begin(), told.end(), "-clips"), told.end());
  EXPECT_NE(std::find(told.begin(), told.end(), "+rt"), told.end());
  // Opening a row moves the rows under it: those pushed out are told.
  told.clear();
  tree_->ScrollToRow(clips_.get());
  pump_.Drain();
  clips_->SetOpened(true);
  pump_.Drain();
  // Shown row 1 is now b-roll, directly under clips.
  EXPECT_TRUE(tree_->IsRowInView(tree_->GetOpenedRows()[1].get()));
  EXPECT_NE(std::find(told.begin(), told.end(), "+b-roll"), told.end());
  // A row taken out is not told.
  told.clear();
  tree_->RemoveRow(clips_.get());
  EXPECT_EQ(std::find(told.begin(), told.end(), "-clips"), told.end());
}
