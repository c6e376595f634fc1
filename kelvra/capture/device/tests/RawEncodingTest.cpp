// A raw device with an encoder: which frames reach the monitor side and which
// the recorder, and that every buffer goes back to the pool exactly once,
// whatever happens to the encode.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "capture/device/Device.h"
#include "capture/device/DeviceHost.h"
#include "capture/device/testkit/DeviceTestSupport.h"
#include "capture/encoder/DVCProEncoder.h"
#include "capture/recorder/Recorder.h"
#include "capture/recorder/RecorderListener.h"
#include "mediafiles/testkit/WriterTestSupport.h"
#include "testing/Wait.h"

namespace trovan::device {
namespace {

using testing::CollectingSink;
using testing::TestManager;

// A raw camera inside the test: it answers the format queries, and the
// test acts as its capture thread through the host calls.
struct RawPlugin {
  HostCallTable host{};
  PluginVideoFormat format{720, 576, 0, 0, 4.0f / 3.0f, 0, 0};
  // Set by the stop that a device's release sends; any query after it is a
  // call into the plug-in from a device being destroyed.
  std::atomic<bool> stopped{false};
  std::atomic<int> callsAfterStop{0};
  // The encoder of the device being released. The stop holds the release
  // until the encoder has stopped (or a query came in after all): a frame
  // still being encoded would otherwise reach the plug-in through the device
  // while it goes.
  std::weak_ptr<encoder::DVCProEncoder> encoder;
  std::mutex lock;
  std::condition_variable changed;
  void AwaitEncoderStopped() {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait_for(hold, std::chrono::seconds(2), [&] {
      const auto e = encoder.lock();
      return !e || e->IsStopped() || callsAfterStop > 0;
    });
  }
};
RawPlugin* raw = nullptr;

std::int32_t RawEntry(std::int32_t code, std::intptr_t a1, std::intptr_t a2) {
  if (code == kCodeStopCapture) {
    raw->stopped = true;
    raw->AwaitEncoderStopped();
  }
  if (code == kCodeAudioFormat && raw->stopped) {
    std::lock_guard<std::mutex> hold(raw->lock);
    ++raw->callsAfterStop;
    raw->changed.notify_all();
  }
  switch (code) {
    case kCodeOpenDevice:
      raw->host = *reinterpret_cast<HostCallTable*>(a1);
      return 0;
    case kCodeFrameRate:
      *reinterpret_cast<std::uint32_t*>(a2) = kRate25;
      return 0;
    case kCodeVideoFormat:
      *reinterpret_cast<PluginVideoFormat*>(a2) = raw->format;
      return 0;
    case kCodeAudioFormat:
      *reinterpret_cast<PluginAudioAnswer*>(a2) = {48000, 2};
      return 0;
    default:
      return 0;
  }
}

struct Dropped : qd::ctrl::RecorderListener {
  void OnFileStarted(qd::ctrl::Recorder*, std::uint32_t, const std::u16string&, std::int64_t sampleTime,
                     const qd::mediaio::WriterCallback::infos_t&) override {
    fileStarts.push_back(sampleTime);
  }
  void OnFileFinished(qd::ctrl::Recorder*, const std::u16string&, std::int32_t, std::int64_t, std::int64_t,
                      std::int64_t, bool) override {}
  void OnTimecode(qd::ctrl::Recorder*, std::int64_t, std::uint32_t, std::int64_t, std::int64_t,
                  std::int64_t) override {}
  void OnAnalysisProgress(std::int64_t, std::uint32_t) override {}
  void OnMessage(qd::ctrl::Recorder*, std::int32_t, const std::u16string&) override {}
  void OnRecordingInterrupted(qd::ctrl::Recorder*, std::int64_t) override {}
  void OnFramesDropped(qd::ctrl::Recorder*, std::uint32_t frames) override { count += frames; }
  std::uint32_t count = 0;
  std::vector<std::int64_t> fileStarts;
};

using kelvra::testkit::WaitFor;

struct RawEncodingTest : ::testing::Test {
  RawEncodingTest() {
    raw = &plugin;
    pool = new qd::ctrl::BufferManager();
    pool->ReserveRegions(1, 1);
    manager = new TestManager();
    manager->SetDelayer(&delayer, pool);
    manager->MarkInitialised();
    manager->EnableDeviceKind(kKindRaw);
    Device* opened = nullptr;
    EXPECT_EQ(manager->OpenDevice(manager->AddRecord(u"Raw", u"raw", kKindRaw, &RawEntry), &opened), 0);
    device = static_cast<DeviceHost*>(opened);
    device->SetSink(&sink);
    recorder = new qd::ctrl::Recorder(&delayer);
    recorder->AddListener(&dropped);
    recorder->AttachSource(device);
    recorder->ArmPreRoll();
    EXPECT_EQ(device->StartCapture(), 0);
  }
  ~RawEncodingTest() override {
    ReleaseDevice();
    delayer.DiscardPending();
    manager->Release();
    pool->Release();
    raw = nullptr;
  }

  // Takes the recorder and the sink off and lets the device go; afterwards
  // all the pool's memory must be free again.
  void ReleaseDevice() {
    if (recorder != nullptr) {
      recorder->Shutdown();
      recorder->DetachSource();
      delayer.RunPending();
      recorder->RemoveListener(&dropped);
      recorder->Release();
      recorder = nullptr;
    }
    if (device != nullptr) {
      device->SetSink(nullptr);
      sink.Clear();
      device->Release();
      device = nullptr;
    }
  }

  // One frame from the camera: `videoBytes` of picture, numbered `n`, with a
  // frame's worth of sound.
  void SendFrame(std::uint32_t videoBytes, std::uint8_t n) {
    ASSERT_EQ(plugin.host.acquireBuffers(plugin.host.device, videoBytes, 1920 * 4), 0);
    auto* video = static_cast<std::uint8_t*>(plugin.host.bufferData(plugin.host.device, 0));
    ASSERT_NE(video, nullptr);
    for (std::uint32_t i = 0; i < videoBytes; i += 2) {
      video[i] = static_cast<std::uint8_t>(16 + (n * 20 + i / 64) % 200);  // luma
      video[i + 1] = 128;
    }
    ASSERT_EQ(plugin.host.deliverBuffers(plugin.host.device), 0);
  }

  std::shared_ptr<encoder::DVCProEncoder> Encoder() { return device->GetEncoder(); }

  RawPlugin plugin;
  qd::ctrl::BufferManager* pool = nullptr;
  qd::ctrl::CallBackDelayer delayer;
  TestManager* manager = nullptr;
  DeviceHost* device = nullptr;
  qd::ctrl::Recorder* recorder = nullptr;
  CollectingSink sink;
  Dropped dropped;
};

constexpr std::uint32_t kPicture625 = 720 * 576 * 2;

TEST_F(RawEncodingTest, WithoutAFormatFramesGoToTheMonitorOnlyAndNothingIsQueued) {
  ASSERT_EQ(Encoder()->GetFrameBytes(), 0u);
  for (std::uint8_t n = 0; n < 3; ++n) SendFrame(kPicture625, n);
  EXPECT_EQ(sink.Count(), 3u);
  EXPECT_EQ(Encoder()->GetWorkQueue()->Pending(), 0u);
  EXPECT_EQ(recorder->FramesReceived(), 0u);
  EXPECT_EQ(device->DroppedFrames(), 0u);
  ReleaseDevice();
  EXPECT_EQ(pool->FreeBytes(), pool->TotalBytes());
}

TEST_F(RawEncodingTest, EncodedFramesReachTheRecorderWithTheRawFramesTimes) {
  ASSERT_EQ(Encoder()->SetVideoFormat(28), 0);
  std::vector<std::int64_t> rawTimes, encodedTimes;
  std::vector<std::uint32_t> encodedSizes;
  sink.inspect = [&](qd::ctrl::BufferManager::Buffer* frame) { rawTimes.push_back(frame->time); };
  for (std::uint8_t n = 0; n < 4; ++n) SendFrame(kPicture625, n);
  ASSERT_TRUE(WaitFor([&] { return recorder->FramesReceived() == 4; }));
  ASSERT_TRUE(sink.WaitFor(4));
  EXPECT_EQ(rawTimes,
            (std::vector<std::int64_t>{0, 1 * 10160640000ll, 2 * 10160640000ll, 3 * 10160640000ll}));
  EXPECT_EQ(recorder->PreRollFrames(), 4);
  EXPECT_EQ(device->DroppedFrames(), 0u);
  ReleaseDevice();
  EXPECT_EQ(pool->FreeBytes(), pool->TotalBytes());
}

// On a busy machine the encoder falls behind the camera: frames wait in its
// queue with the buffers the device took for their DV frames, while the
// device's free list holds one that fits (a frame the pre-roll let go). Each
// waiting frame still gets a buffer of its own. Shared, every frame queued
// behind the first was encoded over the one the pre-roll already held, and
// the take began with the last of them over and over, its file starting at
// that frame's time: the take's alerts, counted from there, lay early. The
// file is judged by ffmpeg: each picture is nearer to the camera's frame at
// its place than to any other.
TEST_F(RawEncodingTest, ATakeBeginsWithEveryPreRollFrameThatWaitedForABusyEncoder) {
  if (!writertest::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  constexpr std::uint8_t kSent = 5;
  testing::TestFolder folder;
  const std::string clips = folder.Sub("clips");
  std::filesystem::create_directories(clips);
  ASSERT_EQ(Encoder()->SetVideoFormat(28), 0);
  recorder->SetFolder(writertest::Utf16(clips));
  SendFrame(kPicture625, 0);
  ASSERT_TRUE(WaitFor([&] { return recorder->FramesReceived() == 1; }));
  // The pre-roll lets go of its first frame, as the pool's pressure makes it.
  recorder->Trim(2);
  Encoder()->GetWorkQueue()->Pause();
  for (std::uint8_t n = 1; n < kSent; ++n) SendFrame(kPicture625, n);
  Encoder()->GetWorkQueue()->Resume();
  ASSERT_TRUE(WaitFor([&] { return recorder->FramesReceived() == kSent; }));
  recorder->StartRecord(qd::ctrl::Recorder::kFormatAVIType2, 0);
  ASSERT_TRUE(WaitFor([&] { return recorder->BuffersTaken() == kSent - 1; }));
  ReleaseDevice();
  EXPECT_EQ(dropped.fileStarts, (std::vector<std::int64_t>{10160640000ll}))
      << "the time of the file's first frame";
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(clips)) files.push_back(entry.path().string());
  ASSERT_EQ(files.size(), 1u);
  const std::string luma = folder.Sub("luma.raw");
  ASSERT_TRUE(writertest::RunCommand("ffmpeg -nostdin -v error -y -i " + writertest::Quote(files[0]) +
                                     " -f rawvideo -pix_fmt gray " + writertest::Quote(luma)));
  const std::vector<std::uint8_t> pictures = writertest::ReadBytes(luma);
  constexpr std::size_t kWidth = 720, kHeight = 576;
  ASSERT_EQ(pictures.size(), (kSent - 1) * kWidth * kHeight);
  const auto distance = [&](std::size_t recorded, std::size_t sent) {
    double sum = 0;
    for (std::size_t y = 0; y < kHeight; ++y)
      for (std::size_t x = 0; x < kWidth; ++x) {
        const int camera = 16 + static_cast<int>((sent * 20 + (y * kWidth * 2 + x * 2) / 64) % 200);
        sum += std::abs(pictures[(recorded * kHeight + y) * kWidth + x] - camera);
      }
    return sum / (kWidth * kHeight);
  };
  for (std::size_t recorded = 0; recorded + 1 < kSent; ++recorded) {
    for (std::size_t sent = 1; sent < kSent; ++sent) {
      if (sent == recorded + 1) continue;
      EXPECT_LT(distance(recorded, recorded + 1), distance(recorded, sent))
          << "the file's frame " << recorded << " against the camera's frame " << sent;
    }
  }
}

TEST_F(RawEncodingTest, AFrameThatCannotBeEncodedIsShownReportedAndNeverRecorded) {
  struct Case {
    const char* what;
    PluginVideoFormat format;
    std::uint32_t videoBytes;
  };
  const Case cases[] = {
      {"another picture size", {720, 480, 0, 0, 4.0f / 3.0f, 0, 0}, 720 * 480 * 2},
      {"a short buffer", {720, 576, 0, 0, 4.0f / 3.0f, 0, 0}, kPicture625 - 1440},
  };
  ASSERT_EQ(Encoder()->SetVideoFormat(28), 0);
  std::uint32_t sent = 0;
  for (const Case& c : cases) {
    plugin.format = c.format;
    SendFrame(c.videoBytes, 1);
    ++sent;
    ASSERT_TRUE(sink.WaitFor(sent)) << c.what;
    ASSERT_TRUE(WaitFor([&] { return device->DroppedFrames() == sent; })) << c.what;
    EXPECT_EQ(recorder->FramesReceived(), 0u) << c.what;
  }
  delayer.RunPending();
  EXPECT_EQ(dropped.count, sent);
  ReleaseDevice();
  EXPECT_EQ(pool->FreeBytes(), pool->TotalBytes());
}

TEST_F(RawEncodingTest, FramesQueuedWhenTheDeviceGoesReturnBothBuffersAndReachNoOne) {
  ASSERT_EQ(Encoder()->SetVideoFormat(28), 0);
  std::weak_ptr<encoder::DVCProEncoder> encoder = Encoder();
  // The worker holds back: the frames are still queued when the device goes.
  Encoder()->GetWorkQueue()->Pause();
  for (std::uint8_t n = 0; n < 3; ++n) SendFrame(kPicture625, n);
  EXPECT_EQ(Encoder()->GetWorkQueue()->Pending(), 3u);
  EXPECT_EQ(sink.Count(), 0u);
  recorder->Shutdown();
  ReleaseDevice();
  EXPECT_TRUE(encoder.expired());
  EXPECT_EQ(sink.Count(), 0u);
  // Every source, audio and destination buffer came back once: a buffer
  // given back twice would have broken its use count (and the sanitizer
  // build), one never given back would still hold pool memory.
  EXPECT_EQ(pool->FreeBytes(), pool->TotalBytes());
}

// The last reference to a raw device goes while its encoder works on a frame,
// many times over: the encoder is stopped and joined before any part of the
// device goes, so its worker never calls into a half-destroyed device (the
// sanitizer builds see that) and never reaches the plug-in through it after
// the release stopped the capture.
TEST_F(RawEncodingTest, ReleasingADeviceWhileItsEncoderIsBusyNeverCallsIntoIt) {
  ReleaseDevice();
  const std::uint32_t record = manager->GetDevices().front().id;
  for (int round = 0; round < 200; ++round) {
    plugin.stopped = false;
    Device* opened = nullptr;
    ASSERT_EQ(manager->OpenDevice(record, &opened), 0);
    device = static_cast<DeviceHost*>(opened);
    ASSERT_EQ(Encoder()->SetVideoFormat(28), 0);
    plugin.encoder = Encoder();
    ASSERT_EQ(device->StartCapture(), 0);
    for (std::uint8_t n = 0; n < 3; ++n) SendFrame(kPicture625, n);
    device->Release();
    device = nullptr;
    ASSERT_EQ(plugin.callsAfterStop.load(), 0) << "round " << round;
  }
  delayer.RunPending();
  EXPECT_EQ(pool->FreeBytes(), pool->TotalBytes());
}

}  // namespace
}  // namespace trovan::device
