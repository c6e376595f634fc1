// The Media Browser panel in a workspace: opened into the top row of two, it
// stays inside its frame (the widgets of its lists too), so the row below
// keeps showing, and its view follows the panel as the window is resized.
#include <gtest/gtest.h>

#include <QImage>
#include <QScrollArea>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "Source/UI/MediaBrowser/MediaBrowserTabPanel.h"
#include "Source/UI/tests/PanelTestSupport.h"
#include "base/UiQueue.h"
#include "browsefeed/ProviderHost.h"
#include "mezzanine/crossbar/Crossbar.h"
#include "mezzanine/ui/UISurfaceManager.h"
#include "testing/TempFiles.h"
#include "yulcore/filesupport/File.h"
#include "yulcore/proplist/PropList.h"
#include "yului/testing/UiDriver.h"
#include "yului/testing/UiPump.h"
#include "yului/ui/PopupMenu.h"
#include "yulworkspace/workspace/Frame.h"
#include "yulworkspace/workspace/TabCreator.h"
#include "yulworkspace/workspace/TopLevelWindow.h"
#include "yulworkspace/workspace/Workspace.h"

namespace kelvra::ui {
namespace {

using yulworkspace::workspace::Frame;
using yulworkspace::workspace::TabPanel;
using yulworkspace::workspace::Workspace;

// A panel painted one plain red, so that anything laid over it shows.
class RedPanel : public TabPanel {
 public:
  RedPanel(Workspace* w, Frame* f) : TabPanel(w, f, true, "Test_Red", u"Red", {}, true) {}
  void UI_Draw(yului::drawbot::DrawContext& context) override {
    context.FillRect(UI_GetLocalRectF(false), {1, 0, 0, 1});
  }
};

class RedCreator : public yulworkspace::workspace::TabCreator {
 public:
  RedCreator() : TabCreator("Test_Red") {}
  TabPanel* CreateTabPanel(Workspace* w, Frame* f) override { return new RedPanel(w, f); }
};

// Two rows: the top one 60 % of the window, each with a red panel.
yulcore::proplist::PropList TwoRows() {
  yulcore::proplist::PropList layout;
  auto& frames = layout.SetList("frames");
  frames.SetInt32("count", 2);
  const double rows[2][2] = {{0, 0.6}, {0.6, 0.4}};
  for (int i = 0; i < 2; ++i) {
    auto& frame = frames.SetList("frame-" + std::to_string(i));
    frame.SetFloat("left", 0);
    frame.SetFloat("top", rows[i][0]);
    frame.SetFloat("width", 1);
    frame.SetFloat("height", rows[i][1]);
    frame.SetInt32("active", 0);
    auto& tabs = frame.SetList("tabs");
    tabs.SetInt32("count", 1);
    tabs.SetList("tab-0").SetString("type", "Test_Red");
  }
  return layout;
}

// The share of the rectangle's pixels (window coordinates) that are red.
double RedShare(const QImage& shot, const yului::ui::RectF& r) {
  int red = 0, all = 0;
  for (int y = static_cast<int>(r.y) + 2; y < static_cast<int>(r.Bottom()) - 2; y += 3) {
    for (int x = static_cast<int>(r.x) + 2; x < static_cast<int>(r.Right()) - 2; x += 3) {
      const QColor c = shot.pixelColor(x, y);
      red += c.red() > 200 && c.green() < 60 && c.blue() < 60;
      ++all;
    }
  }
  return all != 0 ? static_cast<double>(red) / all : 0;
}

// The rectangle of a node in the window's client coordinates.
yului::ui::RectF InWindow(const yului::ui::UI_Node& node, QWidget* window) {
  const yului::ui::RectF global = node.UI_LocalToGlobalF(node.UI_GetLocalRectF(false));
  const QPoint origin = window->mapToGlobal(QPoint(0, 0));
  return {global.x - static_cast<float>(origin.x()), global.y - static_cast<float>(origin.y()), global.width,
          global.height};
}

// Runs the UI queue until `done`, for at most 10 seconds of real time: the
// providers answer from the work queue's threads.
bool Settle(yului::harness::UiPump& pump, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    pump.Drain();
    if (done()) return true;
    base::UiQueue::Get().WaitAndDrain(std::chrono::milliseconds(20));
  }
  return false;
}

// A Media Browser panel made in `ws`'s main window, shown at 900 x 600.
MediaBrowserTabPanel* OpenBrowserPanel(Workspace& ws) {
  ws.RegisterTabCreator(new MediaBrowserTabCreator);
  ws.GetMainTopLevelWindow()->SetGlobalRect({0, 0, 900, 600});
  ws.GetMainTopLevelWindow()->ShowWindow();
  return dynamic_cast<MediaBrowserTabPanel*>(ws.CreateTab(MediaBrowserTabPanel::kKindId));
}

TEST(MediaBrowserTabPanel, OpenedInTheTopRowItStaysInItsFrameAndFollowsItsSize) {
  yului::harness::UiPump pump;
  testsupport::PanelApp app;
  QBF::ProviderHost::Initialize();
  Workspace ws{u"Rows"};
  ws.RegisterTabCreator(new RedCreator);
  ws.RegisterTabCreator(new MediaBrowserTabCreator);
  ws.GetMainTopLevelWindow()->SetGlobalRect({0, 0, 900, 600});
  ws.GetMainTopLevelWindow()->ShowWindow();
  ws.ApplyLayout(TwoRows());
  pump.Drain();
  std::vector<Frame*> frames = ws.GetFrames();
  ASSERT_EQ(frames.size(), 2u);
  QWidget* window = ws.GetMainTopLevelWindow()->GetNativeWindow();
  const yului::ui::RectF top = InWindow(*frames[0], window);

  auto* panel = dynamic_cast<MediaBrowserTabPanel*>(ws.CreateTab(MediaBrowserTabPanel::kKindId, frames[0]));
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(panel->GetView(), nullptr);
  pump.Drain();

  for (const yului::ui::RectF& size : {yului::ui::RectF{0, 0, 900, 600}, yului::ui::RectF{0, 0, 1100, 700},
                                       yului::ui::RectF{0, 0, 700, 500}}) {
    SCOPED_TRACE(size.width);
    ws.GetMainTopLevelWindow()->SetGlobalRect(size);
    pump.Drain();
    // The rows keep their shares of the window.
    EXPECT_NEAR(InWindow(*frames[0], window).height, top.height / 600 * size.height, 1.5) << "top row";
    // The view fills the panel, no more.
    const yului::ui::RectF panelRect = panel->UI_GetLocalRectF(false);
    const yului::ui::RectF viewRect = panel->GetView()->UI_GetLocalRectF(true);
    EXPECT_EQ(viewRect.x, 0);
    EXPECT_EQ(viewRect.y, 0);
    EXPECT_EQ(viewRect.width, panelRect.width);
    EXPECT_EQ(viewRect.height, panelRect.height);
    // The lists' own widgets lie inside the panel (to the pixel they are
    // rounded to).
    const yului::ui::RectF inside = InWindow(*panel, window);
    const QList<QScrollArea*> areas = window->findChildren<QScrollArea*>();
    EXPECT_EQ(areas.size(), 2);
    for (QScrollArea* area : areas) {
      const QPoint at = area->mapTo(window, QPoint(0, 0));
      EXPECT_GE(at.x(), inside.x - 1);
      EXPECT_GE(at.y(), inside.y - 1);
      EXPECT_LE(at.x() + area->width(), inside.Right() + 1);
      EXPECT_LE(at.y() + area->height(), inside.Bottom() + 1);
    }
  }
  // The row below still shows its panel.
  ws.GetMainTopLevelWindow()->SetGlobalRect({0, 0, 900, 600});
  pump.Drain();
  const QImage shot = yului::harness::UiDriver(pump, ws.GetMainTopLevelWindow()).Screenshot();
  const yului::ui::RectF below = InWindow(*frames[1]->GetActiveTab(), window);
  EXPECT_GT(RedShare(shot, below), 0.99);
  ws.Close();
}

TEST(MediaBrowserTabPanel, TheRowMenuOffersTheImportsForTheSupportedMediaSelected) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(testkit::TempDir()) / "browse-menu";
  fs::remove_all(root);
  fs::create_directories(root / "Scene2");
  for (const char* name : {"a.mov", "b.mov"}) std::ofstream(root / name) << "x";
  yului::harness::UiPump pump;
  testsupport::PanelApp app;
  QBF::ProviderHost::Initialize();
  // The media bin decides what is supported media.
  ASSERT_EQ(mezzanine::Crossbar::GetInstance()->Startup(nullptr, app.Preferences().analyzer.Get(), nullptr,
                                                        nullptr, nullptr, nullptr, nullptr),
            0);
  {
    Workspace ws{u"Menu"};
    auto* panel = OpenBrowserPanel(ws);
    ASSERT_NE(panel, nullptr);
    auto list = panel->GetView()->GetListView();
    list->ShowPath(root.string(), true, true);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((list->GetRows().size() < 3 || list->AwaitedThumbnails() != 0) &&
           std::chrono::steady_clock::now() < end) {
      pump.Drain();
      base::UiQueue::Get().WaitAndDrain(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(list->GetRows().size(), 3u);
    auto row = [&](const std::string& name) {
      for (const auto& r : list->GetRows())
        if (fs::path(MediaBrowser::MediaBrowserListView::RowPathOf(*r)).filename() == name) return r;
      return yului::controls::UI_MultiColumnTreeRowP();
    };

    // What the menu offers for a selection: its two entries as
    // "text:enabled", and what the panel did with the choice.
    std::vector<std::string> shown;
    yului::ui::SetPopupMenuAnswerer([&](const yului::utility::OS_Menu& menu, yului::ui::UI_Node*) {
      std::string entries;
      for (const auto& item : menu.GetItems())
        entries += yulcore::ToUTF8(item.text) + ":" + (item.enabled ? "on" : "off") + ";";
      shown.push_back(entries);
      return 0u;
    });
    const struct {
      std::vector<const char*> selected;
      const char* menu;
    } cases[] = {
        {{"a.mov"}, "Import by Auto-Match:on;Import as a new item:on;"},
        {{"a.mov", "b.mov"}, "Import by Auto-Match:on;Import as new items:on;"},
        // A folder is no media: with one clip it still counts one.
        {{"a.mov", "Scene2"}, "Import by Auto-Match:on;Import as a new item:on;"},
        {{"Scene2"}, "Import by Auto-Match:off;Import as new items:off;"},
        {{}, "Import by Auto-Match:off;Import as new items:off;"},
    };
    for (const auto& c : cases) {
      list->DeselectAll();
      for (const char* name : c.selected) list->SelectRow(row(name).get(), true);
      shown.clear();
      EXPECT_FALSE(
          panel->OnRowContextMenu(c.selected.empty() ? nullptr : row(c.selected[0]).get(), {10, 40}));
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0], c.menu) << (c.selected.empty() ? "nothing" : c.selected[0]);
      bool enabled = true, checked = false;
      std::u16string text;
      EXPECT_TRUE(
          panel->DoCommandEnablement(MediaBrowserTabPanel::kBasicImportCommand, enabled, checked, text));
      EXPECT_EQ(enabled, std::string(c.menu).find(":on") != std::string::npos);
      // The import button above the list follows the same count.
      EXPECT_EQ(list->GetImportButton()->UI_IsDisabled(), !enabled);
    }
    // Real right-clicks: on a row outside the selection it selects that
    // row alone, inside a selection it keeps the selection, and on empty
    // space it clears the selection before the menu opens.
    yului::harness::UiDriver driver(pump, ws.GetMainTopLevelWindow());
    auto selected = [&] {
      std::vector<std::string> names;
      for (const std::string& path : list->GetSelectedFiles()) names.push_back(fs::path(path).filename());
      std::sort(names.begin(), names.end());
      return names;
    };
    list->DeselectAll();
    list->SelectRow(row("a.mov").get(), true);
    shown.clear();
    driver.ClickAt(row("b.mov").get(), {20, 5}, Qt::RightButton);
    EXPECT_EQ(selected(), std::vector<std::string>{"b.mov"});
    EXPECT_EQ(shown, std::vector<std::string>{"Import by Auto-Match:on;Import as a new item:on;"});
    list->SelectRow(row("a.mov").get(), true);
    shown.clear();
    driver.ClickAt(row("a.mov").get(), {20, 5}, Qt::RightButton);
    EXPECT_EQ(selected(), (std::vector<std::string>{"a.mov", "b.mov"}));
    EXPECT_EQ(shown, std::vector<std::string>{"Import by Auto-Match:on;Import as new items:on;"});
    shown.clear();
    yului::controls::UI_ScrollView* rowsArea = list->GetScrollView();
    driver.ClickAt(rowsArea, {20, rowsArea->UI_GetLocalRectF(false).height - 5}, Qt::RightButton);
    EXPECT_TRUE(selected().empty());
    EXPECT_EQ(shown, std::vector<std::string>{"Import by Auto-Match:off;Import as new items:off;"});
    yului::ui::SetPopupMenuAnswerer(nullptr);
    // Its pictures: pressed or not, for either icon type.
    EXPECT_EQ(MediaBrowserTabPanel::ImportButtonImageName(0, 0), "P_Export_21x14_N");
    EXPECT_EQ(MediaBrowserTabPanel::ImportButtonImageName(2, 0), "P_Export_21x14_R");
    EXPECT_EQ(MediaBrowserTabPanel::ImportButtonImageName(0, 1), "P_Export_21x14_N_D");
    EXPECT_EQ(MediaBrowserTabPanel::ImportButtonImageName(3, 1), "P_Export_21x14_R_D");
    ws.Close();
  }
  mezzanine::Crossbar::GetInstance()->Shutdown(nullptr);
  pump.Drain();
  mezzanine::Crossbar::DestroyInstance();
  qd::ui::ShutdownSurfaceManagers();
}

// A P2 card whose first clip has its icon and whose second has none: on
// screen both rows' names start at the same place, right of the icon.
TEST(MediaBrowserTabPanel, FirstColumnTextsLineUpWithAndWithoutAThumbnail) {
  namespace fs = std::filesystem;
  const fs::path card = fs::path(testkit::TempDir()) / "browse-icons" / "CARD";
  fs::remove_all(card.parent_path());
  for (const char* folder : {"AUDIO", "CLIP", "ICON", "PROXY", "VIDEO"})
    fs::create_directories(card / "CONTENTS" / folder);
  std::ofstream(card / "LASTCLIP.TXT") << "0002AB\n";
  for (const char* clip : {"0001AB", "0002AB"}) {
    std::ofstream(card / "CONTENTS" / "CLIP" / (std::string(clip) + ".XML")) << "<P2Main/>";
    std::ofstream(card / "CONTENTS" / "VIDEO" / (std::string(clip) + ".MXF")) << "x";
  }
  QImage icon(80, 60, QImage::Format_RGB888);
  icon.fill(Qt::red);
  ASSERT_TRUE(icon.save(QString::fromStdString((card / "CONTENTS" / "ICON" / "0001AB.BMP").string()), "BMP"));
  yului::harness::UiPump pump;
  testsupport::PanelApp app;
  QBF::ProviderHost::Initialize();
  Workspace ws{u"Icons"};
  auto* panel = OpenBrowserPanel(ws);
  ASSERT_NE(panel, nullptr);
  auto list = panel->GetView()->GetListView();
  panel->GetView()->SetImportableExtensions({});
  list->ShowPath(card.string(), true, true);
  ASSERT_TRUE(Settle(pump, [&] {
    return list->GetRows().size() == 2 && !list->IsWaiting() && list->AwaitedThumbnails() == 0 &&
           MediaBrowser::MediaBrowserListView::GetThumbnail(*list->GetRows()[0]) != nullptr;
  }));
  ASSERT_EQ(MediaBrowser::MediaBrowserListView::GetThumbnail(*list->GetRows()[1]), nullptr);
  QWidget* window = ws.GetMainTopLevelWindow()->GetNativeWindow();
  pump.Drain();
  const QImage shot = yului::harness::UiDriver(pump, ws.GetMainTopLevelWindow()).Screenshot();
  // Where a row's first light text pixel is, and where its icon's red ends.
  auto firstText = [&](const yului::ui::RectF& r, int& redEnd) {
    int text = -1;
    redEnd = -1;
    for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + 150); ++x)
      for (int y = static_cast<int>(r.y) + 1; y < static_cast<int>(r.Bottom()) - 1; ++y) {
        const QColor c = shot.pixelColor(x, y);
        if (c.red() > 200 && c.green() < 60 && c.blue() < 60) redEnd = x;
        if (text < 0 && c.red() > 150 && c.green() > 150 && c.blue() > 150) text = x;
      }
    return text;
  };
  int withRed = -1, withoutRed = -1;
  const int with = firstText(InWindow(*list->GetRows()[0], window), withRed);
  const int without = firstText(InWindow(*list->GetRows()[1], window), withoutRed);
  EXPECT_GT(withRed, 0) << "the first row shows its icon";
  EXPECT_EQ(withoutRed, -1) << "the second has none";
  EXPECT_GT(with, withRed) << "the name starts right of the icon";
  EXPECT_EQ(with, without);
  ws.Close();
}

// "Hide Media in Project" in the panel: the box starts as the preferences
// have it, a click is kept there at once ("MediaBrowserProjectFilter", 1 or
// 0, logged "Filter On" or "Filter Off") and lists the folder again; the
// project's media files, as the application announces them, hide their rows
// while it is checked.
TEST(MediaBrowserTabPanel, TheProjectFilterBoxIsKeptInThePreferencesAndHidesTheProjectsMedia) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(testkit::TempDir()) / "browse-filter";
  fs::remove_all(root);
  fs::create_directories(root);
  for (const char* name : {"a.mov", "b.mov", "c.mov"}) std::ofstream(root / name) << "x";
  yului::harness::UiPump pump;
  testsupport::PanelApp app;
  QBF::ProviderHost::Initialize();
  EXPECT_EQ(app->MediaBrowserProjectFilter.Get(), 0u) << "off on a first start";
  Workspace ws{u"Filter"};
  auto settle = [&](const std::function<bool()>& done) { return Settle(pump, done); };
  auto* panel = OpenBrowserPanel(ws);
  ASSERT_NE(panel, nullptr);
  auto list = panel->GetView()->GetListView();
  yului::controls::UI_Checkbox* box = list->GetProjectFilterBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetValue(), 0);
  // No media bin here: nothing is left out as not importable.
  panel->GetView()->SetImportableExtensions({});
  list->ShowPath(root.string(), true, true);
  auto rows = [&] { return list->GetRows().size(); };
  ASSERT_TRUE(settle([&] { return rows() == 3 && !list->IsWaiting(); }));
  const auto file = [&](const char* name) {
    return yulcore::filesupport::File(yulcore::ToUTF16((root / name).string()));
  };
  panel->ProjectMediaFiles(&*app, {file("a.mov")});
  pump.Drain();
  EXPECT_EQ(rows(), 3u) << "unchecked";

  yului::harness::UiDriver driver(pump, ws.GetMainTopLevelWindow());
  auto application = [&] { return app.Preferences().application.Get(); };
  driver.Click(box);
  EXPECT_EQ(box->GetValue(), 1);
  EXPECT_EQ(app->MediaBrowserProjectFilter.Get(), 1u);
  EXPECT_EQ(testsupport::Value<std::uint32_t>(application(), "MediaBrowserProjectFilter"), 1u);
  EXPECT_TRUE(settle([&] { return rows() == 2 && !list->IsWaiting(); })) << rows();
  // An import adds to the project's files: their rows go too.
  panel->ProjectMediaFiles(&*app, {file("a.mov"), file("c.mov")});
  EXPECT_TRUE(settle([&] { return rows() == 1 && !list->IsWaiting(); })) << rows();
  EXPECT_EQ(list->GetSelectedFiles(), std::vector<std::string>{(root / "b.mov").string()});

  driver.Click(box);
  EXPECT_EQ(app->MediaBrowserProjectFilter.Get(), 0u);
  EXPECT_EQ(testsupport::Value<std::uint32_t>(application(), "MediaBrowserProjectFilter"), 0u);
  EXPECT_TRUE(settle([&] { return rows() == 3 && !list->IsWaiting(); })) << rows();
  driver.Click(box);
  const std::vector<std::string> events = app.Events();
  EXPECT_EQ(std::count(events.begin(), events.end(), "Media Browser / Project Filter / Filter On"), 2);
  EXPECT_EQ(std::count(events.begin(), events.end(), "Media Browser / Project Filter / Filter Off"), 1);

  // A panel opened again starts with the box as it was left.
  panel->GetFrame()->RemoveTab(panel);
  pump.Drain();
  auto* again = dynamic_cast<MediaBrowserTabPanel*>(ws.CreateTab(MediaBrowserTabPanel::kKindId));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->GetView()->GetListView()->GetProjectFilterBox()->GetValue(), 1);
  ws.Close();
}

// The program's key map gives the arrow keys to commands (Previous and Next
// Clip, Previous and Next Frame) ahead of the focused control: while the
// folder tree or the list has the keyboard focus, they move there.
TEST(MediaBrowserTabPanel, TheArrowKeysMoveInTheFocusedTree) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(testkit::TempDir()) / "browse-keys";
  fs::remove_all(root);
  for (const char* name : {"A", "B/Scene1", "B/Scene2", "B/Scene3", "C"}) fs::create_directories(root / name);
  yului::harness::UiPump pump;
  testsupport::PanelApp app;
  QBF::ProviderHost::Initialize();
  {
    Workspace ws{u"Keys"};
    auto* panel = OpenBrowserPanel(ws);
    ASSERT_NE(panel, nullptr);
    auto tree = panel->GetView()->GetDirectoryView();
    auto list = panel->GetView()->GetListView();
    auto settle = [&](const std::function<bool()>& done) { return Settle(pump, done); };
    tree->SelectPath((root / "A").string());
    ASSERT_TRUE(settle([&] { return tree->GetSelectedPath() == (root / "A").string(); }));
    tree->UI_GainKeyboardFocus();
    // Down: the next folder, which the list then shows.
    EXPECT_TRUE(panel->DoTabCommand(39011));
    EXPECT_EQ(tree->GetSelectedPath(), (root / "B").string());
    ASSERT_TRUE(settle([&] { return list->GetRows().size() == 3; }));
    // Right opens it, Left closes it, Up goes back.
    auto* b = tree->FindRow((root / "B").string());
    EXPECT_TRUE(panel->DoTabCommand(39005));
    EXPECT_TRUE(b->IsOpened());
    EXPECT_TRUE(panel->DoTabCommand(39004));
    EXPECT_FALSE(b->IsOpened());
    EXPECT_TRUE(panel->DoTabCommand(39010));
    EXPECT_EQ(tree->GetSelectedPath(), (root / "A").string());
    // In the list, Down moves the list's selection; other commands are not
    // the panel's.
    tree->SelectPath((root / "B").string());
    ASSERT_TRUE(settle([&] { return list->GetRows().size() == 3 && !list->GetSelectedFiles().empty(); }));
    list->UI_GainKeyboardFocus();
    const std::vector<std::string> first = list->GetSelectedFiles();
    EXPECT_TRUE(panel->DoTabCommand(39011));
    EXPECT_NE(list->GetSelectedFiles(), first);
    EXPECT_EQ(tree->GetSelectedPath(), (root / "B").string());
    EXPECT_FALSE(panel->DoTabCommand(39022));
    ws.Close();
  }
  pump.Drain();
}

}  // namespace
}  // namespace kelvra::ui
