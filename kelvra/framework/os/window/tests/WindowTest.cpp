/*
 * Drives real Window objects with made-up Qt events and compares the callbacks they make, in
 * order, with expected lists. Recorder turns callbacks into strings, and the WindowTest fixture
 * shows one Recorder of 200 by 200 and empties its log before each test. Presses and keys are
 * handled inside sendEvent, but moves, ticks, repaints and posted calls wait in a queue, so tests
 * call pump_.Drain() before they look. Two further tests check hit codes and the monitor table
 * without the fixture.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QTextCharFormat>
#include <QThread>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/UiQueue.h"
#include "framework/os/TimerThread.h"
#include "framework/os/window/MonitorTable.h"
#include "framework/os/window/Window.h"
#include "testing/TempFiles.h"
#include "yului/testing/UiPump.h"
#include "yului/ui/UI_Window.h"

namespace {

using qd::os::Keyboard;
using qd::os::Window;

// No padding or prefix: 0xFFF2 becomes "FFF2" and a tab becomes "9".
std::string Hex(char16_t c) {
  std::ostringstream out;
  out << std::hex << std::uppercase << static_cast<unsigned>(c);
  return out.str();
}

// A window that writes down every call it gets.
class Recorder : public Window {
 public:
  std::vector<std::string> log;
  std::vector<std::uint32_t> ticks;
  int paints = 0;
  float limits[4] = {0, 0, 0, 0};
  // While false, GetSizeLimits leaves the array as it came, so the window's defaults stand.
  bool changeLimits = false;

  void Clear() { log.clear(); }
  // Sets the language directly, so composition tests do not depend on the keyboard layout of the
  // machine.
  void SetLanguage(std::uint32_t language) { keyboard_.inputLanguage = language; }

 protected:
  void OnTick(std::uint32_t mask) override { ticks.push_back(mask); }
  // Paints and ticks are kept out of the log, so a stray repaint cannot upset a comparison of
  // input calls.
  void OnPaint(QPainter*, const float*) override { ++paints; }
  void GetSizeLimits(float* l) override {
    if (changeLimits) std::copy(limits, limits + 4, l);
  }
  void OnMouseMove(float x, float y) override { log.push_back("move " + P(x, y)); }
  void OnLeftDown(float x, float y) override { log.push_back("left down " + P(x, y)); }
  void OnLeftUp(float x, float y) override { log.push_back("left up " + P(x, y)); }
  void OnRightDown(float x, float y) override { log.push_back("right down " + P(x, y)); }
  void OnRightUp(float x, float y) override { log.push_back("right up " + P(x, y)); }
  void OnContextClick(float x, float y) override { log.push_back("context " + P(x, y)); }
  void OnDoubleClick(float x, float y) override { log.push_back("double " + P(x, y)); }
  void OnWheel(float, float, float, float dy) override { log.push_back("wheel " + std::to_string(int(dy))); }
  void OnKey() override { log.push_back("key " + Hex(keyboard_.text[0])); }
  // Not logged, so the expected key lists hold OnKey calls alone.
  void OnModifiersChanged() override {}
  void OnFocusLost() override { log.push_back("focus lost"); }
  void OnCompositionStart() override { log.push_back("composition start"); }
  void OnCompositionEnd() override { log.push_back("composition end"); }
  void OnCompositionChange(bool final) override {
    // The text is taken by its length, not up to a terminator.
    std::u16string text(keyboard_.text, keyboard_.textLength);
    log.push_back(std::string(final ? "result " : "composing ") +
                  QString::fromStdU16String(text).toStdString() + " cursor " +
                  std::to_string(keyboard_.cursor) + " target " + std::to_string(keyboard_.targetLength));
  }
  void OnDevicesChanged() override { log.push_back("devices changed"); }

 private:
  static std::string P(float x, float y) { return std::to_string(int(x)) + "," + std::to_string(int(y)); }
};

class WindowTest : public ::testing::Test {
 protected:
  // Creating and showing the window may log calls of their own; clearing last gives each test an
  // empty log. The paint count is not reset, so tests compare it with a value read beforehand.
  void SetUp() override {
    window_.Create(nullptr, 10, 10, 200, 200, true);
    window_.Show();
    pump_.Drain();
    window_.Clear();
  }
  QWidget* W() { return window_.GetWidget(); }
  // `button` is the one that changed and `buttons` those held afterwards, so a release passes
  // NoButton for the second. sendEvent delivers before it returns, which lets the event live on
  // the stack.
  void Mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPointF at) {
    QMouseEvent e(type, at, W()->mapToGlobal(at), button, buttons, {});
    QApplication::sendEvent(W(), &e);
  }
  void KeyPress(int key, Qt::KeyboardModifiers mods, const QString& text = {}) {
    QKeyEvent e(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(W(), &e);
  }

  // Declared before window_, so the pump is built first and outlives the window.
  yului::harness::UiPump pump_;
  Recorder window_;
};

// In a 200 by 200 window, 5 and 195 lie in the edge bands and 100 in neither. A border hit at
// 100,100 still gets a code, 15. When maximised, border and caption give 0, as there is nothing to
// drag, while the client area still gives 1.
TEST(WindowHitTest, BandsOfAFramelessWindow) {
  struct Case {
    int hit;
    float x, y;
    bool maximised;
    int code;
  } cases[] = {
      {Window::kHitBorder, 5, 5, false, 13},     {Window::kHitBorder, 5, 100, false, 10},
      {Window::kHitBorder, 100, 100, false, 15}, {Window::kHitBorder, 100, 5, false, 12},
      {Window::kHitBorder, 195, 5, false, 14},   {Window::kHitBorder, 195, 100, false, 11},
      {Window::kHitBorder, 195, 195, false, 17}, {Window::kHitBorder, 5, 195, false, 16},
      {Window::kHitCaption, 100, 5, false, 2},   {Window::kHitClient, 5, 5, false, 1},
      {Window::kHitNowhere, 5, 5, false, 0},     {Window::kHitBorder, 5, 5, true, 0},
      {Window::kHitCaption, 100, 5, true, 0},    {Window::kHitClient, 100, 100, true, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Window::NonClientCode(c.hit, c.x, c.y, 200, 200, c.maximised), c.code)
        << c.hit << " at " << c.x << "," << c.y << (c.maximised ? " maximised" : "");
}

// Some keys make two calls, a key code and then a character: Tab gives FFF5, then 9. Backtab also
// ends in 9 although its text is empty. Alt+A gives the capital 41, while plain A gives 61 from
// its text. F10 lies nine above F1: FFD9 + 9 = FFE2.
TEST_F(WindowTest, KeysBecomeTheFrameworksKeyCodes) {
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    QString text;
    std::vector<std::string> calls;
  } cases[] = {
      {Qt::Key_Backtab, Qt::ShiftModifier, "", {"key FFF2", "key 9"}},
      {Qt::Key_Tab, {}, "\t", {"key FFF5", "key 9"}},
      {Qt::Key_A, Qt::AltModifier, "a", {"key 41"}},
      {Qt::Key_F10, {}, "", {"key FFE2"}},
      {Qt::Key_F1, {}, "", {"key FFD9"}},
      {Qt::Key_Escape, {}, "\x1b", {"key 1B", "key 1B"}},
      {Qt::Key_Return, {}, "\r", {"key FFF3", "key D"}},
      {Qt::Key_Up, {}, "", {"key FFFF"}},
      {Qt::Key_PageDown, {}, "", {"key FFF6"}},
      {Qt::Key_A, {}, "a", {"key 61"}},
      {Qt::Key_5, Qt::AltModifier | Qt::KeypadModifier, "5", {}},  // Alt+keypad: the platform's
  };
  for (const Case& c : cases) {
    window_.Clear();
    KeyPress(c.key, c.mods, c.text);
    EXPECT_EQ(window_.log, c.calls) << QKeySequence(c.key).toString().toStdString();
  }
}

TEST_F(WindowTest, CompositionFollowsTheInputLanguage) {
  struct Locale {
    const char* name;
    std::uint32_t language;
  } locales[] = {{"zh_TW", Keyboard::kChineseTraditional},
                 {"zh_HK", Keyboard::kChineseTraditional},
                 {"ja_JP", Keyboard::kJapanese},
                 {"ko_KR", Keyboard::kKorean},
                 {"zh_CN", Keyboard::kChineseSimplified},
                 {"de_DE", Keyboard::kOther},
                 {"en_US", Keyboard::kOther}};
  for (const Locale& l : locales) EXPECT_EQ(Keyboard::LanguageOf(QLocale(l.name)), l.language) << l.name;

  // Sends what an input method would: the cursor at 1 and an underlined run of two characters from
  // 1, which the widget passes on as cursor 1, target 2. An empty commit means the composition
  // goes on.
  auto compose = [&](const QString& preedit, const QString& commit) {
    QTextCharFormat format;
    format.setFontUnderline(true);
    QList<QInputMethodEvent::Attribute> attributes = {
        {QInputMethodEvent::Cursor, 1, 1, QVariant()},
        {QInputMethodEvent::TextFormat, 1, 2, QVariant(format)},
    };
    QInputMethodEvent e(preedit, attributes);
    e.setCommitString(commit);
    QApplication::sendEvent(W(), &e);
  };
  struct Case {
    std::uint32_t language;
    std::vector<std::string> calls;
  } cases[] = {
      {Keyboard::kChineseSimplified,
       {"composition start", "composing nihao cursor 1 target 2", "composing nihao cursor 1 target 2",
        "result \xe4\xbd\xa0\xe5\xa5\xbd cursor 0 target 0", "composition end"}},
      {Keyboard::kJapanese,
       {"composition start", "composing nihao cursor 1 target 0", "composing nihao cursor 1 target 0",
        "result \xe4\xbd\xa0\xe5\xa5\xbd cursor 0 target 0", "composition end"}},
      {Keyboard::kKorean,
       {"composition start", "composing nihao cursor 0 target 0", "composing nihao cursor 0 target 0",
        "result \xe4\xbd\xa0\xe5\xa5\xbd cursor 0 target 0", "composition end"}},
  };
  // The same three events give different numbers by language: simplified Chinese keeps cursor and
  // target, Japanese drops the target and Korean drops both. A repeated preedit is reported again
  // without a second start, and the result carries 0 and 0 although the commit event has the same
  // attributes.
  for (const Case& c : cases) {
    window_.SetLanguage(c.language);
    window_.Clear();
    compose("nihao", "");
    compose("nihao", "");
    compose("", QString::fromUtf8("\xe4\xbd\xa0\xe5\xa5\xbd"));
    EXPECT_EQ(window_.log, c.calls) << c.language;
  }
}

TEST_F(WindowTest, ContextClickOnlyWhenThePointerStayedInTheCapture) {
  // A press and release on one spot: the capture ends, logged as "focus lost", before the context
  // click is reported.
  Mouse(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, {20, 30});
  Mouse(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, {20, 30});
  EXPECT_EQ(window_.log,
            (std::vector<std::string>{"right down 20,30", "right up 20,30", "focus lost", "context 20,30"}));
  window_.Clear();
  Mouse(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, {20, 30});
  window_.CaptureLost();  // the capture went elsewhere, and the pointer moved on its own
  Mouse(QEvent::MouseMove, Qt::NoButton, Qt::RightButton, {60, 70});
  // Lets the queued move reach the log before the release is sent.
  pump_.Drain();
  Mouse(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, {60, 70});
  EXPECT_EQ(window_.log,
            (std::vector<std::string>{"right down 20,30", "focus lost", "move 60,70", "right up 60,70"}));
}

TEST_F(WindowTest, QueuedMovesAreHandledOnceWithTheNewestPosition) {
  Mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, {1, 1});
  Mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, {2, 2});
  Mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, {3, 3});
  // The widget has received all three moves, but none is reported until the queue runs.
  EXPECT_TRUE(window_.log.empty());
  pump_.Drain();
  EXPECT_EQ(window_.log, std::vector<std::string>{"move 3,3"});
  EXPECT_EQ(window_.GetLastX(), 3);
  EXPECT_TRUE(window_.IsHovering());
  // A press handles a move queued before it first.
  window_.Clear();
  // No Drain here: the press itself must bring out the waiting move, so the calls keep the order
  // of the input.
  Mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, {5, 5});
  Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {6, 6});
  EXPECT_EQ(window_.log, (std::vector<std::string>{"move 5,5", "left down 6,6"}));
  EXPECT_FALSE(window_.IsHovering());
}

TEST_F(WindowTest, TicksCoalesceAndAQuitDuringTicksIsNotLost) {
  // Three periods of 66,666 microseconds end at 199,998, just inside 200 milliseconds.
  pump_.Advance(200);  // three ticks at 15 Hz, each handled in turn
  EXPECT_EQ(window_.ticks, (std::vector<std::uint32_t>{0, 1, 0}));
  window_.ticks.clear();
  // Ticks that pile up while the UI thread is busy come as one, with the
  // newest tick's mask; a quit queued among them still ends the loop.
  pump_.Clock().Advance(4 * 66666 + 1);  // ticks 4 to 7 fall due, nothing runs yet
  QEventLoop loop;
  // loop.exec() returns only if this call runs, so a lost quit would hang the test instead of
  // failing it.
  base::UiQueue::Get().Post([&] { loop.quit(); });
  loop.exec();
  pump_.Drain();
  // Only the last tick counts: the clock stands at 200,000 + 266,665 = 466,665 microseconds, just
  // past tick 7 at 466,662 and well before tick 8.
  EXPECT_EQ(window_.ticks, (std::vector<std::uint32_t>{qd::os::TimerThread::DivisorMask(7)}));
}

TEST_F(WindowTest, AFrontImageRepaintsWithoutOnPaintAndInvalidateAsksForIt) {
  pump_.Drain();
  int paints = window_.paints;
  QImage picture(200, 200, QImage::Format_RGB32);
  picture.fill(QColor(10, 200, 30));
  // The image is set from another thread, as a renderer would do; the join makes sure it is in
  // place before the queue is drained.
  std::thread renderer([&] { window_.SetFrontImage(picture); });
  renderer.join();
  pump_.Drain();
  // grab() makes the widget paint itself, so the pixel read back has gone through paintEvent.
  QImage shown = W()->grab().toImage();
  EXPECT_EQ(shown.pixelColor(100, 100), QColor(10, 200, 30));
  EXPECT_EQ(window_.paints, paints + 1);  // the grab is an exposure: OnPaint once
  paints = window_.paints;
  std::thread([&] { window_.SetFrontImage(picture); }).join();
  pump_.Drain();
  EXPECT_EQ(window_.paints, paints);  // the new image alone does not ask for OnPaint
  std::thread([&] { window_.Invalidate(); }).join();
  pump_.Drain();
  EXPECT_EQ(window_.paints, paints + 1);

  // BGRA pixels from a device's back buffer.
  std::vector<std::uint8_t> bgra(4 * 4 * 2, 0);
  // Eight pixels of four bytes. The fourth byte stays 0, yet the colour read back below is opaque,
  // so the image must not take it as transparency.
  for (int i = 0; i < 8; ++i) {
    bgra[i * 4 + 0] = 255;  // blue
    bgra[i * 4 + 2] = 0;
  }
  // 16 is the length of a row in bytes: 4 pixels of 4 bytes.
  window_.SetFrontImage(bgra.data(), 4, 2, 16);
  EXPECT_EQ(window_.GetFrontImage().pixelColor(0, 0), QColor(0, 0, 255));
  EXPECT_EQ(Window::FromHandle(window_.GetHandle()), &window_);
}

TEST_F(WindowTest, PostedCallsRunOnTheUiThread) {
  struct Target : Recorder {
    std::thread::id ranOn;
    void Mark() { ranOn = std::this_thread::get_id(); }
  };
  Target target;
  target.Create(nullptr, 0, 0, 50, 50, false);
  std::thread([&] {
    // The test never deletes these objects; posting one hands it over.
    target.PostAppMessage(new Window::CallDelayer0<Target>(&target, &Target::Mark));
  }).join();
  pump_.Drain();
  EXPECT_EQ(target.ranOn, std::this_thread::get_id());
  // The handle is null as soon as Close returns, with no Drain between. The target itself stays on
  // the stack, so the later post still has a live object to call.
  target.Close(true);
  EXPECT_EQ(target.GetHandle(), nullptr);
  target.PostAppMessage(new Window::CallDelayer0<Target>(&target, &Target::Mark));  // deleted, not run
  pump_.Drain();
}

TEST(MonitorTableTest, SixteenMonitorsAreKeptAndTheSeventeenthDropped) {
  yului::harness::UiPump pump;
  // Only the addresses matter, as distinct monitor handles. Static storage lets the lambda use
  // them without a capture, and 20 is enough for the 17 made below.
  static int tokens[20];
  qd::os::MonitorTable::SetSourceForTest([] {
    std::vector<qd::os::MonitorTable::Entry> monitors;
    for (int i = 0; i < 17; ++i)
      monitors.push_back({&tokens[i], float(i * 100), 0, float(i * 100 + 100), 100});
    // Makes 18 entries for 17 monitors. Entry 8 must still start at 800; had the duplicate taken a
    // slot, it would be monitor 7 at 700.
    monitors.insert(monitors.begin() + 3, {&tokens[1], 0, 0, 1, 1});  // the same monitor twice
    return monitors;
  });
  qd::os::MonitorTable::Refresh();
  EXPECT_EQ(qd::os::MonitorTable::GetCount(), 16u);
  EXPECT_EQ(qd::os::MonitorTable::GetEntry(8).handle, &tokens[8]);
  EXPECT_EQ(qd::os::MonitorTable::GetEntry(8).left, 800);
  EXPECT_EQ(qd::os::MonitorTable::GetEntry(15).handle, &tokens[15]);
  // An index past the end gives an entry with a null handle.
  EXPECT_EQ(qd::os::MonitorTable::GetEntry(16).handle, nullptr);
  // The table is shared by the process, so the usual source is put back and read again for later
  // tests.
  qd::os::MonitorTable::SetSourceForTest(nullptr);
  qd::os::MonitorTable::Refresh();
  EXPECT_GE(qd::os::MonitorTable::GetCount(), 1u);
}

TEST_F(WindowTest, SizeLimitsDefaultToThirtyTwoAndTheScreen) {
  QSize screen = QGuiApplication::primaryScreen()->size();
  Window::SizeLimits limits = window_.ComputeSizeLimits();
  EXPECT_EQ(limits.minWidth, 32);
  EXPECT_EQ(limits.minHeight, 32);
  EXPECT_EQ(limits.maxWidth, screen.width());
  EXPECT_EQ(limits.maxHeight, screen.height());
  // The maximised window sits at screen size minus maximum size, which is 0 while the two are
  // equal.
  EXPECT_EQ(limits.maximisedX, 0);
  EXPECT_EQ(limits.maximisedY, 0);
  EXPECT_EQ(W()->minimumSize(), QSize(32, 32));
  window_.changeLimits = true;
  // The first value is the least width and the third the greatest. With a maximum of 640, a screen
  // 1920 wide would put the maximised window at 1920 - 640 = 1280.
  std::copy_n(std::begin({100.f, 50.f, 640.f, 480.f}), 4, window_.limits);
  limits = window_.ComputeSizeLimits();
  EXPECT_EQ(limits.minWidth, 100);
  EXPECT_EQ(limits.maximisedX, screen.width() - 640);
}

// The capture stand-in's settings file is the list of cameras; the file is
// named before the first window starts watching it.
const std::string kSettings = [] {
  std::string path = kelvra::testkit::TempPath("capture-settings.txt");
  setenv("KELVRA_CAPTURE_SETTINGS", path.c_str(), 1);
  // The temporary stream closes at the end of the statement, so the file is complete before its
  // path is used.
  std::ofstream(path) << "synthetic.enabled = 1\n";
  return path;
}();

TEST_F(WindowTest, AChangeOfTheCaptureSettingsIsADeviceChange) {
  std::vector<std::uint64_t> osEvents;
  boost::intrusive_ptr<yului::ui::UI_Window> main(new yului::ui::UI_Window);
  main->UI_SetClientOSEventFunc([&](const yului::ui::OSEvent& e) {
    if (e.message == yului::ui::OSEvent::kDeviceChange) osEvents.push_back(e.wParam);
  });
  // Appending changes the watched file; the stream closes at once, which writes the line out.
  std::ofstream(kSettings, std::ios::app) << "dv.file = /nowhere.dv\n";
  QElapsedTimer waited;
  waited.start();
  // The file watch runs in real time, not on the pump's clock, so this polls for up to three
  // seconds and stops at the first event.
  while (osEvents.empty() && waited.elapsed() < 3000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  ASSERT_FALSE(osEvents.empty());
  EXPECT_EQ(osEvents[0], 7u);
  // The same change must also reach the fixture's ordinary window, not just the UI_Window.
  EXPECT_NE(std::find(window_.log.begin(), window_.log.end(), "devices changed"), window_.log.end());
}

}  // namespace
