#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "analysis/audio/AudioStreamAnalyzer.h"
#include "base/UiQueue.h"
#include "capture/ctrl/AudioStream.h"
#include "capture/ctrl/Controller.h"
#include "framework/property/Atom.h"
#include "framework/property/PropertySet.h"

namespace {

using qd::ctrl::AnalyzerDefect;
using qd::ctrl::AnalyzerDefectPtr;
using qd::ctrl::AudioAnalysisPtr;
using qd::ctrl::AudioAnalyzer;
using qd::ctrl::AudioSampleView;
using qd::ctrl::AudioStreamAnalyzer;

// The controller's call-back delayer; the test runs its pending calls by hand
// where the application runs them at idle on the UI thread.
using Delayer = qd::ctrl::CallBackDelayer;
using AnalyzerPtr = qd::RefCountedPtr<AudioStreamAnalyzer>;

AnalyzerPtr MakeAnalyzer(Delayer* delayer) { return AnalyzerPtr::Adopt(new AudioStreamAnalyzer(delayer)); }

struct Event {
  std::thread::id thread;
  char what;  // 'a' analysis, 'b' begin, 'e' end
  AudioAnalysisPtr analysis;
  AnalyzerDefectPtr defect;
};

class Listener : public AudioStreamAnalyzer::AudioStreamAnalyzerListener {
 public:
  void NewAnalysis(AudioStreamAnalyzer*, AudioAnalysisPtr a) override {
    events.push_back({std::this_thread::get_id(), 'a', a, {}});
  }
  void DefectBegins(AudioStreamAnalyzer*, AnalyzerDefectPtr d) override {
    events.push_back({std::this_thread::get_id(), 'b', {}, d});
  }
  void DefectEnds(AudioStreamAnalyzer*, AnalyzerDefectPtr d) override {
    events.push_back({std::this_thread::get_id(), 'e', {}, d});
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
  AnalyzerPtr aHeld = MakeAnalyzer(nullptr);
  AudioStreamAnalyzer& a = *aHeld;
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
  Delayer queue;
  AnalyzerPtr aHeld = MakeAnalyzer(&queue);
  AudioStreamAnalyzer& a = *aHeld;
  a.AddAnalysisRequest(0x7F000000);
  auto analysis = Feed(a, Stereo(4096, 0, 0));  // no signal begins too
  EXPECT_EQ(queue.PendingCount(), 0u);
  EXPECT_EQ(analysis->AddRef(), 2);  // released by the analyzer right away
  analysis->Release();

  AnalyzerPtr aloneHeld = MakeAnalyzer(nullptr);
  AudioStreamAnalyzer& alone = *aloneHeld;
  Listener listener;
  alone.AddListener(&listener);
  alone.AddAnalysisRequest(0x7F000000);
  Feed(alone, Stereo(4096, 0, 0));
  EXPECT_EQ(alone.GetLatestPeakTime(), 0);  // analysis still ran
  EXPECT_TRUE(listener.events.empty());
}

TEST(AudioStreamAnalyzerTest, DeliveriesWaitForTheQueueAndKeepTheirOrder) {
  Delayer queue;
  AnalyzerPtr aHeld = MakeAnalyzer(&queue);
  AudioStreamAnalyzer& a = *aHeld;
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
    if (e.defect && e.defect->Get()->type == qd::ctrl::AlertAudioClippingLeft) clipping.push_back(e);
  ASSERT_EQ(clipping.size(), 2u);
  EXPECT_EQ(clipping[0].what, 'b');
  EXPECT_EQ(clipping[1].what, 'e');
  EXPECT_NE(clipping[0].defect->Get(), clipping[1].defect->Get());  // each its own copy
  EXPECT_EQ(clipping[0].defect->Get()->end, -1);
  EXPECT_EQ(clipping[1].defect->Get()->end, 101 * 5292000);
  EXPECT_EQ(clipping[0].defect->Get()->sourceTag, 77u);
  ASSERT_EQ(listener.events.back().what, 'a');
  EXPECT_EQ(listener.events.back().analysis, analysis);
  EXPECT_EQ(analysis->tag, 77u);
}

TEST(AudioStreamAnalyzerTest, RestartingChecksEndsOpenAlertsAndTimesFromTheNewBase) {
  Delayer queue;
  AnalyzerPtr aHeld = MakeAnalyzer(&queue);
  AudioStreamAnalyzer& a = *aHeld;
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
    EXPECT_EQ(e.defect->Get()->end, std::int64_t{8192} * 5292000);
  }
  listener.events.clear();

  Feed(a, Stereo(4096, 0, 0), base + 500);
  queue.RunPending();
  ASSERT_EQ(listener.events.size(), 3u);  // two begins, then the analysis
  EXPECT_EQ(listener.events[0].what, 'b');
  EXPECT_EQ(listener.events[0].defect->Get()->start, 0);  // positions count again from the restart
  EXPECT_EQ(listener.events[2].what, 'a');
  EXPECT_EQ(a.GetLatestPeakTime(), 500);
}

// A restart says where it lies by the time stamps of the sound checked,
// counted from the new base: where the checks had got to (they work in
// blocks of 4,096 samples, so that lags what they were given), and a
// buffer the stream lost does not move it.
TEST(AudioStreamAnalyzerTest, ARestartIsPlacedByTheSoundsTimeStamps) {
  Delayer queue;
  AnalyzerPtr aHeld = MakeAnalyzer(&queue);
  AudioStreamAnalyzer& a = *aHeld;
  struct Restarts : AudioStreamAnalyzer::AudioStreamAnalyzerListener {
    std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>> heard;  // ended, restart, resume at
    void ChecksRestarted(AudioStreamAnalyzer*, std::int64_t endedAt, std::uint32_t, std::int64_t restartAt,
                         std::int64_t resumeAt, std::uint32_t) override {
      heard.emplace_back(endedAt, restartAt, resumeAt);
    }
  } restarts;
  a.AddListener(&restarts);
  a.AddAnalysisRequest(AudioAnalyzer::AnalyzeAudioAlerts);
  constexpr std::int64_t kSample = 5292000;
  constexpr std::int64_t kBlock = 1920 * kSample;  // a 25 fps frame's sound at 48 kHz
  a.ResetChecks(0);
  const std::int64_t first = 400 * kBlock;
  Feed(a, Stereo(1920, 0.25f, 0.25f), first);
  Feed(a, Stereo(1920, 0.25f, 0.25f), first + 2 * kBlock);  // the block between was lost
  Feed(a, Stereo(1920, 0.25f, 0.25f), first + 3 * kBlock);
  const std::int64_t base = first - 50 * kBlock;
  a.ResetChecks(base);
  queue.RunPending();
  ASSERT_EQ(restarts.heard.size(), 2u);
  EXPECT_EQ(std::get<1>(restarts.heard[0]), AudioAnalyzer::kNoStamp) << "nothing checked before";
  EXPECT_EQ(std::get<2>(restarts.heard[0]), AudioAnalyzer::kNoStamp) << "nothing fed before";
  // 4,096 samples checked: 256 into the third buffer. The checks go on
  // after the third buffer, whose end the stamps put a block later.
  EXPECT_EQ(std::get<0>(restarts.heard[1]), 4096 * kSample);
  EXPECT_EQ(std::get<1>(restarts.heard[1]), 53 * kBlock + 256 * kSample);
  EXPECT_EQ(std::get<2>(restarts.heard[1]), 54 * kBlock);
  a.RemoveListener(&restarts);
}

TEST(AudioStreamAnalyzerTest, PeakLookupsRelativeToTheBase) {
  AnalyzerPtr aHeld = MakeAnalyzer(nullptr);
  AudioStreamAnalyzer& a = *aHeld;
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
  Delayer queue;
  AnalyzerPtr aHeld = MakeAnalyzer(&queue);
  AudioStreamAnalyzer& a = *aHeld;
  struct Remover : Listener {
    AudioStreamAnalyzer* analyzer;
    Listener* other;
    void NewAnalysis(AudioStreamAnalyzer* s, AudioAnalysisPtr p) override {
      Listener::NewAnalysis(s, p);
      analyzer->RemoveListener(other);
    }
  };
  Listener second;
  Remover first;
  first.analyzer = &a;
  first.other = &second;
  a.AddListener(&second);
  a.AddListener(&first);  // the newest hears first
  a.AddAnalysisRequest(AudioAnalyzer::AnalyzeAudioPeaks);
  Feed(a, Stereo(16, 0, 0));
  queue.RunPending();
  EXPECT_EQ(first.events.size(), 1u);
  EXPECT_TRUE(second.events.empty());
}

// A listener still busy with one delivery on the UI thread does not hold up
// the stream's thread: the next buffer is analysed and queued meanwhile.
TEST(AudioStreamAnalyzerTest, TheStreamThreadNeverWaitsForABusyListener) {
  Delayer delayer;
  AnalyzerPtr analyzer = MakeAnalyzer(&delayer);
  struct Busy : Listener {
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, released = false;
    std::atomic<bool> inside{false};
    void NewAnalysis(AudioStreamAnalyzer*, AudioAnalysisPtr) override {
      std::unique_lock lock(m);
      entered = true;
      inside = true;
      cv.notify_all();
      cv.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
      inside = false;
    }
  } busy;
  analyzer->AddListener(&busy);
  analyzer->AddAnalysisRequest(AudioAnalyzer::AnalyzeAudioPeaks);
  Feed(*analyzer, Stereo(16, 0, 0));
  std::thread ui([&] { delayer.RunPending(); });
  {
    std::unique_lock lock(busy.m);
    busy.cv.wait(lock, [&] { return busy.entered; });
  }
  std::thread stream([&] { Feed(*analyzer, Stereo(16, 0, 0)); });
  stream.join();
  EXPECT_TRUE(busy.inside.load());  // posting did not wait for the delivery to end
  {
    std::lock_guard lock(busy.m);
    busy.released = true;
  }
  busy.cv.notify_all();
  ui.join();
  delayer.RunPending();
  analyzer->RemoveListener(&busy);
}

// Other threads read the peak history while the stream's thread shifts it
// and a third restarts the checks. Buffer i carries a left peak of i % 100
// and the time stamp 1000 i, so every answer can be checked against its time.
// The stream goes on past its 3000 buffers until the other two have run
// beside it, however busy the machine is.
TEST(AudioStreamAnalyzerTest, PeakHistoryReadsAreConsistentWhileBuffersArrive) {
  Delayer queue;
  AnalyzerPtr aHeld = MakeAnalyzer(&queue);
  AudioStreamAnalyzer& a = *aHeld;
  Listener listener;
  a.AddListener(&listener);
  a.AddAnalysisRequest(0x7F000000);
  std::atomic<bool> done{false};
  std::atomic<int> mismatches{0}, judged{0}, restarts{0};
  std::thread reader([&] {
    while (!done.load()) {
      const std::int64_t latest = a.GetLatestPeakTime();
      const int expected = static_cast<int>((latest / 1000) % 100);
      const std::uint32_t entry = a.FindPeakEntry(latest);
      // The two calls are separate look-ups: when the writer has run past the
      // whole history between them, the entry is gone and nothing is judged.
      const std::int64_t now = a.GetLatestPeakTime();
      const bool stillHeld = now - latest < 1000 * (qd::ctrl::AudioAnalysis::kHistoryEntries - 1);
      if (latest <= 0 || !stillHeld) continue;
      if (qd::ctrl::PeakByte(entry, 0) != expected) ++mismatches;
      ++judged;
    }
  });
  std::thread restarter([&] {
    while (!done.load()) {
      a.ClearChecks();
      queue.RunPending();
      ++restarts;
      std::this_thread::yield();
    }
  });
  constexpr int kReads = 1000, kRestarts = 50, kMostBuffers = 10000000;
  std::vector<float> buffer(2 * 256);
  int written = 0;
  while (written < kMostBuffers &&
         (written < 3000 || judged.load() < kReads || restarts.load() < kRestarts)) {
    ++written;
    std::fill(buffer.begin(), buffer.end(), static_cast<float>(written % 100) / 127.0f);
    Feed(a, buffer, 1000 * std::int64_t{written});
  }
  done = true;
  reader.join();
  restarter.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_GE(judged.load(), kReads);
  EXPECT_GE(restarts.load(), kRestarts);
}

// An audio stream drives the analyzer through its analysis interface: its
// 16-bit blocks become floats, are analysed on the stream's thread, and the
// results reach listeners only when the UI thread runs the capture
// controller's delayed calls.
TEST(AudioStreamAnalyzerTest, AudioStreamBlocksAreAnalysedAndDeliveredOnTheUiThread) {
  auto* controller = new qd::ctrl::Controller();
  AnalyzerPtr analyzer = MakeAnalyzer(controller->GetDelayer());
  Listener listener;
  analyzer->AddListener(&listener);
  analyzer->AddAnalysisRequest(AudioAnalyzer::AnalyzeAudioPeaks | AudioAnalyzer::AnalyzeAudioAlerts);
  analyzer->SetDefectTag(5);

  qd::ctrl::AudioStream stream;
  qd::audio::AudioFormat format;
  format.channels = 1;  // a mono source shows on both sides
  format.rate = 44100;
  format.bits = 16;
  format.bytesPerSample = 2;
  format.sampleType = qd::audio::kSampleTypeInt16;
  stream.SetFormat(format, false);
  stream.SetAnalyzer(analyzer.get());
  std::vector<std::int16_t> block(8192, 8192);
  block[10] = 32767;  // one clipped sample
  std::thread feeder([&] { stream.DeliverSamples(block.data(), std::uint32_t(block.size()), 2000); });
  feeder.join();
  stream.SetAnalyzer(nullptr);
  EXPECT_TRUE(listener.events.empty());
  EXPECT_EQ(analyzer->SampleRate(), 44100u);

  base::UiQueue::Get().Drain();
  std::vector<char> order;
  for (const Event& e : listener.events) {
    EXPECT_EQ(e.thread, std::this_thread::get_id());
    if (e.defect && e.defect->Get()->type != qd::ctrl::AlertAudioClippingLeft &&
        e.defect->Get()->type != qd::ctrl::AlertAudioClippingRight)
      continue;
    order.push_back(e.what);
  }
  EXPECT_EQ(order, (std::vector<char>{'b', 'b', 'e', 'e', 'a'}));
  const AudioAnalysisPtr& analysis = listener.events.back().analysis;
  ASSERT_TRUE(analysis);
  EXPECT_FLOAT_EQ(analysis->peak[0], 32767 / 32768.0f);
  EXPECT_FLOAT_EQ(analysis->peak[1], 32767 / 32768.0f);
  EXPECT_EQ(analysis->tag, 5u);
  EXPECT_EQ(analyzer->GetLatestPeakTime(), 2000);
  analyzer->RemoveListener(&listener);
  controller->Release();
}

template <typename T>
T Stored(qd::property::IPropertySet* set, const char* name, qd::property::QDAtom* type = nullptr) {
  T value{};
  qd::property::QDAtom storedType = 0;
  std::int32_t size = sizeof(T);
  EXPECT_EQ(set->GetProp(&storedType, 0, QDGetAtom(name), &value, &size), qd::property::kOk) << name;
  if (type) *type = storedType;
  return value;
}

// Binding fills a set with every parameter under its name and type, takes
// the values stored there, and follows later changes.
TEST(AudioStreamAnalyzerTest, ParametersAreBoundToThePropertySetByName) {
  using namespace qd::property;
  IPropertySet* set = CreatePropertySet();
  const std::uint32_t storedDuration = 3;
  set->SetProp(kTypeUInt32, 0, QDGetAtom("clippingDuration"), &storedDuration, 4);
  {
    AnalyzerPtr analyzer = MakeAnalyzer(nullptr);
    analyzer->SetPropertySet(set);
    for (const auto& p : qd::ctrl::kAudioAnalyzerDefaults) {
      if (p.name == "clippingDuration") continue;
      const std::string name(p.name);
      QDAtom type = 0;
      double value = 0;
      if (p.type == kTypeFloat32) {
        value = Stored<float>(set, name.c_str(), &type);
      } else if (p.type == kTypeInt32) {
        value = Stored<std::int32_t>(set, name.c_str(), &type);
      } else {
        value = Stored<std::uint32_t>(set, name.c_str(), &type);
      }
      EXPECT_EQ(value, double(float(p.value))) << name;
      EXPECT_EQ(type, p.type) << name;
    }
    EXPECT_EQ(Stored<float>(set, "clippingThreshold"), 0.95f);
    EXPECT_EQ(Stored<std::uint32_t>(set, "clippingDuration"), 3u);
    EXPECT_EQ(analyzer->GetParameter("clippingDuration"), 3.0);  // the stored value wins

    const float attack = 20.0f;
    set->SetProp(kTypeFloat32, 0, QDGetAtom("lnAttackDB"), &attack, 4);
    EXPECT_EQ(analyzer->GetParameter("lnAttackDB"), 20.0);
    const float threshold = 0.5f;
    set->SetProp(kTypeFloat32, 0, QDGetAtom("clippingThreshold"), &threshold, 4);
    EXPECT_EQ(analyzer->GetParameter("clippingThreshold"), 0.5);

    // The next buffer counts clipped runs by the new threshold.
    analyzer->AddAnalysisRequest(AudioAnalyzer::AnalyzeAudioClipping);
    auto analysis = Feed(*analyzer, Stereo(16, 0.6f, 0.0f));
    EXPECT_EQ(analysis->clipRun[0], 16u);
  }
  set->Release();
}

}  // namespace
