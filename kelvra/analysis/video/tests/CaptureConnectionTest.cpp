#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "analysis/scopes/YScopeRenderer.h"
#include "analysis/video/VideoStreamAnalyzer.h"
#include "base/UiQueue.h"
#include "capture/ctrl/Controller.h"
#include "capture/ctrl/testkit/StreamTestSupport.h"
#include "picture/PixelFormat.h"

namespace {

using namespace qd::ctrl;

class Output : public ScopeOutput {
 public:
  bool AcceptsA8() override { return true; }
  void Deliver(const bitmap_t& picture) override {
    ++delivered;
    format = picture.fourcc;
  }
  int delivered = 0;
  std::uint32_t format = 0;
};

class Heard : public VideoStreamAnalyzer::VideoStreamAnalyzerListener {
 public:
  struct Event {
    char what;
    AnalyzerDefect defect;
    std::thread::id thread;
  };
  void DefectBegins(VideoStreamAnalyzer*, AnalyzerDefectPtr d) override {
    events.push_back({'b', *d->Get(), std::this_thread::get_id()});
  }
  void DefectEnds(VideoStreamAnalyzer*, AnalyzerDefectPtr d) override {
    events.push_back({'e', *d->Get(), std::this_thread::get_id()});
  }
  std::vector<Event> events;
};

// A live source end to end: the capture stream decodes each frame into the
// monitor's picture and has it analysed; the frames it presents feed the scope
// renderer (every third while throttled), whose picture goes out through its
// own stream; the exposure alert travels on the controller's call-back
// delayer and is heard when the UI thread runs it.
TEST(CaptureConnectionTest, LiveFramesFeedTheScopesAndAlertsReachTheUiThread) {
  auto* controller = new Controller();
  auto analyzer =
      qd::RefCountedPtr<VideoStreamAnalyzer>::Adopt(new VideoStreamAnalyzer(controller->GetDelayer()));
  analyzer->SetSourceId(9);
  analyzer->AddAnalysisRequest(AnalyzeLumaChecks);  // the application's alert analyses
  Heard heard;
  analyzer->AddListener(&heard);
  auto* scope = new YScopeRenderer;
  Output output;
  scope->SetOutput(&output);
  analyzer->AddRenderer(scope);

  qd::ctrl::testing::TestVideoStream stream(64, 32);
  qd::ctrl::testing::RecordingDestination monitor;
  stream.AddDestination(&monitor);
  stream.SetAnalyzer(analyzer.get(), true);
  std::thread streamThread([&] {
    const std::uint8_t levels[] = {235, 235, 235, 128, 128, 128};
    std::vector<std::uint8_t> frame(64 * 32 * 2);
    std::int64_t time = 100;
    for (std::uint8_t level : levels) {
      std::fill(frame.begin(), frame.end(), level);
      stream.Decode(frame.data(), time, 100);
      stream.PresentUntil(time, VideoStream::kPresentDue);
      time += 100;
    }
  });
  streamThread.join();
  stream.SetAnalyzer(nullptr, false);

  EXPECT_EQ(monitor.Snapshot().size(), 6u);
  EXPECT_EQ(output.delivered, 2);
  EXPECT_EQ(output.format, qd::bitmap::fmt::A8);
  EXPECT_TRUE(heard.events.empty());

  base::UiQueue::Get().Drain();
  ASSERT_EQ(heard.events.size(), 2u);
  EXPECT_EQ(heard.events[0].what, 'b');
  EXPECT_EQ(heard.events[1].what, 'e');
  for (const auto& e : heard.events) {
    EXPECT_EQ(e.defect.type, AlertVideoTooHigh);
    EXPECT_EQ(e.defect.start, 100);
    EXPECT_EQ(e.defect.sourceTag, 9u);
    EXPECT_EQ(e.thread, std::this_thread::get_id());
  }
  EXPECT_EQ(heard.events[1].defect.end, 400);

  analyzer->RemoveRenderer(scope);
  scope->Release();
  analyzer->RemoveListener(&heard);
  controller->Release();
}

}  // namespace
