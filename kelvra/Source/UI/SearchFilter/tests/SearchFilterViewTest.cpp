/*
 * Drives the search strip in a real window with simulated clicks and keys, and checks what it asks
 * of its host. RecordingHost takes the application's place and writes down each search as one line
 * of text and column keys, so a test can compare both the number of searches and what each would
 * have looked for. The view and the tests share one preference group, which lets a test act as a
 * second writer of the search text.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Source/UI/CAppProps.h"
#include "Source/UI/Dialogs/tests/ScreenshotPath.h"
#include "Source/UI/SearchFilter/SearchFilter_View.h"
#include "framework/property/Property.h"
#include "shell/Dir.h"
#include "testing/TempFiles.h"
#include "yulcore/Utf16.h"
#include "yului/testing/UiDriver.h"
#include "yului/testing/UiPump.h"
#include "yului/testing/Xvfb.h"
#include "yului/ui/UI_Window.h"

namespace kelvra::ui {
namespace {

// The application as the strip sees it: every search recorded with the text
// and scope it would run with.
class RecordingHost : public SearchFilterHost {
 public:
  explicit RecordingHost(qd::property::IPropertySet* group) : group_(group) {}
  // A line is the text followed by "|" and the key for every column, so text "s" over all columns
  // gives "s" and an empty text over one column gives "|" and its key. The text is read from the
  // preference at the time of the call, which proves that the strip stored it before asking for
  // the search.
  void ApplySearchFilter() override {
    qd::property::WideStringMember text(QDGetAtom("SearchText", true), u"", group_);
    std::string line = yulcore::ToUTF8(text.Get());
    for (const auto& key : columns) line += "|" + yulcore::ToUTF8(key);
    searches.push_back(line);
  }
  std::vector<std::u16string> GetSearchColumns() override { return columns; }
  void SetSearchColumns(std::vector<std::u16string> keys) override { columns = std::move(keys); }

  std::vector<std::u16string> columns;
  std::vector<std::string> searches;

 private:
  qd::property::IPropertySet* group_;
};

// The name goes into both the description and the entry name of the path. The scope test below
// expects the resulting key to be the namespace followed directly by this name.
SearchFilterColumn Column(const std::u16string& caption, const std::string& ns, const std::string& name) {
  SearchFilterColumn column;
  column.caption = caption;
  column.path.namespace_ = ns;
  column.path.description = name;
  column.path.entry_name = name;
  return column;
}

constexpr const char* kDM = "http://ns.adobe.com/xmp/1.0/DynamicMedia/";

class SearchFilterViewTest : public ::testing::Test {
 protected:
  // The order matters: the preferences are loaded before their group is fetched, the host needs
  // the group, and the view needs the host. The controls are set up once the view has its size and
  // its parent window.
  void SetUp() override {
    setenv("KELVRA_PREFS_DIR", testkit::TempPath("searchfilter-prefs").c_str(), 1);
    // The path names no real file, so stored preferences from an earlier run do not leak into a
    // test.
    appProps::CAppProps::Get()->Load(u"/nonexistent/AppPropsKelv.xml");
    group = appProps::CAppProps::Get()->clipList.Get();
    host = std::make_unique<RecordingHost>(group);
    window.reset(new yului::ui::UI_Window(u"search"));
    window->UI_SetLocalRectF({0, 0, 261, 30});
    view.reset(new SearchFilter_View(nullptr, nullptr, host.get()));
    view->UI_SetLocalRectF({0, 0, 261, 30});
    window->ChildPushBack(view);
    view->InitControls();
    window->ShowWindow();
    pump.Drain();
  }
  // The view and the window that holds it as a child are both let go before the preferences are
  // destroyed, because the view's destructor still unsubscribes from their group.
  void TearDown() override {
    window->CloseWindow();
    view.reset();
    window.reset();
    appProps::CAppProps::Destroy();
  }
  // Reads through a new property object, so the answer comes from the group and not from the
  // view's own member.
  std::u16string Stored() {
    qd::property::WideStringMember text(QDGetAtom("SearchText", true), u"", group);
    return text.Get();
  }
  void Choose(int item) {
    view->GetScopePopup()->SetValue(item);
    // A choice by the user reports the change.
    view->GetScopePopup()->SendControlMessages();
  }

  yului::harness::UiPump pump;
  qd::property::IPropertySet* group = nullptr;
  std::unique_ptr<RecordingHost> host;
  boost::intrusive_ptr<yului::ui::UI_Window> window;
  boost::intrusive_ptr<SearchFilter_View> view;
};

TEST_F(SearchFilterViewTest, EachLetterTypedSearchesAndDeletingTheLastShowsAll) {
  ASSERT_NE(view->GetSearchBox(), nullptr);
  yului::harness::UiDriver driver(pump, window.get());
  driver.Click(view->GetSearchBox());
  driver.Type("s12");
  EXPECT_EQ(host->searches, (std::vector<std::string>{"s", "s1", "s12"}));
  EXPECT_EQ(view->GetSearchBox()->GetValue(), u"s12");
  EXPECT_EQ(Stored(), u"s12");
  // Forgets the three searches made by typing, so that back() below can only be one caused by
  // deleting.
  host->searches.clear();
  driver.Key(Qt::Key_Backspace);
  driver.Key(Qt::Key_Backspace);
  driver.Key(Qt::Key_Backspace);
  // Three presses take "s12" to "s1", "s" and nothing. The last one must still search, since an
  // empty text is what brings all the clips back.
  EXPECT_EQ(host->searches.back(), "");
  EXPECT_EQ(Stored(), u"");
}

TEST_F(SearchFilterViewTest, ClearingSearchesOnlyWithTheFocusInTheBox) {
  yului::harness::UiDriver driver(pump, window.get());
  auto* box = view->GetSearchBox();
  driver.Click(box);
  driver.Type("ab");
  host->searches.clear();
  // The box emptied while the focus is elsewhere: its value change does
  // nothing.
  box->UI_LoseKeyboardFocus();
  // Stands for code emptying the box: the value changes and is reported, but the box does not have
  // the focus.
  box->SetValue(u"");
  box->SendControlMessages();
  EXPECT_TRUE(host->searches.empty());
  // With the focus in the box the empty text is searched.
  ASSERT_TRUE(box->UI_GainKeyboardFocus());
  ASSERT_TRUE(box->UI_HasKeyboardFocus(false));
  // The box is still empty from before, so the focus is the only difference between this report
  // and the ignored one.
  box->SendControlMessages();
  EXPECT_EQ(host->searches, std::vector<std::string>{""});
}

TEST_F(SearchFilterViewTest, AnotherWriterOfTheTextIsShownInTheBox) {
  qd::property::WideStringMember text(QDGetAtom("SearchText", true), u"", group);
  // Written through a separate object on the same group, so the view learns of it only by the
  // change notice. The box is checked without draining the pump, which means the notice has to
  // arrive during the assignment.
  text = u"scene 12";
  EXPECT_EQ(view->GetSearchBox()->GetValue(), u"scene 12");
  // Showing another writer's text must not start a search from here.
  EXPECT_TRUE(host->searches.empty());
}

TEST_F(SearchFilterViewTest, TheScopeChoosesTheColumnsSearched) {
  const std::string scene = std::string(kDM) + "xmpDM:scene";
  const std::string shot = std::string(kDM) + "xmpDM:shotName";
  view->SetColumns({Column(u"Scene", kDM, "xmpDM:scene"), Column(u"Shot", kDM, "xmpDM:shotName")});
  EXPECT_EQ(view->GetScopePopup()->GetItems(),
            (std::vector<std::u16string>{u"All", u"Visible", u"", u"Scene", u"Shot"}));
  struct Case {
    int item;
    std::string search;
  };
  // Items 3 and 4 are the first and second columns, and item 2, the blank entry, acts like All.
  // The table ends on Scene because the steps after the loop start from that scope.
  const Case cases[] = {
      {1, "|" + scene + "|" + shot}, {0, ""}, {2, ""}, {4, "|" + shot}, {3, "|" + scene},
  };
  for (const Case& c : cases) {
    host->searches.clear();
    Choose(c.item);
    EXPECT_EQ(host->searches, std::vector<std::string>{c.search}) << c.item;
  }
  // A one-key scope shows its caption again after the columns change.
  view->SetColumns({Column(u"Shot", kDM, "xmpDM:shotName"), Column(u"Scene", kDM, "xmpDM:scene")});
  // Scene has moved from index 0 to index 1, so its item goes from 3 to 4 while the stored key
  // stays the same.
  EXPECT_EQ(view->GetScopePopup()->GetValue(), 4);
  // Its column gone, the scope falls back to All and searches again.
  host->searches.clear();
  view->SetColumns({Column(u"Shot", kDM, "xmpDM:shotName")});
  EXPECT_EQ(view->GetScopePopup()->GetValue(), 0);
  EXPECT_TRUE(host->columns.empty());
  // Comparing the whole list shows that the fallback searched exactly once, with no text and no
  // columns.
  EXPECT_EQ(host->searches, std::vector<std::string>{""});
  // Visible with one column: one key, shown as that column's caption.
  Choose(1);
  EXPECT_EQ(host->columns, std::vector<std::u16string>{yulcore::ToUTF16(shot)});
  view->SetColumns({Column(u"Shot", kDM, "xmpDM:shotName")});
  // The single column is at index 0, so it is item 3. A lone key does not tell Visible from a
  // chosen column, and the strip shows it as the column.
  EXPECT_EQ(view->GetScopePopup()->GetValue(), 3);
}

TEST_F(SearchFilterViewTest, DisabledWhileIndexingAndScreenshot) {
  view->DisableControls();
  EXPECT_TRUE(view->GetSearchBox()->UI_IsDisabled());
  EXPECT_TRUE(view->GetScopePopup()->UI_IsDisabled());
  yului::harness::UiDriver driver(pump, window.get());
  driver.Click(view->GetSearchBox());
  driver.Type("x");
  // The click and the key were sent to a disabled box, so nothing may have reached the host.
  EXPECT_TRUE(host->searches.empty());
  view->EnableControls();
  EXPECT_FALSE(view->GetSearchBox()->UI_IsDisabled());
  EXPECT_FALSE(view->GetScopePopup()->UI_IsDisabled());
  // Clicked again after enabling, since the click on the disabled box cannot be counted on to have
  // given it the focus.
  driver.Click(view->GetSearchBox());
  driver.Type("take");
  pump.Drain();
  EXPECT_TRUE(driver.SaveScreenshot(ShotPath("searchfilter.png")));
  const QImage shot = driver.Screenshot();
  // The picture is as wide as the window was made in SetUp.
  EXPECT_EQ(shot.width(), 261);
}

// In a real X server: typing into the strip searches letter by letter.
TEST_F(SearchFilterViewTest, TypingInARealXServer) {
  // Anywhere else the test ends here and passes without having checked anything.
  if (!yului::harness::InItsOwnXServer()) return;
  yului::harness::UiDriver driver(pump, window.get());
  driver.Click(view->GetSearchBox());
  driver.Type("sc");
  // Key events from a real server arrive in their own time, so this waits for both searches up to
  // a limit. If the limit runs out first, the comparison below reports the failure.
  yului::harness::WaitReal(200, [&] { return host->searches.size() >= 2; });
  EXPECT_EQ(host->searches, (std::vector<std::string>{"s", "sc"}));
  EXPECT_TRUE(driver.SaveScreenshot(ShotPath("searchfilter-x11.png")));
}

}  // namespace
}  // namespace kelvra::ui
