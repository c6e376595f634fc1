/*
 * Checks the platform menus inside a running test application: the fixture registers two "Menus"
 * commands, starts the application, builds a menu bar and puts it into the main window. The cases
 * then look items up by id and position, change them, and run commands through them. What ran is
 * read from the application's log. The last case needs no fixture and checks how numbered places
 * in a text are filled.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "TestApp.h"
#include "yului/testing/UiPump.h"
#include "zul/uisupport/CommandRegistry.h"
#include "zul/uisupport/Menus.h"
#include "zul/utility/ParamString.h"

namespace {

using namespace zul::uisupport;

// Flattens a menu into one comparable list, with "-" standing for a separator.
std::vector<std::u16string> Texts(MenuHandle menu) {
  std::vector<std::u16string> texts;
  for (std::uint32_t i = 0; i < GetItemCount(menu); ++i)
    texts.push_back(GetItemAction(menu, i)->isSeparator() ? u"-" : GetItemText(menu, i));
  return texts;
}

struct MenuFixture : ::testing::Test {
  // Declared before the application, so it is constructed first and destroyed last.
  yului::harness::UiPump pump;
  zultest::TestApp app;
  MenuHandle bar = nullptr;
  MenuHandle file = nullptr;
  void SetUp() override {
    zultest::UseFoldersOfThisCase();
    const std::string registry =
        "<cmdreg><cmd><name>Menus.File</name><id>35100</id></cmd><cmd><name>Menus.Edit</name><id>35200</id></"
        "cmd>"
        "</cmdreg>";
    // The registry is shared by the whole process. Passing false clears what an earlier case
    // loaded; a merge would report both commands as registered already.
    CommandRegistry::Get().LoadFromBuffer(
        {reinterpret_cast<const std::uint8_t*>(registry.data()), registry.size()}, false);
    ASSERT_TRUE(app.Initialize({}));
    app.AutoDisableUserCmds(35000);
    bar = CreatePlatformMenu(false);
    file = AppendSubMenu(bar, u"&File", 35100);
    AppendItem(file, u"&New", 35101);
    AppendItem(file, u"&Open", 35102);
    MenuHandle recent = AppendSubMenu(file, u"Open &Recent", 35151);
    AppendItem(recent, u"<none>", 35103);
    AppendSeparator(file);
    AppendItem(file, u"E&xit", 35117);
    // Positions past the end append, as the program's menu builder relies on.
    InsertSubMenu(bar, 5, u"&Edit", 35200);
    InsertSubMenu(bar, 7, u"&Help", 35600);
    app.GetWorkspace()->GetMainTopLevelWindow()->SetMenuBar(static_cast<QMenuBar*>(bar));
    // Startup has logged its hooks by now; clearing leaves the cases with command lines alone.
    zultest::Log().clear();
  }
  void TearDown() override { app.Terminate(); }
};

TEST_F(MenuFixture, ItemsAreFoundInsertedAndRemovedByPosition) {
  EXPECT_EQ(Texts(bar), (std::vector<std::u16string>{u"&File", u"&Edit", u"&Help"}));
  // A submenu is found by its own id. The File menu counts New 0, Open 1, Open Recent 2, separator
  // 3, Exit 4.
  EXPECT_EQ(GetItemPosition(file, 35151), 2);
  EXPECT_EQ(GetItemPosition(file, 35117), 4);
  EXPECT_EQ(GetItemPosition(file, 99), -1);
  EXPECT_EQ(GetItemPosition(bar, 35200), 1);
  // 35103 sits two levels below the bar, so the search has to descend through File into Open
  // Recent.
  EXPECT_EQ(FindSubMenuHolding(bar, 35103), GetSubMenu(file, 2));
  InsertItem(file, 1, u"&Close", 35104);
  EXPECT_EQ(Texts(file),
            (std::vector<std::u16string>{u"&New", u"&Close", u"&Open", u"Open &Recent", u"-", u"E&xit"}));
  EXPECT_TRUE(RemoveItem(file, 1));
  EXPECT_FALSE(RemoveItem(file, 9));
  // The insertion at 1 and the removal at 1 cancel out, which puts Exit back at 4.
  EXPECT_EQ(GetItemID(file, 4), 35117);
  EXPECT_EQ(GetItemID(file, 3), 0);  // the separator
  EXPECT_EQ(app.GetWorkspace()->GetMainTopLevelWindow()->GetMenuBar(), bar);
}

TEST_F(MenuFixture, ItemsTakeTheirStateWhenTheMenuOpensAndRouteTheirCommand) {
  app.appCommands = {35101};
  static_cast<zultest::ProbePanel*>(app.GetWorkspace()->GetAllTabPanels()[0])->commands = {35102};
  app.GetWorkspace()->FocusTab(app.GetWorkspace()->GetAllTabPanels()[0]);
  // Emitting the signal by hand updates the items without showing the menu.
  emit static_cast<QMenu*>(file)->aboutToShow();
  QAction* newItem = GetItemAction(file, 0);
  QAction* open = GetItemAction(file, 1);
  QAction* exit = GetItemAction(file, 4);
  EXPECT_TRUE(newItem->isEnabled());
  EXPECT_EQ(newItem->text(), "App 35101");  // the application's text
  EXPECT_TRUE(open->isChecked());           // the panel's check
  EXPECT_FALSE(exit->isEnabled());          // nobody answers a user command
  // A chosen item's command runs once the menu has closed.
  newItem->trigger();
  EXPECT_TRUE(zultest::Log().empty());
  pump.Drain();
  EXPECT_EQ(zultest::Log(), std::vector<std::string>{"app 35101"});
  // A "Menus" command nobody handles opens its menu.
  EXPECT_TRUE(app.ExecuteCommand(35100));
  EXPECT_EQ(static_cast<QMenuBar*>(bar)->activeAction(), static_cast<QMenu*>(file)->menuAction());
  static_cast<QMenuBar*>(bar)->setActiveAction(nullptr);
  bool enabled = false, checked = false;
  std::u16string text;
  // 35200 is in neither command list, yet its state is answered: it is the id of the Edit menu,
  // registered as "Menus.Edit".
  EXPECT_TRUE(app.GetCommandState(35200, enabled, checked, text));
  EXPECT_TRUE(enabled);
}

TEST(ParamStringTest, FillsTheFourPlaces) {
  EXPECT_EQ(zul::utility::ParamString(u"^1 - ^2", u"Vostrel Kelvra", u"/p.kvproj"),
            u"Vostrel Kelvra - /p.kvproj");
  // Only ^1 to ^4 are places: "^5" and a lone "^" stay as they are, and "^^1" keeps its first
  // caret and becomes "^a".
  EXPECT_EQ(zul::utility::ParamString(u"^4^3^2^1 ^5 ^^1 ^", u"a", u"b", u"c", u"d"), u"dcba ^5 ^a ^");
}

}  // namespace
