// The toolkit's process-wide services: the event pump over the UI queue,
// the top-level handler, the theme and the activation and OS-event hooks.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTest>
#include <cstring>
#include <string>
#include <thread>

#include "base/ResourceTable.h"
#include "base/UiQueue.h"
#include "yulcore/ErrorManager.h"
#include "yulcore/XmlParser.h"
#include "yului/testing/UiPump.h"
#include "yului/testing/UiTestApplication.h"
#include "yului/ui/KeyframeThemeParser.h"
#include "yului/ui/NodeHostWidget.h"
#include "yului/ui/Theme.h"
#include "yului/ui/UI_NodeManager.h"
#include "yului/ui/UI_Window.h"
#include "yului/ui/UiTimer.h"

namespace {

using namespace yului::ui;

TEST(EventPumpTest, WorkPostedFromAnotherThreadRunsInQtsOwnLoop) {
  yului::harness::UiPump pump;
  QEventLoop loop;
  std::thread::id ranOn;
  std::thread poster([&] {
    // The task waits in the queue until a loop drains it, so it may be posted before or after exec
    // begins.
    base::UiQueue::Get().Post([&] {
      ranOn = std::this_thread::get_id();
      loop.quit();
    });
  });
  loop.exec();  // a plain Qt loop (as a modal dialog's) drains the queue
  // The loop ends only after the posted task has called quit. Joining then lets the thread finish
  // before the locals it refers to go away; destroying a thread that was not joined would end the
  // process.
  poster.join();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

// On the process clock the timer is a toolkit timer, which the toolkit never
// fires again while its own tick runs: a tick that runs a modal loop must
// still see the timer go on ticking inside that loop.
TEST(UiTimerTest, TicksGoOnInsideAModalLoopThatATickRuns) {
  yului::harness::EnsureTestApplication();
  UiTimer timer;
  int ticks = 0;
  int ticksInside = 0;
  bool nested = false;
  timer.Start(2000, [&] {
    ++ticks;
    // Only the first tick opens the inner loop; the ticks that arrive inside it are counted and
    // return here.
    if (nested) return;
    nested = true;
    QEventLoop loop;
    UiTimer guard;
    // A limit a thousand times the timer's period. If the ticks stop, the inner loop still ends,
    // with too few of them counted, and the test fails where it would otherwise hang.
    guard.Start(2000000, [&] { loop.quit(); });
    UiTimer watch;
    watch.Start(1000, [&] {
      // The first tick is the one running this loop, so reaching 4 takes three more from inside
      // it.
      if (ticks >= 4) loop.quit();
    });
    loop.exec();
    // Taken as the inner loop ends, so ticks that come later in the outer loop cannot make up for
    // missing ones.
    ticksInside = ticks;
  });
  QEventLoop outer;
  UiTimer stop;
  // The same kind of limit for the outer loop, longer than the inner one.
  stop.Start(3000000, [&] { outer.quit(); });
  UiTimer done;
  done.Start(1000, [&] {
    if (nested && ticks >= 4) outer.quit();
  });
  outer.exec();
  timer.Stop();
  EXPECT_GE(ticksInside, 4) << "the timer stopped while its tick ran a modal loop";
}

TEST(EventPumpTest, NothingThrownCrossesQtsDispatch) {
  yului::harness::UiPump pump;
  struct Faulty : UI_Node {
    bool UI_DoMouseEvent(UI_Node*, const MouseEvent& e) override {
      // Only the press throws; other mouse actions are taken as handled.
      if (e.GetAction() == MouseEvent::kPress)
        yulcore::config::ThrowError(1, "$$$/Test/Broken=The handler broke");
      return true;
    }
    // Throws on every paint, so showing the window is enough to bring this failure about.
    void UI_Draw(yului::drawbot::DrawContext&) override { throw std::runtime_error("drawing failed"); }
  };
  boost::intrusive_ptr<UI_Window> window(new UI_Window);
  window->UI_SetLocalRectF({0, 0, 100, 100});
  boost::intrusive_ptr<Faulty> faulty(new Faulty);
  faulty->UI_SetLocalRectF({0, 0, 50, 50});
  window->ChildPushBack(faulty);
  // Has to start before the window is shown, since the first paint already writes to the error
  // stream.
  testing::internal::CaptureStderr();
  window->ShowWindow();
  pump.Drain();
  QTest::mouseClick(window->GetWindowWidget(), Qt::LeftButton, {}, QPoint(10, 10));
  bool laterRan = false;
  // Throws a plain int, which no handler for std::exception would catch; it must be reported as
  // error 7.
  base::UiQueue::Get().Post([] { throw 7; });
  base::UiQueue::Get().Post([&] { laterRan = true; });
  QEventLoop loop;
  // Queued behind the two tasks above, so the loop does not end before both have had their turn.
  base::UiQueue::Get().Post([&] { loop.quit(); });
  loop.exec();
  std::string err = testing::internal::GetCapturedStderr();
  // Only the part of the thrown string after the equals sign is looked for.
  EXPECT_NE(err.find("The handler broke"), std::string::npos) << err;
  EXPECT_NE(err.find("drawing failed"), std::string::npos) << err;
  EXPECT_NE(err.find("error 7"), std::string::npos) << err;
  EXPECT_TRUE(laterRan);  // the queue goes on after a task that threw
}

TEST(ThemeTest, ColoursFollowTheBrightnessBetweenKeyFrames) {
  yului::harness::UiPump pump;
  Theme& theme = Theme::Get();
  for (int id : {14, 15, 18, 20, 24, 232, 234, 235, 277, 278, 279, 280, 281, 282, 305})
    EXPECT_TRUE(theme.Has(id)) << id;
  const char* file =
      "<YULColorThemes version=\"2\" defaultBrightness=\"0.5\" iconType=\"1\">"
      "<color id=\"7\"><keyframe brightness=\"0\" red=\"0\" green=\"0\" blue=\"0\"/>"
      "<keyframe brightness=\"1\" red=\"1\" green=\"0.5\" blue=\"0\" "
      "alpha=\"0.5\"/></color></YULColorThemes>";
  KeyframeThemeParser parser(theme);
  auto xml = yulcore::xml::GetParser(&parser);
  ASSERT_TRUE(xml->ParseBuffer(file, std::strlen(file)));
  EXPECT_FALSE(parser.Failed()) << parser.Error();
  EXPECT_EQ(GetDefaultBrightness(), 0.5f);
  EXPECT_EQ(GetIconType(), 1);
  // The file's default brightness, 0.5, lies half way between the key frames: red 0.5, green 0.25
  // and alpha 0.75. The first frame gives no alpha and counts as 1, so alpha is the mean of 1 and
  // 0.5.
  EXPECT_EQ(GetColor(7), (UI_Color{0.5f, 0.25f, 0, 0.75f}));
  theme.SetBrightness(1);
  EXPECT_EQ(GetColor(7), (UI_Color{1, 0.5f, 0, 0.5f}));
  EXPECT_EQ(GetColor(277), (UI_Color{0.5f, 0.5f, 0.5f, 1}));  // not in this file
  KeyframeThemeParser bad(theme);
  const char* old = "<YULColorThemes version=\"1\"/>";
  // The result of the parse is not looked at; a theme of version 1 has to show up in the parser's
  // own Failed.
  yulcore::xml::GetParser(&bad)->ParseBuffer(old, std::strlen(old));
  EXPECT_TRUE(bad.Failed());
  // Back to the toolkit's own theme for the tests that follow.
  std::span<const std::uint8_t> own = base::ResourceTable::Get().Find("xml", "YULColorThemesV2");
  KeyframeThemeParser again(theme);
  yulcore::xml::GetParser(&again)->ParseBuffer(own.data(), own.size());
  // The theme is one object for the whole process, so the colours and brightness changed here
  // would otherwise reach other tests.
  theme.SetBrightness(theme.GetDefaultBrightness());
  EXPECT_TRUE(theme.Has(277));
}

TEST(NodeManagerTest, ActivationAndOSEventHooksReachTheirFunctions) {
  yului::harness::UiPump pump;
  std::vector<bool> activations;
  UI_NodeManager::Get().InstallApplicationActivationChangedFunction(
      std::make_shared<UI_NodeManager::ActivationFunction>(
          [&](bool active) { activations.push_back(active); }));
  UI_NodeManager::Get().NotifyApplicationActivationChanged(false);
  UI_NodeManager::Get().NotifyApplicationActivationChanged(true);
  // The installed function refers to this test's vector, so it is unregistered before the test
  // ends. The third notification then reaches nobody and the list keeps two entries.
  UI_NodeManager::Get().UnregisterFunctions();
  UI_NodeManager::Get().NotifyApplicationActivationChanged(false);
  EXPECT_EQ(activations, (std::vector<bool>{false, true}));

  boost::intrusive_ptr<UI_Window> main(new UI_Window);
  std::vector<std::string> seen;
  main->UI_SetClientOSEventFunc(
      [&](const OSEvent& e) { seen.push_back("first " + std::to_string(e.message)); });
  // A later function keeps the one before it and calls it first.
  UI_Node::ClientOSEventFunc previous = main->UI_GetClientOSEventFunc();
  // Setting a function replaces the one before, so the new one carries a copy of it and calls it
  // first; that is how both run.
  main->UI_SetClientOSEventFunc([&, previous](const OSEvent& e) {
    previous(e);
    seen.push_back("second " + std::to_string(e.wParam));
  });
  OSEvent event;
  event.message = OSEvent::kDeviceChange;
  event.wParam = 7;
  // The window gets the broadcast without having been shown. The first function logs the message,
  // kDeviceChange, as 537 and the second the wParam, 7, so the list proves both the order and the
  // event's contents.
  UI_NodeManager::Get().BroadcastOSEvent(event);
  EXPECT_EQ(seen, (std::vector<std::string>{"first 537", "second 7"}));
}

}  // namespace
