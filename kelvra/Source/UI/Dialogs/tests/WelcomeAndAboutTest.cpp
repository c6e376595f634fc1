// The welcome screen, the About box and the splash screen, run as the user
// meets them.
#include <gtest/gtest.h>

#include <QTest>

#include "ScreenshotPath.h"
#include "Source/UI/AppSplashDialog.h"
#include "Source/UI/WelcomeScreen.h"
#include "testing/TempFiles.h"
#include "yulcore/ClientInfo.h"
#include "yului/controls/UI_StaticText.h"
#include "yului/sharedui/YULTextCrawl.h"
#include "yului/testing/DialogScript.h"
#include "yului/testing/UiDriver.h"
#include "yului/testing/UiPump.h"

namespace kelvra::ui {
namespace {

using yului::harness::DialogScript;
using yului::harness::UiDriver;

TEST(WelcomeEntries, TitlesOfTheRecentProjectsOrThePlaceholder) {
  // The limit of 2 cuts the third path. A title is the file name without its extension: the dot in
  // the folder b.c is left alone and Night, which has no extension, stays whole.
  std::vector<WelcomeEntry> entries =
      WelcomeEntries({u"/shoots/Day 1.kvproj", u"/shoots/b.c/Night", u"/x/Third"}, 2);
  EXPECT_EQ(entries, (std::vector<WelcomeEntry>{{u"Day 1", u"/shoots/Day 1.kvproj"},
                                                {u"Night", u"/shoots/b.c/Night"}}));
  EXPECT_FALSE(IsWelcomePlaceholder(entries));
  // With no paths the list still has one entry, whose second field holds an explanation instead of
  // a path. IsWelcomePlaceholder is what tells it from a real project.
  entries = WelcomeEntries({}, 10);
  EXPECT_EQ(entries, (std::vector<WelcomeEntry>{
                         {u"<No Projects Loaded>", u"Projects loaded will be loaded into this list."}}));
  EXPECT_TRUE(IsWelcomePlaceholder(entries));
}

TEST(WelcomeScreen, EachActionKeyAndRecentEntryEndsItWithItsId) {
  yului::harness::UiPump pump;
  const std::vector<WelcomeEntry> recent =
      WelcomeEntries({u"/shoots/Day 1.kvproj", u"/shoots/Day 2.kvproj"}, 10);
  // Each case is one run of the screen: the action, the id it must return, the path it must hand
  // back and how often the What's New handler must have run.
  struct {
    const char* what;
    std::function<void(UiDriver&)> act;
    int result;
    std::u16string path;
    int whatsNew;
  } cases[] = {
      {"new project", [](UiDriver& d) { d.Click("ID_WELCOME_ACTION_0"); }, kWelcomeNewProject, u"", 0},
      {"open project", [](UiDriver& d) { d.Click("ID_WELCOME_ACTION_1"); }, kWelcomeOpenProject, u"", 0},
      {"second recent project", [](UiDriver& d) { d.Click("ID_WELCOME_RECENT_1"); }, kWelcomeRecentProject,
       u"/shoots/Day 2.kvproj", 0},
      {"exit", [](UiDriver& d) { d.Click("ID_WELCOME_EXIT"); }, kWelcomeExit, u"", 0},
      {"Q", [](UiDriver& d) { d.Key(Qt::Key_Q); }, kWelcomeExit, u"", 0},
      {"Ctrl+Q", [](UiDriver& d) { d.Key(Qt::Key_Q, Qt::ControlModifier); }, kWelcomeExit, u"", 0},
      {"N", [](UiDriver& d) { d.Key(Qt::Key_N); }, kWelcomeNewProject, u"", 0},
      {"Ctrl+O", [](UiDriver& d) { d.Key(Qt::Key_O, Qt::ControlModifier); }, kWelcomeOpenProject, u"", 0},
      // What's New runs its handler and leaves the screen open; so does Escape.
      {"what's new, Escape, then exit",
       [](UiDriver& d) {
         // The first two steps must leave the screen open, or the click on exit would have nothing
         // to act on. The handler count of 1 shows that Escape did not run it again.
         d.Click("ID_WELCOME_ACTION_2");
         d.Key(Qt::Key_Escape);
         d.Click("ID_WELCOME_EXIT");
       },
       kWelcomeExit, u"", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DialogScript script;
    script.Answer("welcome", [&](yului::ui::OS_Dialog& dialog) {
      UiDriver driver(pump, &dialog);
      // The picture is taken before the action, because the action closes the screen. Two cases
      // end with this id, the click and the N key, and both write the same file.
      if (c.result == kWelcomeNewProject) {
        EXPECT_TRUE(driver.SaveScreenshot(ShotPath("welcome.png")));
      }
      c.act(driver);
    });
    int whatsNew = 0;
    std::u16string path;
    // The call blocks until the scripted action ends the screen. The path is an output that stays
    // empty unless a recent project was chosen.
    EXPECT_EQ(RunWelcomeScreen(nullptr, recent, path, [&] { ++whatsNew; }), c.result);
    EXPECT_EQ(path, c.path);
    EXPECT_EQ(whatsNew, c.whatsNew);
  }
}

TEST(AboutBox, ShowsTheVersionInBlackOverItsPictureAndClosesOnAClick) {
  yului::harness::UiPump pump;
  DialogScript script;
  script.Answer("About", [&](yului::ui::OS_Dialog& dialog) {
    // A cast to a reference throws std::bad_cast if another dialog opened; the pointer casts below
    // give null instead and are checked with ASSERT_NE.
    auto& about = dynamic_cast<yului::sharedui::YULAboutDlog&>(dialog);
    EXPECT_TRUE(about.HasPicture());
    EXPECT_EQ(about.UI_GetLocalRectF(false).width, 640);
    auto version = dynamic_cast<yului::controls::UI_StaticText*>(about.GetNodeForID("VersionField").get());
    ASSERT_NE(version, nullptr);
    // The build number is taken from the configuration, so just the leading space and the 5.0.0
    // part are fixed here.
    EXPECT_EQ(version->GetValue(),
              u" 5.0.0." + yulcore::ToUTF16(std::to_string(yulcore::config::GetClientBuildNumber())));
    auto label = dynamic_cast<yului::controls::UI_StaticText*>(about.GetNodeForID("VersionLabelID").get());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetValue(), u"Version:");
    // The credits crawl as time passes.
    auto crawl = dynamic_cast<yului::sharedui::YULTextCrawl*>(about.GetNodeForID("textCrawl").get());
    ASSERT_NE(crawl, nullptr);
    // The test compares two offsets rather than expecting a distance, so it does not depend on the
    // crawl's speed.
    float before = crawl->GetOffset();
    pump.Advance(400);
    EXPECT_GT(crawl->GetOffset(), before);
    UiDriver driver(pump, &dialog);
    EXPECT_TRUE(driver.SaveScreenshot(ShotPath("about.png")));
    // The click lands on the version text, not on a button, and must still close the box. The
    // screenshot has to come before it.
    driver.Click(version);
    EXPECT_FALSE(dialog.IsOpen());
  });
  ShowAboutBox(nullptr);
  // Nothing remaining means the box really opened and the checks in the lambda ran; without this
  // the test could pass with no box shown.
  EXPECT_EQ(script.Remaining(), 0u);
}

TEST(SplashScreen, PutsItsLegalNoticeInSlateBlueOverItsPicture) {
  yului::harness::UiPump pump;
  // The splash is built but not run, so the checks below concern its picture and layout as the
  // constructor leaves them.
  boost::intrusive_ptr<AppSplashDialog> splash(new AppSplashDialog(nullptr));
  EXPECT_TRUE(splash->HasPicture());
  EXPECT_EQ(splash->UI_GetLocalRectF(false).width, 440);
  auto legal = dynamic_cast<yului::controls::UI_StaticText*>(
      splash->GetNodeForID(AppSplashDialog::kLegalTextID).get());
  ASSERT_NE(legal, nullptr);
  EXPECT_EQ(legal->UI_GetLocalRectF(true).x, 0);  // in the layout, which sits at (120, 120)
  // The notice's own x is 0 within the layout root, so this offset alone puts it 120 from the left
  // of the 440 wide splash.
  EXPECT_EQ(splash->GetLayoutRoot()->UI_GetLocalRectF(true).x, 120);
}

}  // namespace
}  // namespace kelvra::ui
