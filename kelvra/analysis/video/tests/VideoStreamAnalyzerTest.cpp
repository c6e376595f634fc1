/*
 * Feeds a VideoStreamAnalyzer with flat synthetic frames and checks what its listeners and
 * renderers get. Alert tests analyze frames first, sometimes on a second thread, and listeners
 * hear the result only when the test drains the UI queue, so the order of frames, listener removal
 * and drain decides what is recorded. Renderer tests pass an analysis straight to the analyzer and
 * count the calls that come through, or read the mask of requests that the renderers' own masks
 * add up to. The last test goes through the stream interface instead: begin a frame, analyze its
 * rows, end it, notify.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "analysis/testkit/VideoTestSupport.h"
#include "analysis/video/VideoStreamAnalyzer.h"
#include "base/UiQueue.h"

namespace {

using namespace videotest;
using namespace qd::ctrl;
namespace fmt = qd::bitmap::fmt;

// The controller's call-back delayer schedules its calls on the UI thread's
// queue; the test drains that queue as the event loop would.
using UiDelayer = qd::ctrl::CallBackDelayer;

// One listener call as it was heard. The defect is held by value, so the checks can run long after
// the call has returned.
struct Heard {
  char what;  // 'b' begins, 'e' ends, 's' the time base moved (to defect.start)
  AnalyzerDefect defect;
  std::thread::id thread;
};

// Appends the calls to one vector in the order they come, so begins, ends and base moves can be
// compared as a single sequence. The vector has no lock: the test reads it on the thread that
// drains the queue, after the stream thread is joined.
class Recorder : public VideoStreamAnalyzer::VideoStreamAnalyzerListener {
 public:
  void DefectBegins(VideoStreamAnalyzer*, AnalyzerDefectPtr d) override {
    heard.push_back({'b', *d->Get(), std::this_thread::get_id()});
  }
  void DefectEnds(VideoStreamAnalyzer*, AnalyzerDefectPtr d) override {
    heard.push_back({'e', *d->Get(), std::this_thread::get_id()});
  }
  // Packs the move into a defect so it fits the same table: the base goes in `start`, the tag in
  // `sourceTag`, and the other fields keep their defaults. That is why the table expects kind
  // kMoved, end -1 and value 0.0 for an 's' row.
  void TimeBaseMoved(VideoStreamAnalyzer*, std::int64_t base, std::uint32_t tag) override {
    AnalyzerDefect moved;
    moved.start = base;
    moved.sourceTag = tag;
    moved.text[0] = 0;
    heard.push_back({'s', moved, std::this_thread::get_id()});
  }
  std::vector<Heard> heard;
};

// One step of the table: a frame of a kind at a time, or a shift of the time base.
struct Step {
  char kind;  // 'B' bright, 'D' dark, 'N' normal, 'S' shift the time base by `time`
  std::int64_t time;
};

// The kind column of a moved base.
constexpr std::uint32_t kMoved = AlertUnknown;

// What one Heard must equal. For a begin, `value` is the length of the run when the alert opens
// over the samples asked for: 2 / 1 = 2.0, 4 / 3 with three samples, 3 / 2 = 1.5 with two. Ends
// and base moves carry 0.0, and an open alert has end -1.
struct Expected {
  char what;
  std::uint32_t kind;
  std::int64_t start;
  std::int64_t end;
  double value;
};

// The three luma settings for one analyzer, the steps fed to it and the full list of calls
// expected, in order. An empty `expected` means that nothing at all may be heard.
struct AlertCase {
  const char* name;
  float lowLumaPercent;
  std::int32_t lowSamples;
  std::int32_t highSamples;
  std::vector<Step> steps;
  std::vector<Expected> expected;
};

// Runs each case on a fresh analyzer: the steps play on a stream thread, then the queue is drained
// here and the recorded calls are compared one by one.
TEST(VideoStreamAnalyzerTest, ExposureAlertsReachListenersOnTheUiThread) {
  // Times after an 'S' step count from the newest base, and never below zero. With the alert at
  // 10000, base 9000 gives start 1000; the same base again still gives 1000, and 9500 gives 500,
  // so bases replace each other and do not add up. The normal frame at 12000 then ends it at 12000
  // - 9500 = 2500. Each move makes an open alert begin again with its new start, while a run that
  // is still being counted only shows the shift once it opens.
  const AlertCase cases[] = {
      {"a bright run begins on its second frame with the first one's time",
       1.01f,
       1,
       1,
       {{'B', 100}, {'B', 200}, {'B', 300}, {'N', 400}},
       {{'b', AlertVideoTooHigh, 100, -1, 2.0}, {'e', AlertVideoTooHigh, 100, 400, 0.0}}},
      {"a single bright frame is too short",
       1.01f,
       1,
       1,
       {{'B', 100}, {'N', 200}, {'B', 300}, {'N', 400}},
       {}},
      {"three samples need four dark frames",
       0.5f,
       3,
       1,
       {{'D', 10}, {'D', 20}, {'D', 30}, {'D', 40}, {'D', 50}, {'N', 60}},
       {{'b', AlertVideoTooLow, 10, -1, 4.0 / 3.0}, {'e', AlertVideoTooLow, 10, 60, 0.0}}},
      {"above 100 percent the dark check is off",
       1.01f,
       1,
       1,
       {{'D', 10}, {'D', 20}, {'D', 30}, {'N', 40}},
       {}},
      {"an alert never ends at its own start",
       1.01f,
       1,
       1,
       {{'B', 500}, {'B', 500}, {'N', 500}},
       {{'b', AlertVideoTooHigh, 500, -1, 2.0}, {'e', AlertVideoTooHigh, 500, 501, 0.0}}},
      {"a time shift restarts an open alert from zero and moves its end",
       1.01f,
       1,
       1,
       {{'B', 1000}, {'B', 2000}, {'S', 5000}, {'B', 7000}, {'N', 8000}},
       {{'b', AlertVideoTooHigh, 1000, -1, 2.0},
        {'s', kMoved, 5000, -1, 0.0},
        {'b', AlertVideoTooHigh, 0, -1, 2.0},
        {'e', AlertVideoTooHigh, 0, 3000, 0.0}}},
      // A recording's first frame may move the base twice to the same
      // place; and a later take's base follows an earlier one's.
      {"an open alert's start counts from the base it was taken against",
       1.01f,
       1,
       1,
       {{'B', 10000}, {'B', 11000}, {'S', 9000}, {'S', 9000}, {'S', 9500}, {'N', 12000}},
       {{'b', AlertVideoTooHigh, 10000, -1, 2.0},
        {'s', kMoved, 9000, -1, 0.0},
        {'b', AlertVideoTooHigh, 1000, -1, 2.0},
        {'s', kMoved, 9000, -1, 0.0},
        {'b', AlertVideoTooHigh, 1000, -1, 2.0},
        {'s', kMoved, 9500, -1, 0.0},
        {'b', AlertVideoTooHigh, 500, -1, 2.0},
        {'e', AlertVideoTooHigh, 500, 2500, 0.0}}},
      {"a run still being counted when the base moves keeps its first frame",
       1.01f,
       1,
       2,
       {{'B', 10000}, {'S', 9000}, {'B', 11000}, {'B', 12000}, {'N', 13000}},
       {{'s', kMoved, 9000, -1, 0.0},
        {'b', AlertVideoTooHigh, 1000, -1, 1.5},
        {'e', AlertVideoTooHigh, 1000, 4000, 0.0}}},
      {"a dark run and a bright run",
       0.5f,
       1,
       1,
       {{'D', 10}, {'D', 20}, {'B', 30}, {'B', 40}, {'N', 50}},
       {{'b', AlertVideoTooLow, 10, -1, 2.0},
        {'e', AlertVideoTooLow, 10, 30, 0.0},
        {'b', AlertVideoTooHigh, 30, -1, 2.0},
        {'e', AlertVideoTooHigh, 30, 50, 0.0}}},
  };

  // Flat pictures of one luma each with neutral chroma, so a frame as a whole is bright, dark or
  // neither and the luma checks have no mixed content to weigh.
  bitmap_t bright = MakeFrame(fmt::YUY2, 32, 8), dark = MakeFrame(fmt::YUY2, 32, 8),
           normal = MakeFrame(fmt::YUY2, 32, 8);
  FillYuy2(bright, 235, 128, 128);
  FillYuy2(dark, 16, 128, 128);
  FillYuy2(normal, 128, 128, 128);

  for (const AlertCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the analyzer, so it is destroyed after the analyzer's reference has been
    // dropped.
    UiDelayer delayer;
    // Adopt takes over the reference that `new` made, so the analyzer needs no Release here.
    auto analyzerHeld = qd::RefCountedPtr<VideoStreamAnalyzer>::Adopt(new VideoStreamAnalyzer(&delayer));
    VideoStreamAnalyzer& analyzer = *analyzerHeld;
    // Starts from the defaults and sets just the three fields the case varies.
    VideoAnalyzerParams p = kVideoAnalyzerDefaults;
    p.lowLumaPercent = c.lowLumaPercent;
    p.lowLumaSamples = c.lowSamples;
    p.highLumaSamples = c.highSamples;
    analyzer.SetParameters(p);
    // The tag each call must bring back, base moves included; checked below as sourceTag 42.
    analyzer.SetSourceId(42);
    analyzer.AddAnalysisRequest(AnalyzeLumaChecks);
    Recorder listener;
    analyzer.AddListener(&listener);

    // Frames arrive on the stream's thread; nothing is heard there.
    std::thread stream([&] {
      for (const Step& s : c.steps) {
        // The shift is made on the stream thread, between frames, so its place in the sequence is
        // exactly the one in the table.
        if (s.kind == 'S') {
          analyzer.ShiftDefectTimes(static_cast<std::uint64_t>(s.time));
          continue;
        }
        const bitmap_t& frame = s.kind == 'B' ? bright : (s.kind == 'D' ? dark : normal);
        // A returned analysis carries a reference that the caller must release; a null result is
        // let through here, as the case is judged by the alerts alone.
        if (VideoAnalysis* a = Analyze(analyzer, frame, static_cast<std::uint64_t>(s.time))) a->Release();
      }
    });
    // With the stream finished before the drain, all of its calls are already queued, and an empty
    // recorder proves that none was made directly from the stream thread.
    stream.join();
    EXPECT_TRUE(listener.heard.empty());
    // Runs the queued calls on this thread, which is what the thread check below relies on.
    base::UiQueue::Get().Drain();

    // Must be an ASSERT: the loop indexes `heard` by the expected count and would read past its
    // end if calls were missing.
    ASSERT_EQ(listener.heard.size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      const Heard& h = listener.heard[i];
      const Expected& e = c.expected[i];
      SCOPED_TRACE(i);
      EXPECT_EQ(h.what, e.what);
      EXPECT_EQ(h.defect.type, e.kind);
      EXPECT_EQ(h.defect.start, e.start);
      EXPECT_EQ(h.defect.end, e.end);
      EXPECT_DOUBLE_EQ(h.defect.intensity, e.value);
      EXPECT_EQ(h.defect.sourceTag, 42u);
      EXPECT_EQ(h.defect.text[0], 0);
      EXPECT_EQ(h.thread, std::this_thread::get_id());
    }
    // The recorder lives on this iteration's stack and is destroyed before the analyzer's
    // reference goes, so it has to be taken off the list first.
    analyzer.RemoveListener(&listener);
  }
}

// Covers the gap between queuing and delivery: the listener is registered while the frames are
// analyzed but gone by the time the queue is drained.
TEST(VideoStreamAnalyzerTest, ListenersRemovedBeforeDeliveryHearNothing) {
  bitmap_t bright = MakeFrame(fmt::YUY2, 32, 8);
  FillYuy2(bright, 235, 128, 128);
  UiDelayer delayer;
  auto analyzerHeld = qd::RefCountedPtr<VideoStreamAnalyzer>::Adopt(new VideoStreamAnalyzer(&delayer));
  VideoStreamAnalyzer& analyzer = *analyzerHeld;
  analyzer.AddAnalysisRequest(AnalyzeLumaChecks);
  Recorder listener;
  analyzer.AddListener(&listener);
  for (int i = 0; i < 3; ++i) Analyze(analyzer, bright, i)->Release();
  analyzer.RemoveListener(&listener);
  base::UiQueue::Get().Drain();
  EXPECT_TRUE(listener.heard.empty());

  // Without a delayer the checks run and nobody hears of them.
  auto silentHeld = qd::RefCountedPtr<VideoStreamAnalyzer>::Adopt(new VideoStreamAnalyzer(nullptr));
  VideoStreamAnalyzer& silent = *silentHeld;
  silent.AddAnalysisRequest(AnalyzeLumaChecks);
  silent.AddListener(&listener);
  for (int i = 0; i < 3; ++i) Analyze(silent, bright, i)->Release();
  // The drain above left the queue empty, so a count other than zero could only come from the
  // analyzer without a delayer.
  EXPECT_EQ(base::UiQueue::Get().Pending(), 0u);
  silent.RemoveListener(&listener);
}

// Counts the notifications and ignores the analysis, which lets the tests pass an empty
// VideoAnalysis. The mask is fixed for its lifetime, so adding and removing it ask for the same
// bits.
class CountingRenderer : public AnalyzerRenderer {
 public:
  explicit CountingRenderer(std::uint32_t mask) : mask_(mask) {}
  std::uint32_t GetAnalysisMask() override { return mask_; }
  void OnAnalysis(VideoAnalysis*) override { ++calls; }
  int calls = 0;

 private:
  std::uint32_t mask_;
};

// `seen` holds the running total after each call. Throttleable calls 3 and 6 get through; the
// unthrottleable one after the fourth adds one at once. Had it moved the count, the next pass
// would have come at another place than the sixth.
TEST(VideoStreamAnalyzerTest, ThrottlingPassesEveryThirdThrottleableFrame) {
  auto analyzerHeld = qd::RefCountedPtr<VideoStreamAnalyzer>::Adopt(new VideoStreamAnalyzer(nullptr));
  VideoStreamAnalyzer& analyzer = *analyzerHeld;
  CountingRenderer renderer(0x1001);
  analyzer.AddRenderer(&renderer);
  VideoAnalysis analysis;
  std::vector<int> seen;
  for (int i = 1; i <= 6; ++i) {
    analyzer.NotifyRenderers(&analysis, true);
    seen.push_back(renderer.calls);
    if (i == 4) {
      analyzer.NotifyRenderers(&analysis, false);  // always passes, leaves the count alone
      seen.push_back(renderer.calls);
    }
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 0, 1, 1, 2, 2, 3}));
  // With throttling off, the very next throttleable call passes, taking the total from 3 to 4.
  analyzer.SetThrottled(false);
  analyzer.NotifyRenderers(&analysis, true);
  EXPECT_EQ(renderer.calls, 4);
  analyzer.RemoveRenderer(&renderer);
}

// Requests are counted per mask bit, and a bit leaves the mask when its last holder goes. After
// the three adds, 0x1000 is held three times, 0x1 twice and 0x40 once, which makes 0x1041.
TEST(VideoStreamAnalyzerTest, RenderersRaiseAndLowerRequests) {
  auto analyzerHeld = qd::RefCountedPtr<VideoStreamAnalyzer>::Adopt(new VideoStreamAnalyzer(nullptr));
  VideoStreamAnalyzer& analyzer = *analyzerHeld;
  // Otherwise the single notification below would be held back as the first of three.
  analyzer.SetThrottled(false);
  CountingRenderer y(0x1001), histogram(0x1040), stranger(0x80);
  analyzer.AddRenderer(&y);
  analyzer.AddRenderer(&y);  // twice: two calls a frame, counted twice
  analyzer.AddRenderer(&histogram);
  VideoAnalysis analysis;
  analyzer.NotifyRenderers(&analysis, true);
  EXPECT_EQ(y.calls, 2);
  analyzer.RemoveRenderer(&stranger);  // never added: no counter changes
  EXPECT_EQ(analyzer.RequestedMask(), 0x1041u);
  // Takes off one of the two registrations: 0x1000 is still held twice and 0x1 once, so the mask
  // stays the same.
  analyzer.RemoveRenderer(&y);
  EXPECT_EQ(analyzer.RequestedMask(), 0x1041u);
  // 0x40 loses its only holder, while 0x1000 and 0x1 are kept by the remaining registration of
  // `y`.
  analyzer.RemoveRenderer(&histogram);
  EXPECT_EQ(analyzer.RequestedMask(), 0x1001u);
  analyzer.RemoveRenderer(&y);
  EXPECT_FALSE(analyzer.IsAnalysisRequested());
}

}  // namespace

namespace {

// A video stream drives the analyzer through its stream interface: one picture
// filled band by band, the analysis handed back, and presented frames passed
// to the renderers (throttled only while the stream has no presentation time).
TEST(VideoStreamAnalyzerTest, StreamInterfaceRunsTheFrameProtocol) {
  auto analyzerHeld = qd::RefCountedPtr<VideoStreamAnalyzer>::Adopt(new VideoStreamAnalyzer(nullptr));
  VideoStreamAnalyzer& analyzer = *analyzerHeld;
  CountingRenderer renderer(AnalyzeLumaHistogram);
  // Adding the renderer is also what requests the luma histogram; no separate AddAnalysisRequest
  // is made.
  analyzer.AddRenderer(&renderer);
  VideoStreamAnalysis& stream = analyzer;
  bitmap_t picture = MakeFrame(fmt::YUY2, 64, 48);
  FillYuy2(picture, 90, 128, 128);
  stream.BeginFrame(picture);
  // Three bands, starting at rows 0, 16 and 32, cover the 48 rows without gap or overlap.
  for (std::uint32_t row = 0; row < 48; row += 16) stream.AnalyzeRows(row, 16);
  qd::RefCounted* analysis = stream.EndFrame(1000);
  ASSERT_NE(analysis, nullptr);
  // The picture is filled with luma 90 throughout, so that bin is the fullest and is expected at
  // 255.
  EXPECT_EQ(static_cast<VideoAnalysis*>(analysis)->Data()->lumaHistogram[90], 255);
  stream.NotifyRenderers(analysis, 1000, 40, true);  // a presentation time: always passes
  EXPECT_EQ(renderer.calls, 1);
  // These two are held back and the third passes, so the earlier call with a presentation time did
  // not count towards the three.
  stream.NotifyRenderers(analysis, 1000, 40, false);
  stream.NotifyRenderers(analysis, 1000, 40, false);
  EXPECT_EQ(renderer.calls, 1);
  stream.NotifyRenderers(analysis, 1000, 40, false);
  EXPECT_EQ(renderer.calls, 2);
  analysis->Release();
  EXPECT_EQ(stream.EndFrame(2000), nullptr);  // no frame begun
  analyzer.RemoveRenderer(&renderer);
}

}  // namespace
