#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "analysis/audio/AudioStreamAnalyzer.h"

namespace {

using qd::ctrl::AnalyzerDefect;
using qd::ctrl::AnalyzerDefectPtr;
using qd::ctrl::AudioAnalysisPtr;
using qd::ctrl::AudioAnalyzer;
using qd::ctrl::AudioSampleView;
using qd::ctrl::AudioStreamAnalyzer;

// The queue a test drains by hand, as the application drains the
// controller's delayer at idle.
class ManualQueue : public qd::ctrl::AnalyzerCallQueue {
 public:
  void Post(std::function<void()> call) override {
    std::lock_guard guard(lock_);
    calls_.push_back(std::move(call));
  }
  std::size_t Pending() {
    std::lock_guard guard(lock_);
    return calls_.size();
  }
  void RunPending() {
    std::deque<std::function<void()>> calls;
    {
      std::lock_guard guard(lock_);
      calls.swap(calls_);
    }
    for (auto& call : calls) call();
  }

 private:
  std::mutex lock_;
  std::deque<std::function<void()>> calls_;
};

struct Event {
  char what;  // 'a' analysis, 'b' begin, 'e' end
  AudioAnalysisPtr analysis;
  AnalyzerDefectPtr defect;
};

class Listener : public AudioStreamAnalyzer::AudioStreamAnalyzerListener {
 public:
  void NewAnalysis(AudioStreamAnalyzer*, const AudioAnalysisPtr& a) override {
    events.push_back({'a', a, {}});
  }
  void DefectBegins(AudioStreamAnalyzer*, const AnalyzerDefectPtr& d) override {
    events.push_back({'b', {}, d});
  }
  void DefectEnds(AudioStreamAnalyzer*, const AnalyzerDefectPtr& d) override {
    events.push_back({'e', {}, d});
  }
  std::vector<Event> events;
};

std::vector<float> Stereo(std::size_t frames, float left, float right) {
  std::vector<float> v(2 * frames);
  for (std::size_t i = 0; i < frames; ++i) v[2 * i] = left, v[2 * i + 1] = right;
  return v;
}

AudioAnalysisPtr Feed(AudioStreamAnalyzer& a, const std::vector<float>& stereo, std::int64_t time = 0) {
  auto analysis =
      a.AnalyzeBuffer(AudioSampleView{stereo.data(), 2, std::uint32_t(stereo.size() / 2), 48000, time});
  a.PostAnalysis(analysis);
  return analysis;
}

TEST(AudioStreamAnalyzerTest, RequestsAreCountedPerBit) {
  AudioStreamAnalyzer a(nullptr);
  a.AddAnalysisRequest(0x04000000);
  a.AddAnalysisRequest(0x04000000);
  a.RemoveAnalysisRequest(0x04000000);
  EXPECT_TRUE(a.IsRequested(AudioAnalyzer::AnalyzeAudioPeaks));
  a.RemoveAnalysisRequest(0x04000000);
  EXPECT_FALSE(a.IsRequested(AudioAnalyzer::AnalyzeAudioPeaks));
  a.AddAnalysisRequest(0);
  EXPECT_EQ(a.RequestedMask(), 0u);
}

TEST(AudioStreamAnalyzerTest, NothingIsQueuedWithoutListenersOrWithoutAQueue) {
  ManualQueue queue;
  AudioStreamAnalyzer a(&queue);
  a.AddAnalysisRequest(0x7F000000);
  auto analysis = Feed(a, Stereo(4096, 0, 0));  // no signal begins too
  EXPECT_EQ(queue.Pending(), 0u);
  EXPECT_EQ(analysis.use_count(), 1);  // released by the analyzer right away

  AudioStreamAnalyzer alone(nullptr);
  Listener listener;
  alone.AddListener(&listener);
  alone.AddAnalysisRequest(0x7F000000);
  Feed(alone, Stereo(4096, 0, 0));
  EXPECT_EQ(alone.GetLatestPeakTime(), 0);  // analysis still ran
  EXPECT_TRUE(listener.events.empty());
}

TEST(AudioStreamAnalyzerTest, DeliveriesWaitForTheQueueAndKeepTheirOrder) {
  ManualQueue queue;
  AudioStreamAnalyzer a(&queue);
  Listener listener;
  a.AddListener(&listener);
  a.AddAnalysisRequest(AudioAnalyzer::AnalyzeAudioAlerts | AudioAnalyzer::AnalyzeAudioPeaks);
  a.SetDefectTag(77);
  // One clipped sample: its alert begins and ends within this one buffer.
  auto buffer = Stereo(8192, 0.25f, 0.25f);
  buffer[2 * 100] = 1.0f;
  auto analysis = Feed(a, buffer);
  EXPECT_TRUE(listener.events.empty());  // nothing on the stream's thread
  queue.RunPending();

  std::vector<Event> clipping;
  for (const auto& e : listener.events)
    if (e.defect && e.defect->type == qd::ctrl::AlertAudioClippingLeft) clipping.push_back(e);
  ASSERT_EQ(clipping.size(), 2u);
  EXPECT_EQ(clipping[0].what, 'b');
  EXPECT_EQ(clipping[1].what, 'e');
  EXPECT_NE(clipping[0].defect.get(), clipping[1].defect.get());  // each its own copy
  EXPECT_EQ(clipping[0].defect->end, -1);
  EXPECT_EQ(clipping[1].defect->end, 101 * 5292000);
  EXPECT_EQ(clipping[0].defect->sourceTag, 77u);
  ASSERT_EQ(listener.events.back().what, 'a');
  EXPECT_EQ(listener.events.back().analysis, analysis);
  EXPECT_EQ(analysis->tag, 77u);
}

TEST(AudioStreamAnalyzerTest, RestartingChecksEndsOpenAlertsAndTimesFromTheNewBase) {
  ManualQueue queue;
  AudioStreamAnalyzer a(&queue);
  Listener listener;
  a.AddListener(&listener);
  a.AddAnalysisRequest(AudioAnalyzer::AnalyzeAudioAlerts | AudioAnalyzer::AnalyzeAudioPeakHistory);
  Feed(a, Stereo(8192, 0, 0), 1000);  // no signal: open on both sides
  queue.RunPending();
  listener.events.clear();

  const std::int64_t base = 10'000'000;
  a.ResetChecks(base);
  queue.RunPending();
  ASSERT_EQ(listener.events.size(), 2u);
  for (const auto& e : listener.events) {
    EXPECT_EQ(e.what, 'e');
    EXPECT_EQ(e.defect->end, std::int64_t{8192} * 5292000);
  }
  listener.events.clear();

  Feed(a, Stereo(4096, 0, 0), base + 500);
  queue.RunPending();
  ASSERT_EQ(listener.events.size(), 3u);  // two begins, then the analysis
  EXPECT_EQ(listener.events[0].what, 'b');
  EXPECT_EQ(listener.events[0].defect->start, 0);  // positions count again from the restart
  EXPECT_EQ(listener.events[2].what, 'a');
  EXPECT_EQ(a.GetLatestPeakTime(), 500);
}

TEST(AudioStreamAnalyzerTest, PeakLookupsRelativeToTheBase) {
  AudioStreamAnalyzer a(nullptr);
  a.AddAnalysisRequest(AudioAnalyzer::AnalyzeAudioPeakHistory);
  const std::int64_t base = 5000;
  a.ResetChecks(base);
  for (int i = 1; i <= 3; ++i) Feed(a, Stereo(64, i / 127.0f, 0), base + 100 * i);
  struct Case {
    std::int64_t time;
    int leftMax;
  };
  const Case cases[] = {{100, 1}, {150, 1}, {200, 2}, {299, 2}, {300, 3}, {10'000, 3}};
  for (const auto& c : cases) EXPECT_EQ(qd::ctrl::PeakByte(a.FindPeakEntry(c.time), 0), c.leftMax) << c.time;
  // Before every stamp (the history's older entries are stamped 0): the oldest entry.
  EXPECT_EQ(a.FindPeakEntry(-base - 1), 0u);
  EXPECT_EQ(a.GetLatestPeakTime(), 300);
}

TEST(AudioStreamAnalyzerTest, AListenerRemovedDuringADeliveryIsNotCalled) {
  ManualQueue queue;
  AudioStreamAnalyzer a(&queue);
  struct Remover : Listener {
    AudioStreamAnalyzer* analyzer;
    Listener* other;
    void NewAnalysis(AudioStreamAnalyzer* s, const AudioAnalysisPtr& p) override {
      Listener::NewAnalysis(s, p);
      analyzer->RemoveListener(other);
    }
  };
  Listener second;
  Remover first;
  first.analyzer = &a;
  first.other = &second;
  a.AddListener(&first);
  a.AddListener(&second);
  a.AddAnalysisRequest(AudioAnalyzer::AnalyzeAudioPeaks);
  Feed(a, Stereo(16, 0, 0));
  queue.RunPending();
  EXPECT_EQ(first.events.size(), 1u);
  EXPECT_TRUE(second.events.empty());
}

// Other threads read the peak history while the stream's thread shifts it
// and a third restarts the checks. Buffer i carries a left peak of i % 100
// and the time stamp 1000 i, so every answer can be checked against its time.
TEST(AudioStreamAnalyzerTest, PeakHistoryReadsAreConsistentWhileBuffersArrive) {
  ManualQueue queue;
  AudioStreamAnalyzer a(&queue);
  Listener listener;
  a.AddListener(&listener);
  a.AddAnalysisRequest(0x7F000000);
  std::atomic<bool> done{false};
  std::atomic<int> mismatches{0}, reads{0};
  std::thread reader([&] {
    while (!done.load()) {
      const std::int64_t latest = a.GetLatestPeakTime();
      const int expected = static_cast<int>((latest / 1000) % 100);
      const std::uint32_t entry = a.FindPeakEntry(latest);
      // The two calls are separate look-ups: when the writer has run past the
      // whole history between them, the entry is gone and nothing is judged.
      const std::int64_t now = a.GetLatestPeakTime();
      const bool stillHeld = now - latest < 1000 * (qd::ctrl::AudioAnalysis::kHistoryEntries - 1);
      if (latest > 0 && stillHeld && qd::ctrl::PeakByte(entry, 0) != expected) ++mismatches;
      ++reads;
    }
  });
  std::thread restarter([&] {
    for (int i = 0; i < 50 && !done.load(); ++i) {
      a.ClearChecks();
      queue.RunPending();
      std::this_thread::yield();
    }
  });
  std::vector<float> buffer(2 * 256);
  for (int i = 1; i <= 3000; ++i) {
    std::fill(buffer.begin(), buffer.end(), static_cast<float>(i % 100) / 127.0f);
    Feed(a, buffer, 1000 * std::int64_t{i});
  }
  done = true;
  reader.join();
  restarter.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_GT(reads.load(), 0);
}

}  // namespace
