// The Media Browser's folder tree, content list and splitter view over real
// folders: walks to a folder, the list following the tree, the importable
// filter, double-clicks routed between the views, and the splitter state.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "Source/UI/MediaBrowser/MediaBrowserView.h"
#include "base/UiQueue.h"
#include "browsefeed/Messages.h"
#include "browsefeed/Picture.h"
#include "browsefeed/ProviderHost.h"
#include "browsefeed/ProviderWrapper.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulcore/Utf16.h"
#include "yulcore/proplist/PropListUtils.h"
#include "yului/testing/UiPump.h"
#include "yului/testing/UiTestApplication.h"

namespace {

namespace fs = std::filesystem;
using MediaBrowser::MediaBrowserView;

void Touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

struct MediaBrowserViewTest : testing::Test {
  MediaBrowserViewTest() {
    yului::harness::EnsureTestApplication();
    QBF::ProviderHost::Initialize();
    root = fs::path(kelvra::testkit::TempDir()) / "browse";
    fs::remove_all(root);
    fs::create_directories(root);
  }

  // Runs the UI queue until `done` or five seconds of real time: the
  // providers answer from the work queue's threads.
  bool Settle(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
      pump.Drain();
      if (done()) return true;
      base::UiQueue::Get().WaitAndDrain(std::chrono::milliseconds(20));
    }
    pump.Drain();
    return done();
  }
  bool Idle() {
    return Settle([&] {
      return view->GetDirectoryView()->PendingRequests() == 0 && !view->GetListView()->IsWaiting() &&
             view->GetListView()->AwaitedThumbnails() == 0;
    });
  }
  void Open() {
    view = new MediaBrowserView;
    view->UI_SetLocalRectF({0, 0, 600, 400});
    ASSERT_TRUE(Idle());
  }
  std::vector<std::string> ListedNames() const {
    std::vector<std::string> names;
    for (const auto& row : view->GetListView()->GetRows()) {
      names.push_back(fs::path(MediaBrowser::MediaBrowserListView::RowPathOf(*row)).filename().string());
    }
    return names;
  }

  // Nothing of the providers' work is left running when a case ends: the
  // process may end next, under a worker still making a thumbnail.
  ~MediaBrowserViewTest() override {
    if (view) Idle();
  }

  yului::harness::UiPump pump;
  fs::path root;
  boost::intrusive_ptr<MediaBrowserView> view;
};

TEST_F(MediaBrowserViewTest, WalkSelectsTheFolderAndTheListFollows) {
  // Foo beside FooBar: the walk to FooBar/x must not end in Foo.
  fs::create_directories(root / "Foo");
  Touch(root / "FooBar" / "x" / "clip.mov");
  Touch(root / "FooBar" / "x" / "other.mov");
  Open();
  std::vector<std::pair<std::string, bool>> selections;
  view->AddDirectorySelectedCallback(std::make_shared<std::function<void(std::string, bool)>>(
      [&](std::string path, bool selected) { selections.emplace_back(path, selected); }));

  const std::string target = (root / "FooBar" / "x").string();
  view->GetDirectoryView()->SelectPath(target);
  ASSERT_TRUE(Settle([&] { return view->GetListView()->GetCurrentPath() == target; }));
  ASSERT_TRUE(Idle());
  EXPECT_EQ(view->GetDirectoryView()->GetSelectedPath(), target);
  EXPECT_EQ(ListedNames(), (std::vector<std::string>{"clip.mov", "other.mov"}));
  ASSERT_FALSE(selections.empty());
  EXPECT_EQ(selections.back(), std::make_pair(target, true));
  // The first row of a fresh listing is selected.
  ASSERT_EQ(view->GetListView()->GetSelectedFiles().size(), 1u);

  // A walk to a folder that does not exist ends at the deepest one there is.
  const std::string gone = (root / "Foo" / "missing" / "deeper").string();
  view->GetDirectoryView()->SelectPath(gone);
  ASSERT_TRUE(Settle([&] { return view->GetDirectoryView()->GetSelectedPath() == (root / "Foo").string(); }));
  // Moving off a folder announces it deselected before the new one.
  ASSERT_GE(selections.size(), 3u);
  EXPECT_EQ(selections[selections.size() - 2], std::make_pair(target, false));
}

TEST_F(MediaBrowserViewTest, TreeRowsShowTheirNamesSortedWithLettersFolded) {
  for (const char* name : {"beta", "Alpha", "Gamma"}) fs::create_directories(root / name / "inner");
  Open();
  auto tree = view->GetDirectoryView();
  const std::uint32_t column = tree->GetHeaderRow()->GetColumnAt(0);
  ASSERT_EQ(tree->GetHeaderRow()->GetCountOfColumns(), 1u);
  ASSERT_FALSE(tree->GetRows().empty());
  for (const auto& volume : tree->GetRows()) {
    EXPECT_FALSE(volume->GetCellText(column).empty());
    EXPECT_FALSE(volume->IsOpened());
    EXPECT_TRUE(volume->HasChildRows());  // its triangle, before it is listed
  }
  tree->SelectPath((root / "beta").string());
  ASSERT_TRUE(Settle([&] { return tree->GetSelectedPath() == (root / "beta").string(); }));
  std::vector<std::u16string> names;
  for (const auto& row : tree->FindRow(root.string())->GetChildRows())
    names.push_back(row->GetCellText(column));
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Alpha", u"beta", u"Gamma"}));
}

TEST_F(MediaBrowserViewTest, AFolderAskedForAsTheViewOpensIsSelectedOnceTheVolumesAreListed) {
  Touch(root / "card" / "clip.mov");
  view = new MediaBrowserView;
  view->UI_SetLocalRectF({0, 0, 600, 400});
  const std::string target = (root / "card").string();
  view->SetDirectory(target);
  ASSERT_TRUE(Idle());
  EXPECT_EQ(view->GetDirectoryView()->GetSelectedPath(), target);
  EXPECT_EQ(ListedNames(), std::vector<std::string>{"clip.mov"});
}

TEST_F(MediaBrowserViewTest, ImportableFilterOfAPlainFolder) {
  for (const char* name : {"a.mov", "b.KvProj", "noext", "d.txt", "e.MOV"}) Touch(root / name);
  fs::create_directories(root / "sub");
  Open();
  view->SetImportableExtensions({u"*", u"MOV"});
  view->GetListView()->ShowPath(root.string(), true, true);
  ASSERT_TRUE(Idle());
  EXPECT_EQ(ListedNames(), (std::vector<std::string>{"a.mov", "b.KvProj", "e.MOV", "sub"}));

  // No extensions: everything of the folder is listed.
  view->SetImportableExtensions({});
  view->GetListView()->ShowPath(root.string(), true, true);
  ASSERT_TRUE(Idle());
  EXPECT_EQ(ListedNames().size(), 6u);
  // An inactive selection message forgets the folder shown.
  view->GetListView()->ShowPath(root.string(), false, false);
  EXPECT_TRUE(view->GetListView()->GetRows().empty());
}

TEST_F(MediaBrowserViewTest, DoubleClicksAreRouted) {
  Touch(root / "inner" / "take.mov");
  Touch(root / "clip.mov");
  Open();
  std::vector<std::string> calls;
  for (const char* who : {"first", "second"}) {
    view->AddItemDoubleClickedCallback(std::make_shared<std::function<void(std::string)>>(
        [&calls, who](std::string path) { calls.push_back(std::string(who) + " " + path); }));
  }
  view->GetDirectoryView()->SelectPath(root.string());
  ASSERT_TRUE(Settle([&] { return ListedNames().size() == 2; }));
  auto list = view->GetListView();
  auto rowNamed = [&](const std::string& name) {
    for (const auto& row : list->GetRows()) {
      if (fs::path(MediaBrowser::MediaBrowserListView::RowPathOf(*row)).filename() == name) return row;
    }
    return yului::controls::UI_MultiColumnTreeRowP();
  };

  list->RowDoubleClicked(*rowNamed("clip.mov"), {5, 5});
  pump.Drain();
  const std::string clip = (root / "clip.mov").string();
  EXPECT_EQ(calls, (std::vector<std::string>{"first " + clip, "second " + clip}));

  // A folder goes to the tree, and the list then shows it.
  list->RowDoubleClicked(*rowNamed("inner"), {5, 5});
  const std::string inner = (root / "inner").string();
  ASSERT_TRUE(Settle([&] { return list->GetCurrentPath() == inner && !list->IsWaiting(); }));
  EXPECT_EQ(view->GetDirectoryView()->GetSelectedPath(), inner);
  EXPECT_EQ(calls.size(), 2u);
}

TEST_F(MediaBrowserViewTest, ThumbnailsAreKeptPerRowReplacedAndFreedWithTheirRows) {
  Touch(root / "a.mov");
  Touch(root / "b.mov");
  const std::int64_t baseline = QBF::LivePictureCount();
  Open();
  auto list = view->GetListView();
  list->ShowPath(root.string(), true, true);
  ASSERT_TRUE(Idle());
  ASSERT_EQ(ListedNames(), (std::vector<std::string>{"a.mov", "b.mov"}));
  // The folder's provider sends each file's icon.
  ASSERT_TRUE(Settle([&] {
    for (const auto& row : list->GetRows())
      if (MediaBrowser::MediaBrowserListView::GetThumbnail(*row) == nullptr) return false;
    return true;
  }));
  EXPECT_EQ(QBF::LivePictureCount(), baseline + 2);
  auto first = list->GetRows().front();
  const std::string key = MediaBrowser::MediaBrowserListView::RowKeyOf(*first);
  const QBF::Picture* other = MediaBrowser::MediaBrowserListView::GetThumbnail(*list->GetRows().back());

  // A second reply for a row replaces its picture, and the first is freed;
  // one for another folder, or one without a picture, changes nothing.
  QBF::Picture* second = QBF::NewPicture(8, 8);
  KWB::StationUtils::PostMessageToUIThread(list->GetStation(),
                                           QBF::GetThumbnailMessage(second, root.string(), key, 0), false);
  KWB::StationUtils::PostMessageToUIThread(
      list->GetStation(), QBF::GetThumbnailMessage(QBF::NewPicture(8, 8), (root / "gone").string(), key, 0),
      false);
  KWB::StationUtils::PostMessageToUIThread(
      list->GetStation(), QBF::GetThumbnailMessage(nullptr, root.string(), key, QBF::kResultAborted), false);
  pump.Drain();
  EXPECT_EQ(MediaBrowser::MediaBrowserListView::GetThumbnail(*first), second);
  EXPECT_EQ(QBF::LivePictureCount(), baseline + 2);

  // A refresh of the unchanged folder asks once and keeps the rows with
  // their texts and pictures.
  const std::size_t asked = list->RequestCount();
  std::vector<yului::controls::UI_MultiColumnTreeRowP> rows = list->GetRows();
  list->ShowPath(root.string(), true, true);
  ASSERT_TRUE(Idle());
  EXPECT_EQ(list->RequestCount(), asked + 1);
  EXPECT_EQ(list->GetRows(), rows);
  EXPECT_EQ(MediaBrowser::MediaBrowserListView::GetThumbnail(*first), second);
  EXPECT_EQ(MediaBrowser::MediaBrowserListView::GetThumbnail(*list->GetRows().back()), other);

  // A file gone from the folder takes its row and picture with it.
  rows.clear();
  first.reset();
  fs::remove(root / "b.mov");
  list->ShowPath(root.string(), true, true);
  ASSERT_TRUE(Idle());
  EXPECT_EQ(ListedNames(), std::vector<std::string>{"a.mov"});
  EXPECT_EQ(QBF::LivePictureCount(), baseline + 1);

  // Nothing is left once the view has gone.
  list.reset();
  view.reset();
  pump.Drain();
  EXPECT_EQ(QBF::LivePictureCount(), baseline);
}

// The list's columns as "caption:width", in display order.
std::vector<std::string> Columns(const MediaBrowser::MediaBrowserListView& list) {
  std::vector<std::string> columns;
  const auto* header = list.GetHeaderRow();
  for (std::size_t i = 0; i < header->GetCountOfColumns(); ++i) {
    const std::uint32_t id = header->GetColumnAt(i);
    columns.push_back(yulcore::ToUTF8(header->GetColumnCaption(id)) + ":" +
                      std::to_string(static_cast<int>(header->GetColumnWidth(id))));
  }
  return columns;
}

TEST_F(MediaBrowserViewTest, ColumnLayoutsComeBackFromTheWorkspaceFile) {
  Touch(root / "clip.mov");
  Open();
  auto list = view->GetListView();
  list->ShowPath(root.string(), true, true);
  ASSERT_TRUE(Idle());
  // A folder's provider gives its default fields, 170 wide, and rows as
  // tall as its thumbnails allow.
  QBF::ProviderWrapper* provider = MediaBrowser::ChooseProvider(nullptr, root.string());
  ASSERT_NE(provider, nullptr);
  EXPECT_EQ(list->GetVisibleColumnFields(), provider->GetDefaultFieldList());
  const std::vector<std::string> defaults = Columns(*list);
  for (const std::string& column : defaults) EXPECT_EQ(column.substr(column.rfind(':')), ":170");
  EXPECT_EQ(list->GetRowHeight(),
            static_cast<float>(std::max(12, provider->GetMaximumThumbnailHeight(32) + 7)));
  ASSERT_GE(defaults.size(), 2u);

  // The user swaps the first two columns and widens one.
  auto* header = list->GetHeaderRow();
  header->MoveColumn(0, 1);
  header->SetColumnWidth(header->GetColumnAt(0), 240);
  const std::vector<std::string> arranged = Columns(*list);
  const std::vector<std::string> fields = list->GetVisibleColumnFields();
  yulcore::proplist::PropList state;
  list->SaveState(&state);
  view->SaveState(&state);

  // Through the workspace file's text: an outside reader finds the keys.
  const std::string file = (root.parent_path() / "browse-state.xml").string();
  std::ofstream(file) << yulcore::proplist::utils::WritePropList(state);
  if (kelvra::testkit::HaveTool("xmlstarlet")) {
    const std::string found = kelvra::testkit::RunTool(
        "xmlstarlet sel -t -v \"count(//prop.pair[key='MBLV_ColumnProps'])\" -o ' ' "
        "-v \"count(//prop.pair[key='MBLV_ColumnInfo_000'])>0\" -o ' ' "
        "-v \"count(//prop.pair[key='MBV_SplitterPercentage'])\" " +
        kelvra::testkit::Quote(file));
    EXPECT_EQ(found, "1 true 1") << yulcore::proplist::utils::WritePropList(state);
  }
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  yulcore::proplist::PropList read;
  ASSERT_TRUE(yulcore::proplist::utils::ReadPropList(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), read));

  // A fresh panel's list takes the layout back.
  view = new MediaBrowserView;
  view->UI_SetLocalRectF({0, 0, 600, 400});
  ASSERT_TRUE(Idle());
  list = view->GetListView();
  list->ShowPath(root.string(), true, true);
  ASSERT_TRUE(Idle());
  EXPECT_EQ(Columns(*list), defaults);
  list->RestoreState(&read);
  ASSERT_TRUE(Idle());
  EXPECT_EQ(Columns(*list), arranged);
  EXPECT_EQ(list->GetVisibleColumnFields(), fields);
  EXPECT_EQ(ListedNames(), std::vector<std::string>{"clip.mov"});

  // Hostile widths read as 170; a field the provider does not offer shows
  // by its position.
  std::vector<MediaBrowser::ProviderColumnState> hostile{
      {provider->GetIdentification(), "", {{fields[0], u"", 170, true}, {"NoSuchField", u"", 300, true}}}};
  list->ApplyColumnState(hostile);
  for (double width : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 3.0,
                       -50.0, 5000.0}) {
    yulcore::proplist::PropList bad = read;
    list->SaveState(&bad);
    auto info = bad.GetList("MBLV_ColumnProps")
                    ->GetList("MBLV_ProviderInfoList")
                    ->GetList("MBLV_ProviderInfo_" + provider->GetIdentification());
    ASSERT_TRUE(info);
    info->GetList("MBLV_ColumnList")
        ->GetList("MBLV_ColumnInfo_000")
        ->SetFloat("MBLV_ColumnInfo_Width", width);
    list->RestoreState(&bad);
    EXPECT_EQ(Columns(*list).at(0).substr(Columns(*list).at(0).rfind(':')), ":170") << width;
  }
  list->ApplyColumnState(hostile);
  EXPECT_EQ(Columns(*list).at(1), "Column #2:300");
  // Left out of the saved state: it has no label to be saved under.
  yulcore::proplist::PropList again;
  list->SaveState(&again);
  EXPECT_EQ(yulcore::proplist::utils::WritePropList(again).find("NoSuchField"), std::string::npos);
}

TEST_F(MediaBrowserViewTest, SplitterStateRoundTripsAndRejectsHostileValues) {
  Open();
  yulcore::proplist::PropList state;
  view->LoadState(&state);  // nothing saved: stays put
  EXPECT_DOUBLE_EQ(view->GetSplitter()->GetSplitValue(), 0.5);

  view->GetSplitter()->SetSplitValue(0.25);
  view->SaveState(&state);
  ASSERT_TRUE(state.GetList("MBV_Props"));
  view->GetSplitter()->SetSplitValue(0.5);
  view->LoadState(&state);
  EXPECT_NEAR(view->GetSplitter()->GetSplitValue(), 0.25, 1e-6);

  for (double hostile : {std::numeric_limits<double>::quiet_NaN(), 0.01, 0.99, 7.0, -1.0}) {
    state.GetList("MBV_Props")->SetFloat("MBV_SplitterPercentage", hostile);
    view->LoadState(&state);
    EXPECT_NEAR(view->GetSplitter()->GetSplitValue(), 0.25, 1e-6) << hostile;
  }
}

}  // namespace
