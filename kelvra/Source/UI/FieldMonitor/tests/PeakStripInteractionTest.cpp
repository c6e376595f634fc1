// The audio peak strip under the pointer: scrubbing, dragging the in and out
// points (also past each other), moving comment markers as one undo step,
// hovering and double-clicking markers, and the cursors, driven by mouse
// events on the strip's window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include "Source/UI/FieldMonitor/AudioPeakWindow.h"
#include "Source/UI/FieldMonitor/AudioPeak_SubWindowView.h"
#include "Source/UI/FieldMonitor/tests/FakeTransportServices.h"
#include "base/UiQueue.h"
#include "model/ClipAtoms.h"
#include "model/UndoRedoMgr.h"
#include "model/testkit/ClipTestSupport.h"
#include "yulmediatypes/TickTime.h"
#include "yului/testing/UiDriver.h"
#include "yului/testing/UiPump.h"
#include "yului/testing/UiTestApplication.h"
#include "yului/ui/UI_Window.h"

namespace {

using fieldmonitortest::FakeTransportServices;
using kelvra::mezzanine::AudioPeakWindow;
using kelvra::mezzanine::PeakStripMark;
using Source = kelvra::ui::TransportServices::Source;

constexpr std::int64_t kSecond = yulmediatypes::kTicksPerSecond;
constexpr std::int64_t kFrame = kSecond / 25;
constexpr std::int64_t kInvalid = yulmediatypes::kTime_Invalid;
// One pixel, one column and one frame each: 256 PAL frames on 256 pixels.
constexpr int kWidth = 256, kHeight = 44;
constexpr std::int64_t kFrames = 256;

std::string Ticks(std::int64_t frames) { return std::to_string(frames * kFrame); }

// The transport controls as the strip sees them: what it was told, in order
// with the crossbar's calls.
struct Handler : kelvra::mezzanine::CommentMarkerHandler {
  explicit Handler(std::vector<std::string>& log) : calls(log) {}
  void OnCommentMarkerHover(const PeakStripMark* mark) override {
    calls.push_back("Hover " + std::to_string(mark->start / kFrame));
  }
  void OnCommentMarkerHoverEnd() override { calls.push_back("HoverEnd"); }
  void OnCommentMarkerActivate(const PeakStripMark* mark) override {
    calls.push_back("Activate " + std::to_string(mark->start / kFrame));
  }
  std::vector<std::string>& calls;
};

struct PeakStripInteraction : ::testing::Test {
  PeakStripInteraction() {
    yului::harness::EnsureTestApplication();
    clip = cliptest::MakeClip(&host);
    clip->SetFrameDuration(kFrame);
    clip->SetDuration(kFrames * kFrame);
    // The camera's time code starts at one hour; the points count from the
    // clip's start.
    clip->SetStartTime(3600 * kSecond);
    clip->SetStatus(kelvra::ui::OnlineAnalyzed, false);
    kelvra::ui::ClipAudioHistory history;
    for (int b = 0; b < 4; ++b)
      history.MutableBytes()[8204 + b] =
          static_cast<std::uint8_t>(static_cast<std::uint32_t>(kFrames) >> (8 * b));
    clip->SetAudioHistory(history);

    window.reset(new yului::ui::UI_Window(u"strip"));
    window->UI_SetLocalRectF({0, 0, kWidth, kHeight});
    view.reset(new kelvra::ui::AudioPeak_SubWindowView);
    window->ChildPushBack(view);
    view->UI_SetLocalRectF({0, 0, kWidth, kHeight});
    view->UI_Show(true);
    window->ShowWindow();
    view->CreateStripWindow();
    pump.Drain();
    strip = view->GetStripWindow();
    strip->SetMarkerHandler(&handler);
    services.source = Source::kPlayer;
    services.scrubAudio = false;
    strip->CurrentClipChanged(nullptr, clip, 1);
    strip->CurrentTime(nullptr, 128 * kFrame, 0);
    services.calls.clear();
  }
  ~PeakStripInteraction() override {
    window->ChildRemove(view.get());
    view.reset();
    window->CloseWindow();
    window.reset();
    kelvra::ui::UndoRedoMgr::Destroy();
    base::UiQueue::Get().Drain();
  }

  // The clip's points as the strip shows them after the clip changed.
  void Points(std::int64_t in, std::int64_t out) {
    clip->ClearVideoInPoint();
    clip->ClearVideoOutPoint();
    if (in != kInvalid) clip->SetVideoInPoint(in * kFrame);
    if (out != kInvalid) clip->SetVideoOutPoint(out * kFrame);
    strip->ClipChanged(nullptr, clip);
    services.calls.clear();
  }
  void AddMarker(std::int64_t frame, const std::u16string& note = u"") {
    clip->AddUserDefect(frame * kFrame, note);
    base::UiQueue::Get().Drain();
  }
  std::vector<std::int64_t> MarkerFrames() {
    std::vector<std::int64_t> frames;
    for (std::int32_t i = 0; i < clip->UserDefects().Count(); ++i) {
      qd::ctrl::AnalyzerDefect d;
      clip->UserDefects().Read(i, d);
      frames.push_back(d.start / kFrame);
    }
    return frames;
  }

  // Mouse events as the window system sends them to the strip's window:
  // pixels in the window, anywhere (a drag leaves the window).
  void Send(QEvent::Type type, float x, float y, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QWidget* widget = strip->GetWidget();
    const QPointF at(x, y);
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
    pump.Drain();
  }
  void Move(float x, float y = 20, Qt::MouseButtons buttons = Qt::NoButton) {
    Send(QEvent::MouseMove, x, y, Qt::NoButton, buttons);
  }
  void Press(float x, float y = 20) { Send(QEvent::MouseButtonPress, x, y, Qt::LeftButton, Qt::LeftButton); }
  void Release(float x, float y = 20) {
    Send(QEvent::MouseButtonRelease, x, y, Qt::LeftButton, Qt::NoButton);
  }
  void Drag(float from, float to, float y = 20) {
    Move(from, y);
    Press(from, y);
    Move((from + to) / 2, y, Qt::LeftButton);
    Move(to, y, Qt::LeftButton);
    Release(to, y);
  }

  yului::harness::UiPump pump;
  cliptest::TestHost host;
  FakeTransportServices services;
  Handler handler{services.calls};
  kelvra::ui::CClipInfoPtr clip;
  boost::intrusive_ptr<yului::ui::UI_Window> window;
  boost::intrusive_ptr<kelvra::ui::AudioPeak_SubWindowView> view;
  AudioPeakWindow* strip = nullptr;
};

TEST_F(PeakStripInteraction, APlainPressScrubsThePlayerAlongTheFrameGrid) {
  ASSERT_EQ(strip->GetWidget()->width(), kWidth);
  ASSERT_EQ(strip->GetColumnCount(), static_cast<float>(kWidth));
  Press(40.5f);
  Move(60.7f, 20, Qt::LeftButton);
  strip->CurrentTime(nullptr, 60 * kFrame, 0);
  EXPECT_FLOAT_EQ(strip->GetPositionFraction(), 60.0f / kWidth) << "plain scrubbing moves the line";
  Release(60.7f);
  EXPECT_EQ(services.calls,
            (std::vector<std::string>{"BeginScrub " + Ticks(40), "ScrubTo " + Ticks(60), "EndScrub"}));

  // While the crossbar records a press does nothing; the release still ends
  // the scrub.
  services.recording = true;
  services.calls.clear();
  Press(100);
  Move(120, 20, Qt::LeftButton);
  Release(120);
  EXPECT_EQ(services.calls, (std::vector<std::string>{"EndScrub"}));
}

TEST_F(PeakStripInteraction, InAndOutHandlesDragAndSwapWithinTheClip) {
  struct Case {
    const char* what;
    std::int64_t in, out;  // frames before the drag
    float from, to;        // pixels
    std::int64_t wantIn, wantOut;
  };
  // The out point's shading ends after its frame: its handle is one pixel
  // right of the point.
  const Case cases[] = {
      {"in point moved", 75, 180, 75, 100, 100, 180},
      {"out point moved", 75, 180, 181, 200, 75, 200},
      {"in dragged past out: old out in, out at the clip's last frame", 75, 180, 75, 220, 180, kFrames - 1},
      {"out dragged before in: old in out, in at the clip's start", 75, 180, 181, 40, 0, 75},
      {"in point without an out point", 75, kInvalid, 75, 230, 230, kInvalid},
      {"in point dropped on the clip's end: refused", 75, kInvalid, 75, 256, 75, kInvalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Points(c.in, c.out);
    Drag(c.from, c.to);
    EXPECT_FALSE(strip->IsDraggingIn() || strip->IsDraggingOut());
    EXPECT_EQ(clip->GetVideoInPoint(), c.wantIn == kInvalid ? kInvalid : c.wantIn * kFrame);
    EXPECT_EQ(clip->GetVideoOutPoint(), c.wantOut == kInvalid ? kInvalid : c.wantOut * kFrame);
    // The shading shows the points the clip kept.
    EXPECT_FLOAT_EQ(strip->GetInFraction(), static_cast<float>(c.wantIn) / kWidth);
    EXPECT_EQ(strip->OutShown(), c.wantOut != kInvalid);
    if (c.wantOut != kInvalid) {
      EXPECT_FLOAT_EQ(strip->GetOutFraction(), (c.wantOut + 1.0f) / kWidth);
    }
    // The release scrubs back to the line, which the drag did not move.
    ASSERT_GE(services.calls.size(), 2u);
    EXPECT_EQ(services.calls[services.calls.size() - 2], "ScrubTo " + Ticks(128));
    EXPECT_EQ(services.calls.back(), "EndScrub");
    EXPECT_EQ(strip->GetCursorNumber(), 0);
  }
}

TEST_F(PeakStripInteraction, ThePositionLineWinsAndEqualPointsSplitTheirHandle) {
  // A point under the line: the press scrubs, it does not grab the point.
  Points(127, 200);
  Press(128.4f);
  EXPECT_FALSE(strip->IsDraggingIn());
  Release(128.4f);

  // In and out on frame 60: the in point's handle ends at its pixel, the
  // out point's (one frame on) starts there. (A click on a handle sets the
  // point where it lets go: each press starts from frame 60 again.)
  const struct {
    float x;
    bool in, out;
  } presses[] = {
      {58, true, false}, {59.5f, true, false}, {61.5f, false, true}, {63, false, true}, {66, false, false}};
  for (const auto& p : presses) {
    SCOPED_TRACE(p.x);
    Points(60, 60);
    Move(p.x);
    EXPECT_EQ(strip->GetCursorNumber(), p.in || p.out ? 15 : 0);
    Press(p.x);
    EXPECT_EQ(strip->IsDraggingIn(), p.in);
    EXPECT_EQ(strip->IsDraggingOut(), p.out);
    Release(p.x);
  }
  // While a point is dragged, position messages leave the line alone.
  Points(60, 100);
  Press(59);
  strip->CurrentTime(nullptr, 10 * kFrame, 0);
  EXPECT_FLOAT_EQ(strip->GetPositionFraction(), 128.0f / kWidth);
  Release(59);
}

TEST_F(PeakStripInteraction, AMovedMarkerIsOneUndoStepAndAClickIsNone) {
  AddMarker(100, u"slate");
  AddMarker(150);
  kelvra::ui::UndoRedoMgr* undo = kelvra::ui::UndoRedoMgr::Get();
  undo->ClearUndo();

  // Hover: the handler hears of the marker under the pointer once, and of
  // its leaving.
  Move(90, 3);
  Move(103, 3);
  EXPECT_EQ(strip->GetCursorNumber(), 13);
  Move(105, 5);
  Move(103, 30);
  EXPECT_EQ(services.calls, (std::vector<std::string>{"Hover 100", "HoverEnd"}));

  // A press and release on the marker without moving: a seek, no step.
  services.calls.clear();
  Move(103, 3);
  Press(103, 3);
  EXPECT_EQ(strip->GetCursorNumber(), 14);
  Release(103, 3);
  EXPECT_FALSE(undo->CanUndo());
  EXPECT_EQ(MarkerFrames(), (std::vector<std::int64_t>{100, 150}));
  EXPECT_EQ(services.calls[1], "SeekPlayer " + Ticks(100));

  // Dragged to pixel 200: the icon follows the pointer, and the drop is one
  // step "Move Comment Marker".
  Move(103, 3);
  Press(103, 3);
  Move(200, 3, Qt::LeftButton);
  EXPECT_EQ(strip->GetCommentMarks()[0].x, 200) << "the icon at the pointer's column";
  Release(200, 3);
  EXPECT_EQ(MarkerFrames(), (std::vector<std::int64_t>{200, 150}));
  ASSERT_TRUE(undo->CanUndo());
  EXPECT_EQ(std::u16string(undo->GetUndoLabel()), u"Move Comment Marker");
  EXPECT_FALSE(host.indexed.empty()) << "the metadata index hears of it";
  undo->Undo();
  EXPECT_EQ(MarkerFrames(), (std::vector<std::int64_t>{100, 150}));
  EXPECT_FALSE(undo->CanUndo());

  // Onto another marker: the nearest free start, five frames back.
  base::UiQueue::Get().Drain();
  Move(103, 3);
  Press(103, 3);
  Move(150, 3, Qt::LeftButton);
  Release(150, 3);
  EXPECT_EQ(MarkerFrames(), (std::vector<std::int64_t>{145, 150}));

  // Dropped past the right edge: the icon's width from it.
  base::UiQueue::Get().Drain();
  Move(147, 3);
  Press(147, 3);
  Move(300, 3, Qt::LeftButton);
  Release(300, 3);
  EXPECT_EQ(MarkerFrames(), (std::vector<std::int64_t>{kWidth - 11, 150}));
}

TEST_F(PeakStripInteraction, DoubleClickEndsTheHoverSeeksAndActivates) {
  AddMarker(100, u"slate");
  Move(104, 4);
  services.calls.clear();
  Send(QEvent::MouseButtonDblClick, 104, 4, Qt::LeftButton, Qt::LeftButton);
  Release(104, 4);
  EXPECT_EQ(services.calls,
            (std::vector<std::string>{"HoverEnd", "SeekPlayer " + Ticks(100), "Activate 100", "EndScrub"}));
  EXPECT_FALSE(strip->IsHoveringMarker());

  // Away from a marker a double-click activates nothing.
  services.calls.clear();
  Send(QEvent::MouseButtonDblClick, 30, 4, Qt::LeftButton, Qt::LeftButton);
  EXPECT_TRUE(services.calls.empty());
}

}  // namespace
