// The Media Browser's folder tree, content list and splitter view over real
// folders: walks to a folder, the list following the tree, the importable
// filter, double-clicks routed between the views, and the splitter state.
#include <gtest/gtest.h>

#include <QMimeData>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <set>

#include "KWBFoundation/SharedThreadedWorkQueue.h"
#include "Source/UI/MediaBrowser/MediaBrowserView.h"
#include "Tapewell/DirectoryChangeMonitor.h"
#include "base/UiQueue.h"
#include "browsefeed/Messages.h"
#include "browsefeed/Picture.h"
#include "browsefeed/ProviderHost.h"
#include "browsefeed/ProviderRequest.h"
#include "browsefeed/ProviderWrapper.h"
#include "shell/Volumes.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulcore/Utf16.h"
#include "yulcore/proplist/PropListUtils.h"
#include "yului/datatransfer/OS_SendData.h"
#include "yului/drawbot/Font.h"
#include "yului/testing/UiPump.h"
#include "yului/testing/UiTestApplication.h"
#include "yului/ui/PopupMenu.h"
#include "yului/ui/Theme.h"
#include "yului/ui/UI_Window.h"

namespace {

namespace fs = std::filesystem;
using MediaBrowser::MediaBrowserView;

void Touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

// An empty P2 card: its five clip folders and the camera's last-clip note.
void MakeP2Card(const fs::path& card) {
  for (const char* folder : {"AUDIO", "CLIP", "ICON", "PROXY", "VIDEO"})
    fs::create_directories(card / "CONTENTS" / folder);
  Touch(card / "LASTCLIP.TXT");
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
  // Letter case counts: "Scene" and "scene" are two folders.
  Touch(root / "Scene" / "upper.mov");
  Touch(root / "scene" / "lower.mov");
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
  ASSERT_TRUE(Idle());
  EXPECT_EQ(view->GetDirectoryView()->RequestCount((root / "Foo").string()), 1u)
      << "the folder where the walk ends is asked once";
  // Moving off a folder announces it deselected before the new one.
  ASSERT_GE(selections.size(), 3u);
  EXPECT_EQ(selections[selections.size() - 2], std::make_pair(target, false));

  for (const char* name : {"scene", "Scene"}) {
    const std::string folder = (root / name).string();
    view->GetDirectoryView()->SelectPath(folder);
    ASSERT_TRUE(Settle([&] { return view->GetListView()->GetCurrentPath() == folder; })) << name;
    ASSERT_TRUE(Idle());
    EXPECT_EQ(view->GetDirectoryView()->GetSelectedPath(), folder);
    EXPECT_EQ(ListedNames(), std::vector<std::string>{name[0] == 's' ? "lower.mov" : "upper.mov"});
  }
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
    EXPECT_TRUE(volume->IsDisclosable());  // its triangle, before it is listed
  }
  tree->SelectPath((root / "beta").string());
  ASSERT_TRUE(Settle([&] { return tree->GetSelectedPath() == (root / "beta").string(); }));
  std::vector<std::u16string> names;
  for (const auto& row : tree->FindRow(root.string())->GetChildRows())
    names.push_back(row->GetCellText(column));
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Alpha", u"beta", u"Gamma"}));
}

// A name wider than the tree widens its one column to the name's width
// + 2 + 20 a level (a volume is at level 1) + 11, so it can be scrolled to;
// once the row is closed away the column narrows again.
TEST_F(MediaBrowserViewTest, TheColumnFollowsTheWidestNameShown) {
  // Longer than any name the folders above it hold, so that it is the widest row shown.
  const std::string name = std::string("Day 1 Harbour wide shots from the second unit on the north pier ") +
                           "at dawn, the crane takes and the long lens pick-ups, all of them on card B " +
                           "of camera two";
  const fs::path deep = root / "Cards" / name;
  fs::create_directories(deep / "inner");
  Open();
  auto tree = view->GetDirectoryView();
  tree->SelectPath(deep.string());
  ASSERT_TRUE(Settle([&] { return tree->GetSelectedPath() == deep.string(); }));
  ASSERT_TRUE(Idle());
  const yului::drawbot::Font font(yului::ui::GetFontName(0), 11, yului::drawbot::Font::kPlain);
  auto* row = tree->FindRow(deep.string());
  ASSERT_NE(row, nullptr);
  const float level = static_cast<float>(row->GetLevel() + 1);
  const float wide = font.MeasureText(yulcore::ToUTF16(name)) + 2 + 20 * level + 11;
  auto* header = tree->GetHeaderRow();
  EXPECT_FLOAT_EQ(header->GetColumnWidth(header->GetColumnAt(0)), wide);
  EXPECT_GT(wide, tree->UI_GetLocalRectF(false).width) << "wider than the tree";
  tree->FindRow((root / "Cards").string())->SetOpened(false);
  ASSERT_TRUE(Idle());
  EXPECT_LT(header->GetColumnWidth(header->GetColumnAt(0)), wide);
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
  // A card's rows are never filtered: its shot's path is an MXF file,
  // which the set does not hold.
  MakeP2Card(root / "CARD");
  Touch(root / "CARD" / "CONTENTS" / "CLIP" / "0001AB.XML");
  Touch(root / "CARD" / "CONTENTS" / "VIDEO" / "0001AB.MXF");
  view->SetImportableExtensions({u"*", u"MOV"});
  view->GetListView()->ShowPath((root / "CARD").string(), true, true);
  ASSERT_TRUE(Idle());
  EXPECT_EQ(ListedNames(), std::vector<std::string>{"0001AB.MXF"});
  view->SetImportableExtensions({});
  view->GetListView()->ShowPath(root.string(), true, true);
  ASSERT_TRUE(Idle());
  // An inactive selection message forgets the folder shown.
  view->GetListView()->ShowPath(root.string(), false, false);
  EXPECT_TRUE(view->GetListView()->GetRows().empty());
}

// "Hide Media in Project": while the box is checked, an item whose path is
// exactly a media file of the project is not listed. A path that differs
// in case or goes on past it names another file here; folders, and cards
// shown as folders, are never media of the project.
TEST_F(MediaBrowserViewTest, TheProjectFilterHidesExactlyTheProjectsMediaFiles) {
  const struct {
    const char* listed;
    const char* inProject;  // the project's file beside it, if any
    bool hidden;
  } cases[] = {
      {"a.mov", "a.mov", true},    {"b.mov", "B.MOV", false},  {"c.mov", "c.mov.bak", false},
      {"d.mov", "d.mo", false},    {"f.mov", "f.mov/", false}, {"g.mov", nullptr, false},
      {"Scene2", "Scene2", false}, {"CARD", "CARD", false},
  };
  std::vector<yulcore::filesupport::File> project;
  std::set<std::string> all, shown;
  for (const auto& c : cases) {
    const std::string name = c.listed;
    if (name == "CARD")
      MakeP2Card(root / name);
    else if (name == "Scene2")
      fs::create_directories(root / name);
    else
      Touch(root / name);
    if (c.inProject) project.emplace_back(yulcore::ToUTF16((root / c.inProject).string()));
    all.insert(name);
    if (!c.hidden) shown.insert(name);
  }
  Open();
  auto list = view->GetListView();
  list->CreateImportControls(true);
  auto listed = [&] {
    const std::vector<std::string> names = ListedNames();
    return std::set<std::string>(names.begin(), names.end());
  };
  auto relist = [&] {
    list->ShowPath(root.string(), true, true);
    return Idle();
  };
  view->SetImportableExtensions({});
  view->SetProjectMediaFiles(project);
  ASSERT_TRUE(relist());
  EXPECT_EQ(listed(), all) << "unchecked, nothing is hidden";
  auto rowOf = [&](const std::string& name) {
    for (const auto& row : list->GetRows())
      if (fs::path(MediaBrowser::MediaBrowserListView::RowPathOf(*row)).filename() == name) return row;
    return yului::controls::UI_MultiColumnTreeRowP();
  };
  const auto kept = rowOf("b.mov");

  list->GetProjectFilterBox()->SetValue(1);
  ASSERT_TRUE(relist());
  EXPECT_EQ(listed(), shown);
  EXPECT_EQ(rowOf("b.mov"), kept) << "the rows still listed are kept";
  // Checked, a change of the project's files lists the folder again at once.
  view->SetProjectMediaFiles({});
  ASSERT_TRUE(Idle());
  EXPECT_EQ(listed(), all) << "an empty project hides nothing";
  view->SetProjectMediaFiles(project);
  ASSERT_TRUE(Idle());
  EXPECT_EQ(listed(), shown);

  list->GetProjectFilterBox()->SetValue(0);
  ASSERT_TRUE(relist());
  EXPECT_EQ(listed(), all);
}

// The import button and the project filter box sit under the "View as:"
// bar, the header below them; the button is enabled only while a row is
// selected. Without them asked for, the header stays under the bar.
TEST_F(MediaBrowserViewTest, ImportControlsSitAboveTheHeaderAndTheButtonFollowsTheSelection) {
  Touch(root / "a.mov");
  Touch(root / "b.mov");
  Open();
  auto list = view->GetListView();
  list->CreateImportControls(false);
  EXPECT_EQ(list->GetImportButton(), nullptr);
  EXPECT_EQ(list->GetProjectFilterBox(), nullptr);
  EXPECT_EQ(list->GetHeaderRow()->UI_GetLocalRectF(true).y, 32);

  list->CreateImportControls(true);
  yului::controls::UI_PictureButton* button = list->GetImportButton();
  yului::controls::UI_Checkbox* box = list->GetProjectFilterBox();
  ASSERT_NE(button, nullptr);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(button->UI_GetLocalRectF(true), (yului::ui::RectF{10, 29, 27, 20}));
  const yului::ui::RectF boxRect = box->UI_GetLocalRectF(true);
  EXPECT_EQ(boxRect.x, 43);
  EXPECT_EQ(boxRect.y, 32);
  EXPECT_EQ(boxRect.height, 14);
  EXPECT_GT(boxRect.width, 12 + box->GetFont()->MeasureText(u"Hide Media in Project")) << "the whole label";
  EXPECT_EQ(box->GetText(), u"Hide Media in Project");
  EXPECT_EQ(box->GetValue(), 0);
  EXPECT_EQ(box->GetID(), "CheckBox");
  EXPECT_EQ(list->GetHeaderRow()->UI_GetLocalRectF(true).y, 52);
  EXPECT_TRUE(button->UI_IsDisabled()) << "nothing listed, nothing selected";

  list->ShowPath(root.string(), true, true);
  ASSERT_TRUE(Idle());
  ASSERT_EQ(list->GetSelectedFiles().size(), 1u) << "the first row";
  EXPECT_FALSE(button->UI_IsDisabled());
  list->DeselectAll();
  EXPECT_TRUE(button->UI_IsDisabled());
  list->SelectRow(list->GetRows().back().get());
  EXPECT_FALSE(button->UI_IsDisabled());
  // The folder gone from the list takes the selection with it.
  list->ShowPath(root.string(), false, false);
  EXPECT_TRUE(button->UI_IsDisabled());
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

// A folder's content as its provider answers: "key" lies in the folder,
// "key=path" names its own path.
QBF::ProviderContent Content(const fs::path& folder, const std::vector<std::string>& items) {
  QBF::ProviderContent content;
  for (const std::string& item : items) {
    const std::size_t at = item.find('=');
    const std::string key = item.substr(0, at);
    QBF::ContentRow& row = content[key];
    row[QBF::kNameField] = key;
    row[QBF::kPathField] = at == std::string::npos ? (folder / key).string() : item.substr(at + 1);
  }
  return content;
}

TEST_F(MediaBrowserViewTest, ARefreshKeepsTheRowsOfItemsStillListedUnderTheirPathAndOnlyThose) {
  struct Case {
    const char* what;
    std::vector<std::string> before, after;
    // The items of `after` whose rows are the rows they had before.
    std::set<std::string> kept;
  };
  const std::string moved = (root / "elsewhere" / "c.mov").string();
  const std::vector<Case> cases = {
      {"unchanged", {"a.mov", "b.mov", "c.mov"}, {"a.mov", "b.mov", "c.mov"}, {"a.mov", "b.mov", "c.mov"}},
      {"added before, between and after",
       {"b.mov", "d.mov"},
       {"a.mov", "b.mov", "c.mov", "d.mov", "e.mov"},
       {"b.mov", "d.mov"}},
      {"removed first, middle and last, two at a time",
       {"a.mov", "b.mov", "c.mov", "d.mov", "e.mov", "f.mov", "g.mov", "h.mov"},
       {"c.mov", "f.mov"},
       {"c.mov", "f.mov"}},
      {"one item under another path",
       {"a.mov", "c.mov", "d.mov"},
       {"a.mov", "c.mov=" + moved, "d.mov"},
       {"a.mov", "d.mov"}},
      {"the same count, other items", {"a.mov", "b.mov"}, {"b.mov", "c.mov"}, {"b.mov"}},
      {"everything gone", {"a.mov", "b.mov"}, {}, {}},
  };
  Open();
  auto list = view->GetListView();
  using MediaBrowser::MediaBrowserListView;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    list->ShowPath((root / "other").string(), true, false);
    auto answer = [&](const std::vector<std::string>& items) {
      list->ShowPath(root.string(), true, true);
      list->HandleMessage(list->GetStation(),
                          QBF::GetContentMessage(Content(root, items), root.string(), {QBF::kNameField}, 0));
    };
    answer(c.before);
    std::map<std::string, const yului::controls::UI_MultiColumnTreeRow*> before;
    for (const auto& row : list->GetRows()) before[MediaBrowserListView::RowKeyOf(*row)] = row.get();
    ASSERT_EQ(before.size(), c.before.size());
    answer(c.after);
    const QBF::ProviderContent after = Content(root, c.after);
    std::vector<std::string> keys, expected;
    for (const auto& row : list->GetRows()) {
      const std::string key = MediaBrowserListView::RowKeyOf(*row);
      keys.push_back(key);
      EXPECT_EQ(before.count(key) != 0 && before[key] == row.get(), c.kept.count(key) != 0) << key;
      EXPECT_EQ(MediaBrowserListView::RowPathOf(*row), *after.at(key).at(QBF::kPathField).Text()) << key;
    }
    for (const auto& [key, row] : after) expected.push_back(key);
    EXPECT_EQ(keys, expected) << "every item listed once, in name order";
    // A picture sent for a row still reaches it after the rows changed.
    if (!keys.empty()) {
      QBF::Picture* picture = QBF::NewPicture(8, 8);
      list->HandleMessage(list->GetStation(),
                          QBF::GetThumbnailMessage(picture, root.string(), keys.back(), 0));
      EXPECT_EQ(MediaBrowserListView::GetThumbnail(*list->GetRows().back()), picture);
    }
    ASSERT_TRUE(Idle());
  }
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

// Each provider has its own default columns and row height (thumbnails of
// 16 pixels give rows of 23, of 32 rows of 39), and a layout the user
// arranged for one provider comes back as it was left after another showed
// the folder in between.
TEST_F(MediaBrowserViewTest, EachProviderKeepsItsOwnColumnsAndRowHeight) {
  const fs::path card = root / "P2CARD";
  MakeP2Card(card);
  Open();
  auto list = view->GetListView();
  list->ShowPath(card.string(), true, true);
  ASSERT_TRUE(Idle());
  QBF::ProviderWrapper* p2 = MediaBrowser::ChooseProvider(nullptr, card.string());
  QBF::ProviderWrapper* folder = MediaBrowser::ChooseProvider(nullptr, root.string());
  ASSERT_TRUE(p2 && folder);
  ASSERT_EQ(list->GetProviderID(), p2->GetIdentification());
  EXPECT_EQ(list->GetVisibleColumnFields(), p2->GetDefaultFieldList());
  EXPECT_EQ(list->GetRowHeight(), 39.f);

  list->SelectProvider(folder->GetIdentification());
  ASSERT_TRUE(Idle());
  ASSERT_EQ(list->GetProviderID(), folder->GetIdentification());
  EXPECT_EQ(list->GetVisibleColumnFields(), folder->GetDefaultFieldList());
  EXPECT_EQ(list->GetRowHeight(), 23.f);
  const std::vector<std::string> defaults = Columns(*list);
  auto* header = list->GetHeaderRow();
  header->MoveColumn(0, 1);
  header->SetColumnWidth(header->GetColumnAt(0), 240);
  const std::vector<std::string> arranged = Columns(*list);
  ASSERT_NE(arranged, defaults);

  list->SelectProvider(p2->GetIdentification());
  ASSERT_TRUE(Idle());
  EXPECT_EQ(list->GetVisibleColumnFields(), p2->GetDefaultFieldList()) << "the card's own columns";
  EXPECT_EQ(list->GetRowHeight(), 39.f);
  list->SelectProvider(folder->GetIdentification());
  ASSERT_TRUE(Idle());
  EXPECT_EQ(Columns(*list), arranged) << "the folder's columns as they were left";
  EXPECT_EQ(list->GetRowHeight(), 23.f);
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

// The "View as:" popup over a P2 card three folders down: its entries by
// display name, the ones that cannot show the card disabled, and a choice
// recorded for the folder, listed again by both views.
TEST_F(MediaBrowserViewTest, ViewAsPopupChoosesTheProviderOfTheFolder) {
  const fs::path card = root / "Day1" / "Cam A" / "P2CARD";
  MakeP2Card(card);
  Open();
  auto list = view->GetListView();
  auto tree = view->GetDirectoryView();
  yului::controls::UI_Popup* popup = list->GetProviderPopup();
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->UI_IsDisabled()) << "no folder shown";

  tree->SelectPath(card.string());
  ASSERT_TRUE(Settle([&] { return list->GetCurrentPath() == card.string(); }));
  ASSERT_TRUE(Idle());
  EXPECT_EQ(tree->GetSelectedPath(), card.string());
  EXPECT_FALSE(popup->UI_IsDisabled());
  // What the popup's menu offers, as "entry:on|off", the chosen one marked.
  std::vector<std::string> offered;
  std::uint32_t answer = 0;
  yului::ui::SetPopupMenuAnswerer([&](const yului::utility::OS_Menu& menu, yului::ui::UI_Node*) {
    offered.clear();
    for (const auto& item : menu.GetItems())
      offered.push_back(yulcore::ToUTF8(item.text) + (item.enabled ? ":on" : ":off") +
                        (item.checked ? "*" : ""));
    return answer;
  });
  auto choose = [&](std::uint32_t entry) {
    answer = entry;
    popup->UI_DoKeyboardEvent(popup, yului::ui::KeyboardEvent(yului::ui::KeyboardEvent::kKeyDown,
                                                              yului::ui::keycode::kSpace, u' ', {}));
    return Idle();
  };
  ASSERT_TRUE(choose(0));
  EXPECT_EQ(offered, (std::vector<std::string>{"AVCHD:off", "File Directory:on", "Kelvra Project:off",
                                               "Panasonic P2:on*", "Sony HDV:off", "XDCAM-EX:off"}));
  const std::string p2 = list->GetProviderID();
  EXPECT_TRUE(list->GetRows().empty()) << "a card without shots";

  // File Directory for the card: the choice is kept, the list shows the
  // card's files and the tree lists its folders; the card stays selected.
  // (Counted for the card alone: the tree also follows the folders above,
  // where other tests make theirs.)
  const std::size_t treeAsked = tree->RequestCount(card.string());
  ASSERT_TRUE(choose(2));
  EXPECT_NE(list->GetProviderID(), p2);
  EXPECT_EQ(ListedNames(), (std::vector<std::string>{"CONTENTS", "LASTCLIP.TXT"}));
  EXPECT_EQ(tree->RequestCount(card.string()), treeAsked + 1);
  EXPECT_NE(tree->FindRow((card / "CONTENTS").string()), nullptr);
  EXPECT_EQ(tree->GetSelectedPath(), card.string());
  ASSERT_TRUE(choose(0));
  EXPECT_EQ(offered.at(1), "File Directory:on*");

  // The best provider again: the folder's entry goes.
  ASSERT_TRUE(choose(4));
  EXPECT_EQ(list->GetProviderID(), p2);
  EXPECT_TRUE(list->GetRows().empty());
  // The current one chosen again, or one that cannot show the card (a
  // disabled entry no menu lets through), asks nothing.
  const std::size_t asked = list->RequestCount();
  ASSERT_TRUE(choose(4));
  list->SelectProvider("com.vostrel.nosuchprovider");
  EXPECT_EQ(list->RequestCount(), asked);
  yului::ui::SetPopupMenuAnswerer(nullptr);

  // Whatever the list's width, the popup is 80 to 200 wide.
  for (float width : {60.f, 150.f, 260.f, 2000.f}) {
    list->UI_SetLocalRectF({0, 0, width, 300});
    const float w = popup->UI_GetLocalRectF(false).width;
    EXPECT_TRUE(w >= 80 && w <= 200) << width << ": " << w;
  }
}

// "Reading..." shows once a folder has listed nothing 1.5 seconds after it
// was asked for, and goes after 300 seconds or with the listing.
TEST_F(MediaBrowserViewTest, ReadingShowsWhileAFolderIsSlowToList) {
  Touch(root / "slow" / "a.mov");
  Touch(root / "quick" / "b.mov");
  Open();
  auto list = view->GetListView();
  auto queue = KWB::SharedThreadedWorkQueue::Instance().RetrieveOrCreate(QBF::kRequestQueuePriority);
  queue->Pause();
  list->ShowPath((root / "slow").string(), true, false);
  pump.Advance(1400);
  EXPECT_FALSE(list->GetReadingText()->UI_IsShown());
  pump.Advance(200);
  EXPECT_TRUE(list->GetReadingText()->UI_IsShown());
  pump.Advance(299000);
  EXPECT_TRUE(list->GetReadingText()->UI_IsShown());
  pump.Advance(1000);
  EXPECT_FALSE(list->GetReadingText()->UI_IsShown()) << "300 seconds at most";

  // Asked again: shown until the listing comes; a folder listed within
  // 1.5 seconds never shows it.
  list->ShowPath((root / "slow").string(), true, true);
  pump.Advance(1600);
  EXPECT_TRUE(list->GetReadingText()->UI_IsShown());
  queue->Resume();
  ASSERT_TRUE(Idle());
  EXPECT_FALSE(list->GetReadingText()->UI_IsShown()) << "the listing ends it";
  list->ShowPath((root / "quick").string(), true, false);
  ASSERT_TRUE(Idle());
  pump.Advance(2000);
  EXPECT_FALSE(list->GetReadingText()->UI_IsShown());
  EXPECT_EQ(ListedNames(), std::vector<std::string>{"b.mov"});
}

// Dragging selected rows out of the list: their files and folders as a
// file-URL list, percent-encoded, the first row's picture under the pointer.
TEST_F(MediaBrowserViewTest, ADragHoldsTheSelectedPathsAsFileUrls) {
  Touch(root / "a b.mov");
  Touch(root / "caf\xc3\xa9#1.mov");
  fs::create_directories(root / "Scene 2");
  Open();
  auto list = view->GetListView();
  list->ShowPath(root.string(), true, true);
  ASSERT_TRUE(Idle());
  ASSERT_EQ(list->GetRows().size(), 3u);
  ASSERT_TRUE(Settle([&] { return MediaBrowser::MediaBrowserListView::GetThumbnail(*list->GetRows()[0]); }));
  std::vector<std::string> drags;
  QImage picture;
  QPoint hotSpot;
  yului::datatransfer::OS_SendData::SetDragFunction(
      [&](const QMimeData& data, const QImage& image, QPoint at) {
        drags.push_back(data.data(yului::datatransfer::kFilesType).toStdString());
        picture = image;
        hotSpot = at;
        return static_cast<int>(yului::datatransfer::OS_SendData::kCopy);
      });
  for (const auto& row : list->GetRows()) list->SelectRow(row.get(), true);
  EXPECT_TRUE(list->BeginDragOfSelection());
  list->DeselectAll();
  EXPECT_TRUE(list->BeginDragOfSelection()) << "nothing selected: no drag";
  yului::datatransfer::OS_SendData::SetDragFunction(nullptr);
  const std::string url = "file://" + root.string();
  ASSERT_EQ(drags.size(), 1u);
  EXPECT_EQ(drags[0], url + "/a%20b.mov\r\n" + url + "/caf%C3%A9%231.mov\r\n" + url + "/Scene%202\r\n");
  EXPECT_FALSE(picture.isNull()) << "the first row's thumbnail";
  EXPECT_EQ(hotSpot, QPoint(10, 10));
}

// The tree and the list follow the disk: what is made in a shown folder
// appears, a folder removed leaves with its rows (its selection announced
// gone first), and a folder closed and opened again asks nothing.
TEST_F(MediaBrowserViewTest, TheViewsFollowChangesOnDisk) {
  using YW::DirectoryChangeMonitor;
  Touch(root / "Day1" / "Cam A" / "a.mov");
  fs::create_directories(root / "Day1" / "Empty");
  Touch(root / "Day1" / "notes.txt");
  fs::create_directories(root / "Day2" / "Sub");
  const std::size_t watchedBefore = DirectoryChangeMonitor::GetMonitoredDirectoryCount();
  Open();
  auto tree = view->GetDirectoryView();
  auto list = view->GetListView();
  std::vector<std::pair<std::string, bool>> selections;
  view->AddDirectorySelectedCallback(std::make_shared<std::function<void(std::string, bool)>>(
      [&](std::string path, bool selected) { selections.emplace_back(path, selected); }));
  const std::string day = (root / "Day1").string(), camA = (root / "Day1" / "Cam A").string();
  tree->SelectPath(camA);
  ASSERT_TRUE(Settle([&] { return list->GetCurrentPath() == camA && !list->IsWaiting(); }));

  // Only folders are rows of the tree; an empty one loses its triangle
  // once listed, and closing and opening a listed row asks nothing.
  auto* dayRow = tree->FindRow(day);
  ASSERT_NE(dayRow, nullptr);
  EXPECT_EQ(dayRow->GetChildRows().size(), 2u) << "Cam A and Empty, not notes.txt";
  auto* empty = tree->FindRow((root / "Day1" / "Empty").string());
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->IsDisclosable());
  empty->SetOpened(true);
  ASSERT_TRUE(Idle());
  EXPECT_FALSE(empty->IsDisclosable());
  auto* day2 = tree->FindRow((root / "Day2").string());
  ASSERT_NE(day2, nullptr);
  day2->SetOpened(true);
  ASSERT_TRUE(Idle());
  ASSERT_EQ(day2->GetChildRows().size(), 1u);
  const std::size_t asked = tree->RequestCount((root / "Day2").string());
  day2->SetOpened(false);
  day2->SetOpened(true);
  ASSERT_TRUE(Idle());
  EXPECT_EQ(tree->RequestCount((root / "Day2").string()), asked);
  EXPECT_EQ(tree->GetSelectedPath(), camA);

  // A file made in the folder shown, a folder made beside it.
  Touch(root / "Day1" / "Cam A" / "b.mov");
  EXPECT_TRUE(Settle([&] { return ListedNames() == std::vector<std::string>{"a.mov", "b.mov"}; }));
  fs::create_directories(root / "Day1" / "Cam B");
  EXPECT_TRUE(Settle([&] { return tree->FindRow((root / "Day1" / "Cam B").string()) != nullptr; }));
  ASSERT_TRUE(Idle());
  EXPECT_EQ(tree->GetSelectedPath(), camA) << "the selection comes back after the folder is listed again";

  // The selected folder removed: announced deselected, then its parent is
  // selected and listed.
  selections.clear();
  fs::remove_all(root / "Day1" / "Cam A");
  ASSERT_TRUE(Settle([&] { return tree->FindRow(camA) == nullptr && list->GetCurrentPath() == day; }));
  ASSERT_TRUE(Idle());
  ASSERT_FALSE(selections.empty());
  EXPECT_EQ(selections.front(), std::make_pair(camA, false));
  EXPECT_EQ(selections.back(), std::make_pair(day, true));
  EXPECT_EQ(tree->GetSelectedPath(), day);

  // The list watches only the folder it shows: the one it left is no
  // longer watched for it.
  fs::create_directories(root / "x1");
  fs::create_directories(root / "x2");
  list->ShowPath((root / "x1").string(), true, false);
  list->ShowPath((root / "x2").string(), true, false);
  ASSERT_TRUE(Idle());
  EXPECT_EQ(DirectoryChangeMonitor::GetMonitorCount(yulcore::ToUTF16((root / "x1").string())), 0u);
  EXPECT_EQ(DirectoryChangeMonitor::GetMonitorCount(yulcore::ToUTF16((root / "x2").string())), 1u);
  // The tree's watch of a folder and the list's are counted apart.
  list->ShowPath(day, true, false);
  ASSERT_TRUE(Idle());
  EXPECT_EQ(DirectoryChangeMonitor::GetMonitorCount(yulcore::ToUTF16(day)), 2u);
  list->ShowPath(day, false, false);
  EXPECT_EQ(DirectoryChangeMonitor::GetMonitorCount(yulcore::ToUTF16(day)), 1u);
  tree.reset();
  list.reset();
  view.reset();
  pump.Drain();
  EXPECT_EQ(DirectoryChangeMonitor::GetMonitoredDirectoryCount(), watchedBefore) << "every watch ended";
}

// Folders made above the selected one (a card copied in beside it, a
// case's folder in a shared temporary one) push the rows below them down:
// the selected folder, scrolled to the foot of the tree when it was chosen,
// is brought back into view. Shown in a window, so that the tree scrolls.
TEST_F(MediaBrowserViewTest, TheSelectedFolderStaysInViewWhenFoldersAppearAboveIt) {
  fs::create_directories(root / "Day1");
  boost::intrusive_ptr<yului::ui::UI_Window> window(new yului::ui::UI_Window);
  window->UI_SetLocalRectF({0, 0, 600, 300});
  view = new MediaBrowserView;
  view->UI_SetLocalRectF({0, 0, 600, 300});
  window->ChildPushBack(view);
  window->ShowWindow();
  ASSERT_TRUE(Idle());
  auto tree = view->GetDirectoryView();
  const std::string day = (root / "Day1").string();
  tree->SelectPath(day);
  ASSERT_TRUE(Settle([&] { return tree->GetSelectedPath() == day; }));
  ASSERT_TRUE(Idle());
  ASSERT_TRUE(tree->IsRowInView(tree->FindRow(day)));
  ASSERT_FALSE(tree->IsRowInView(tree->GetOpenedRows().front().get())) << "the walk scrolled down to it";

  for (const char* name : {"A1", "A2", "A3", "A4"}) fs::create_directories(root / name);
  ASSERT_TRUE(Settle([&] { return tree->FindRow((root / "A4").string()) != nullptr; }));
  ASSERT_TRUE(Idle());
  EXPECT_EQ(tree->GetSelectedPath(), day);
  EXPECT_TRUE(tree->IsRowInView(tree->FindRow(day)));
  view.reset();
  pump.Drain();
}

// Volumes from a test mount table: a card mounted adds its row, and a
// folder asked for before its card was there is selected once it is;
// unmounted, the row goes.
TEST_F(MediaBrowserViewTest, VolumesFollowTheMountTable) {
  const fs::path mnt = root / "mnt";
  for (const char* name : {"disk", "A-CAM", "B-CAM"}) fs::create_directories(mnt / name);
  const std::string table = (mnt / "table").string();
  auto writeTable = [&](const std::string& text) {
    // Written whole and moved into place, as the system rewrites its table.
    std::ofstream(table + ".new") << text;
    fs::rename(table + ".new", table);
  };
  const std::string disk = "/dev/nvme0n1p2 " + (mnt / "disk").string() + " ext4 rw 0 0\n";
  const std::string cardA = "/dev/sdb1 " + (mnt / "A-CAM").string() + " vfat rw 0 0\n";
  const std::string cardB = "/dev/sdc1 " + (mnt / "B-CAM").string() + " vfat rw 0 0\n";
  writeTable(disk + cardA);
  shell::SetVolumeSourceForTesting(table, [](const std::string& device) {
    return device == "/dev/nvme0n1p2" ? shell::DeviceFacts{} : shell::DeviceFacts{"CARD", true, false};
  });
  YW::DirectoryChangeMonitor::SetMountTableForTesting(table);
  Open();
  auto tree = view->GetDirectoryView();
  auto volumes = [&] {
    std::vector<std::string> names;
    for (const auto& row : tree->GetRows())
      names.push_back(fs::path(yulcore::ToUTF8(row->GetCellText(tree->GetHeaderRow()->GetColumnAt(0))))
                          .filename()
                          .string());
    return names;
  };
  EXPECT_EQ(volumes(), (std::vector<std::string>{"A-CAM (CARD)", "disk (Local Disk)"}));
  const std::string clips = (mnt / "B-CAM" / "CLIPS").string();
  view->SetDirectory(clips);
  ASSERT_TRUE(Idle());
  EXPECT_EQ(tree->GetSelectedPath(), "") << "its card is not in yet";

  // The card goes in: its folder is there, and the table names it.
  Touch(mnt / "B-CAM" / "CLIPS" / "c.mov");
  writeTable(disk + cardA + cardB);
  EXPECT_TRUE(Settle([&] { return tree->GetSelectedPath() == clips; }));
  EXPECT_EQ(volumes(), (std::vector<std::string>{"A-CAM (CARD)", "B-CAM (CARD)", "disk (Local Disk)"}));
  ASSERT_TRUE(Settle([&] { return view->GetListView()->GetCurrentPath() == clips; }));
  ASSERT_TRUE(Idle());
  EXPECT_EQ(ListedNames(), std::vector<std::string>{"c.mov"});

  // The cards' label changes: their rows stay, with what is open and
  // selected below them, under the new name.
  const auto* shown = tree->FindRow(clips);
  shell::SetVolumeSourceForTesting(table, [](const std::string& device) {
    return device == "/dev/nvme0n1p2" ? shell::DeviceFacts{} : shell::DeviceFacts{"SHOOT", true, false};
  });
  writeTable(disk + cardA + cardB);
  EXPECT_TRUE(Settle([&] { return volumes().front() == "A-CAM (SHOOT)"; }));
  ASSERT_TRUE(Idle());
  EXPECT_EQ(volumes(), (std::vector<std::string>{"A-CAM (SHOOT)", "B-CAM (SHOOT)", "disk (Local Disk)"}));
  EXPECT_EQ(tree->FindRow(clips), shown);
  EXPECT_EQ(tree->GetSelectedPath(), clips);

  writeTable(disk + cardA);
  EXPECT_TRUE(Settle([&] { return volumes().size() == 2; }));
  EXPECT_EQ(volumes(), (std::vector<std::string>{"A-CAM (SHOOT)", "disk (Local Disk)"}));
  EXPECT_EQ(tree->FindRow(clips), nullptr);
  EXPECT_EQ(tree->GetSelectedPath(), "");
  ASSERT_TRUE(Idle());
  view.reset();
  YW::DirectoryChangeMonitor::SetMountTableForTesting({});
  shell::SetVolumeSourceForTesting({}, {});
}

}  // namespace
