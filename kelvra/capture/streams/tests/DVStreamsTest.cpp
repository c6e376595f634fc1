#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "StreamsTestSupport.h"
#include "analysis/video/VideoStreamAnalyzer.h"
#include "base/Clock.h"
#include "capture/streams/DVDevice.h"
#include "com/Result.h"
#include "framework/os/Event.h"
#include "framework/os/WaitObject.h"
#include "mediafiles/testkit/DvTestSupport.h"
#include "mediafiles/testkit/MpegFixtures.h"
#include "yulmediatypes/TickTime.h"

namespace qd::ctrl {
namespace {

using namespace streamstest;

using yulmediatypes::kTicksPerSecond;

struct DvSource {
  const char* name;
  const char* size;
  const char* rate;
  const char* pixelFormat;
  std::size_t frameBytes;
  std::int64_t ticksPerFrame;
  std::uint32_t width, height;
  int chromaWidthDiv, chromaHeightDiv;
  std::uint32_t samplesPerSecond;
};

const DvSource kPal{"pal", "720x576", "25", "yuv420p", 144000, kTicksPerSecond / 25, 720, 576, 2, 2, 48000};
const DvSource kNtsc{
    "ntsc", "720x480", "30000/1001", "yuv411p", 120000, kTicksPerSecond / 30000 * 1001, 720, 480,
    4,      1,         48000};

// Two seconds of ffmpeg's test picture with a stereo tone, as DV.
std::string MakeDv(const DvSource& s) {
  return fixtures::Ffmpeg(
      std::string("streams-") + s.name + ".dv",
      std::string("-f lavfi -i testsrc2=s=") + s.size + ":r=" + s.rate +
          ":d=2 -f lavfi -i sine=frequency=1000:sample_rate=48000:d=2 -ac 2 -c:a pcm_s16le "
          "-pix_fmt " +
          s.pixelFormat + " -c:v dvvideo -f dv");
}

// A DV device with its producer, a monitor window and an audio output on the
// producer's streams; everything is let go in the right order.
// `before`, when given, is the video's first destination.
struct DvRig {
  explicit DvRig(std::int64_t ticks, VideoStreamDestination* before = nullptr)
      : device(new TestDevice(ticks)), producer(new DVDevice(device)), first(before) {
    producer->Prepare();
    if (first != nullptr) producer->Video().AddDestination(first);
    producer->Video().AddDestination(&monitor);
    producer->Audio(0).AddDestination(&audio);
  }
  ~DvRig() {
    producer->Stop();
    producer->Video().SetAnalyzer(nullptr, false);
    if (first != nullptr) producer->Video().RemoveDestination(first);
    producer->Video().RemoveDestination(&monitor);
    producer->Audio(0).RemoveDestination(&audio);
    producer->Release();
    device->Release();
  }
  MonitorDestination monitor;
  AudioSink audio;
  TestDevice* device;
  DVDevice* producer;
  VideoStreamDestination* first;
};

PlaneError Compare(const bitmap_t& picture, const std::uint8_t* reference, const DvSource& s) {
  return ComparePacked(picture, reference, s.width, s.height, static_cast<std::uint32_t>(s.chromaWidthDiv),
                       static_cast<std::uint32_t>(s.chromaHeightDiv));
}

class DvDeliveryTest : public ::testing::TestWithParam<DvSource> {};

// Frames pushed as the device delivers them reach the monitor as pictures
// that match ffmpeg's decode, at their positions, and their audio reaches
// the output sample for sample.
TEST_P(DvDeliveryTest, PicturesAndSoundMatchFfmpeg) {
  const DvSource& s = GetParam();
  const std::string dv = MakeDv(s);
  if (dv.empty()) GTEST_SKIP() << "ffmpeg could not make the DV fixture";
  const std::vector<std::uint8_t> file = fixtures::ReadBytes(dv);
  const std::vector<std::uint8_t> reference = dvtest::FfmpegPlanes(dv, s.pixelFormat);
  const std::vector<std::uint8_t> referenceAudio = dvtest::FfmpegAudio(dv);
  const std::size_t frames = file.size() / s.frameBytes;
  const std::size_t pictureBytes =
      static_cast<std::size_t>(s.width) * s.height +
      2 * static_cast<std::size_t>(s.width / s.chromaWidthDiv) * (s.height / s.chromaHeightDiv);
  ASSERT_GE(frames, 40u);
  ASSERT_EQ(reference.size(), frames * pictureBytes);

  double worst[3] = {99, 99, 99};
  DvRig rig(s.ticksPerFrame);  // stops its stream threads before `worst` goes
  rig.monitor.onPresent = [&](const VideoSample& sample) {
    const std::size_t index = static_cast<std::size_t>(sample.time / s.ticksPerFrame);
    ASSERT_LT(index, frames);
    ASSERT_EQ(sample.picture.fourcc, qd::bitmap::FourCC("YUY2"));
    const PlaneError e = Compare(sample.picture, reference.data() + index * pictureBytes, s);
    for (int p = 0; p < 3; ++p) worst[p] = std::min(worst[p], PsnrOfSquaredError(e.squared[p], e.samples[p]));
  };
  ASSERT_EQ(rig.producer->Video().Start(), 0);
  ASSERT_EQ(rig.producer->Audio(0).Start(), 0);
  for (std::size_t f = 0; f < frames; ++f) {
    rig.device->Push(file.data() + f * s.frameBytes, s.frameBytes);
    ASSERT_TRUE(WaitFor([&] { return rig.monitor.ended.load() == static_cast<int>(f + 1); })) << f;
  }
  // Each frame was shown as it was decoded: a later tick finds none left over.
  rig.producer->Video().PresentUntil(kTime_Max, VideoStream::kPresentDue);
  const std::size_t expectedSamples = referenceAudio.size() / 2;
  ASSERT_TRUE(WaitFor([&] { return rig.audio.SampleCount() >= expectedSamples; }));

  ASSERT_EQ(rig.monitor.Presented(), frames);
  for (std::size_t f = 0; f < frames; ++f) {
    EXPECT_EQ(rig.monitor.times[f], static_cast<std::int64_t>(f) * s.ticksPerFrame);
    EXPECT_EQ(rig.monitor.durations[f], s.ticksPerFrame);
  }
  EXPECT_EQ(rig.producer->Video().SkippedFrames(), 0u);
  for (int p = 0; p < 3; ++p) EXPECT_GT(worst[p], 45.0) << s.name << " plane " << p;
  const bitmap_t format = rig.monitor.Format();
  EXPECT_EQ(format.width, s.width);
  EXPECT_EQ(format.height, s.height);
  EXPECT_FLOAT_EQ(format.displayAspect, 4.0f / 3.0f);

  const qd::audio::AudioFormat audioFormat = rig.audio.Format();
  EXPECT_EQ(audioFormat.channels, 2u);
  EXPECT_EQ(audioFormat.rate, s.samplesPerSecond);
  const std::vector<float> heard = rig.audio.Samples();
  ASSERT_EQ(heard.size(), expectedSamples);
  std::size_t differing = 0;
  for (std::size_t i = 0; i < expectedSamples; ++i) {
    std::int16_t ref;
    std::memcpy(&ref, referenceAudio.data() + 2 * i, 2);
    differing += std::lrint(heard[i] * 32768.0f) != ref;
  }
  EXPECT_EQ(differing, 0u);
}

INSTANTIATE_TEST_SUITE_P(Systems, DvDeliveryTest, ::testing::Values(kPal, kNtsc),
                         [](const auto& info) { return std::string(info.param.name); });

// A DV camera with the analysis watching it, beside a monitor that asks for
// 32-bit RGB: the analysis destination gets ffmpeg's pictures as "YUY2" and
// the analyzer's luma histogram of each is the histogram of ffmpeg's picture.
TEST(DvDeviceProducerTest, AnalysisSeesTheDecodedPicture) {
  const DvSource& s = kPal;
  const std::string dv = MakeDv(s);
  if (dv.empty()) GTEST_SKIP() << "ffmpeg could not make the DV fixture";
  const std::vector<std::uint8_t> file = fixtures::ReadBytes(dv);
  const std::vector<std::uint8_t> reference = dvtest::FfmpegPlanes(dv, s.pixelFormat);
  const std::size_t frames = file.size() / s.frameBytes;
  const std::size_t lumaBytes = static_cast<std::size_t>(s.width) * s.height;
  const std::size_t pictureBytes = lumaBytes * 3 / 2;
  ASSERT_EQ(reference.size(), frames * pictureBytes);

  auto* analyzer = new VideoStreamAnalyzer(nullptr);
  analyzer->AddAnalysisRequest(AnalyzeLumaHistogram);
  AnalysisWindow analysis;
  double worst[3] = {99, 99, 99}, widestGap = 0;
  int widestStep = 0, analysed = 0, shownInRgb = 0;
  analysis.onPresent = [&](const VideoSample& sample) {
    const std::size_t index = static_cast<std::size_t>(sample.time / s.ticksPerFrame);
    ASSERT_LT(index, frames);
    ASSERT_EQ(sample.picture.fourcc, fmt::YUY2);
    const std::uint8_t* ref = reference.data() + index * pictureBytes;
    const PlaneError e = Compare(sample.picture, ref, s);
    for (int p = 0; p < 3; ++p) worst[p] = std::min(worst[p], e.Psnr(p));
    auto* frameAnalysis = static_cast<VideoAnalysis*>(sample.GetAnalysis());
    ASSERT_NE(frameAnalysis, nullptr);
    std::uint64_t counts[256] = {};
    for (std::size_t i = 0; i < lumaBytes; ++i) ++counts[ref[i]];
    const std::array<std::uint8_t, 256> expected = HistogramImage(counts);
    const std::uint8_t* histogram = frameAnalysis->Data()->lumaHistogram;
    widestGap = std::max(widestGap, HistogramGap(histogram, expected.data()));
    for (std::size_t l = 0; l < 256; ++l)
      widestStep = std::max(widestStep, std::abs(histogram[l] - expected[l]));
    ++analysed;
  };
  DvRig rig(s.ticksPerFrame, &analysis);
  rig.monitor.AskFor(fmt::X8R8G8B8);
  rig.monitor.onPresent = [&](const VideoSample& sample) {
    if (sample.picture.fourcc == fmt::X8R8G8B8 && sample.picture.HasPixels()) ++shownInRgb;
  };
  rig.producer->Video().SetAnalyzer(analyzer, true);
  ASSERT_EQ(rig.producer->Video().Start(), 0);
  for (std::size_t f = 0; f < frames; ++f) {
    rig.device->Push(file.data() + f * s.frameBytes, s.frameBytes);
    ASSERT_TRUE(WaitFor([&] { return rig.monitor.ended.load() == static_cast<int>(f + 1); })) << f;
  }
  rig.producer->Stop();
  rig.producer->Video().PresentUntil(kTime_Max, VideoStream::kPresentAll);

  EXPECT_EQ(analysed, static_cast<int>(frames));
  EXPECT_EQ(shownInRgb, static_cast<int>(frames));
  for (int p = 0; p < 3; ++p) EXPECT_GT(worst[p], 45.0) << "plane " << p;
  EXPECT_LT(widestGap, 0.01);
  EXPECT_LE(widestStep, 2);
  rig.producer->Video().SetAnalyzer(nullptr, false);
  analyzer->Release();
}

// A camera that delivers one frame per frame interval, on the process clock:
// the producer's start waits for the first picture, every frame is shown one
// interval after the last, stamped with its running position, and none is
// dropped.
TEST(DvDeviceProducerTest, PacedFramesAreAllShownAtTheSourceRate) {
  const std::string dv = MakeDv(kPal);
  if (dv.empty()) GTEST_SKIP() << "ffmpeg could not make the DV fixture";
  const std::vector<std::uint8_t> file = fixtures::ReadBytes(dv);
  const std::size_t frames = file.size() / kPal.frameBytes;
  ASSERT_GE(frames, 40u);
  constexpr std::uint32_t kIntervalMs = 40;

  base::ManualClock clock;
  base::ScopedClock installed(clock);
  // What the stream and camera threads write is declared before the rig,
  // which ends those threads.
  std::vector<std::int64_t> shownAt;
  std::atomic<bool> fed{false};
  std::atomic<std::int64_t> nextFrameDue{-1};
  std::vector<std::int64_t> pushedAt;
  DvRig rig(kPal.ticksPerFrame);
  rig.monitor.onPresent = [&](const VideoSample&) { shownAt.push_back(clock.Microseconds()); };
  rig.device->feeder = [&] {
    // The camera keeps its own cadence whatever else wakes up in between.
    const std::int64_t origin = clock.Microseconds();
    nextFrameDue = origin + kIntervalMs * 1000;
    for (std::size_t f = 0; f < frames; ++f) {
      const std::int64_t due = origin + static_cast<std::int64_t>(f + 1) * kIntervalMs * 1000;
      // An absolute moment on the clock: it cannot slip however the clock
      // is moved while the camera gets ready to wait.
      qd::os::Event tick;
      clock.StartTimer(due, [&tick] { tick.Set(); });
      tick.Wait(qd::os::kInfinite);
      tick.Close();
      pushedAt.push_back(clock.Microseconds());
      // The next moment is known before this frame is handed over, so that
      // the clock is never moved past it while the camera is not yet asleep.
      if (f + 1 < frames) nextFrameDue = due + kIntervalMs * 1000;
      rig.device->Push(file.data() + f * kPal.frameBytes, kPal.frameBytes);
    }
    fed = true;
  };

  std::atomic<bool> started{false};
  std::int32_t result = -1;
  std::thread starter([&] {
    result = rig.producer->Start(0, 0);
    started = true;
  });
  // Time moves only once every frame handed over so far has been decoded
  // and shown: a camera's frame is due the moment it is decoded.
  while (!(fed && started)) {
    ASSERT_TRUE(WaitFor([&] {
      const int pushed = rig.device->pushed.load();
      return rig.monitor.ended.load() == pushed &&
             rig.monitor.Presented() == static_cast<std::size_t>(pushed);
    })) << "a decoded frame waits to be shown";
    // Until the camera runs, the only timer may be the start's time-out:
    // the clock waits for the camera's first moment.
    if (clock.PendingTimers() == 0 || nextFrameDue.load() < 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      continue;
    }
    const int before = rig.device->pushed.load();
    // Never past the camera's next moment, even before it has gone to sleep.
    std::int64_t due = *clock.NextTimerDue();
    const std::int64_t frameDue = nextFrameDue.load();
    if (frameDue > clock.Microseconds()) due = std::min(due, frameDue);
    clock.Set(due);
    // The camera's moment: nothing moves on until it has handed its frame over.
    // The moment read before the clock moved decides: once woken, the camera
    // names its next moment before its frame is counted as handed over.
    if (due == frameDue) {
      ASSERT_TRUE(WaitFor([&] { return rig.device->pushed.load() > before; }))
          << before << " due " << due << " frame " << frameDue << " next " << nextFrameDue.load();
    }
  }
  starter.join();
  // The last frame too is shown once decoded, with no frame after it.
  ASSERT_TRUE(WaitFor([&] { return rig.monitor.Presented() == frames; }))
      << "the last frame waits to be shown";
  EXPECT_EQ(result, 0);
  EXPECT_EQ(rig.device->identities.load(), 1);
  EXPECT_EQ(rig.device->starts.load(), 1);
  rig.producer->Stop();
  EXPECT_EQ(rig.device->stops.load(), 1);

  // Every frame is shown at the moment of its own arrival, the last one
  // too: none waits for the next frame to push it out.
  const std::size_t shown = rig.monitor.Presented();
  ASSERT_EQ(shown, frames);
  EXPECT_EQ(rig.producer->Video().SkippedFrames(), 0u);
  ASSERT_EQ(pushedAt.size(), frames);
  for (std::size_t f = 0; f < shown; ++f) {
    EXPECT_EQ(rig.monitor.times[f], static_cast<std::int64_t>(f) * kPal.ticksPerFrame);
    if (f > 0) {
      EXPECT_EQ(pushedAt[f] - pushedAt[f - 1], kIntervalMs * 1000) << f;
    }
    EXPECT_EQ(shownAt[f], pushedAt[f]) << f;
  }
}

// A device that never sends a frame holds the start for eight seconds of the
// process clock and no longer; the device's own result comes back.
TEST(DvDeviceProducerTest, StartWaitsAtMostEightSecondsForTheFirstFrame) {
  base::ManualClock clock;
  base::ScopedClock installed(clock);
  DvRig rig(kPal.ticksPerFrame);
  rig.device->startResult = 1;
  std::atomic<bool> started{false};
  std::int32_t result = -1;
  std::thread starter([&] {
    result = rig.producer->Start(0, 0);
    started = true;
  });
  while (!started) {
    if (clock.PendingTimers() == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
      continue;
    }
    clock.Set(*clock.NextTimerDue());
  }
  starter.join();
  EXPECT_EQ(result, 1);
  EXPECT_GE(clock.Microseconds(), 8000 * 1000);
  EXPECT_LE(clock.Microseconds(), 8010 * 1000);
}

// A failed capture start stops the streams and is returned at once.
TEST(DvDeviceProducerTest, FailedCaptureStartIsReturned) {
  DvRig rig(kPal.ticksPerFrame);
  rig.device->startResult = com::E_FAIL;
  EXPECT_EQ(rig.producer->Start(0, 0), com::E_FAIL);
  EXPECT_EQ(rig.producer->GetName(), u"Test camera");
  EXPECT_EQ(rig.producer->GetDevice(), static_cast<void*>(rig.device));
}

// Late frames of a live source are skipped while more than three wait;
// buffers that hold no DV frame are skipped too.
TEST(DvVideoStreamTest, SkipsLateFramesAndWhatIsNotDv) {
  const std::string dv = MakeDv(kPal);
  if (dv.empty()) GTEST_SKIP() << "ffmpeg could not make the DV fixture";
  const std::vector<std::uint8_t> file = fixtures::ReadBytes(dv);
  struct Case {
    bool dropWhenLate;
    std::int32_t waiting;
    bool dv;
    bool shown;
  };
  const Case cases[] = {
      {true, 3, true, true},   {true, 4, true, false},   {false, 40, true, true},
      {true, 0, false, false}, {false, 0, false, false},
  };
  for (const Case& c : cases) {
    DVVideoStream stream(c.dropWhenLate);
    MonitorDestination monitor;
    stream.AddDestination(&monitor);
    auto* buffer = new BufferManager::Buffer(kPal.frameBytes);
    ASSERT_EQ(buffer->Use(), 0);
    if (c.dv) {
      std::memcpy(buffer->Data(), file.data(), kPal.frameBytes);
    } else {
      std::memset(buffer->Data(), 0xFF, kPal.frameBytes);  // no DIF header block
    }
    stream.Process(buffer, c.waiting);
    buffer->Unuse();
    EXPECT_EQ(monitor.ended.load(), c.shown ? 1 : 0) << c.waiting << " " << c.dv;
    EXPECT_EQ(stream.SkippedFrames(), c.shown ? 0u : 1u);
    stream.RemoveDestination(&monitor);
  }
}

// A DVCPRO HD frame that its rate pack marks as a pulldown repeat shows no
// picture, unless an import analysis wants every frame.
TEST(DvVideoStreamTest, PulldownRepeatsShowOnlyForAnalysis) {
  const std::string dv = fixtures::Ffmpeg(
      "streams-hd720.dv",
      "-f lavfi -i testsrc2=s=960x720:r=60000/1001:d=0.1 -pix_fmt yuv422p -c:v dvvideo -f dv");
  if (dv.empty()) GTEST_SKIP() << "ffmpeg could not make the DVCPRO HD fixture";
  std::vector<std::uint8_t> frame = fixtures::ReadBytes(dv);
  ASSERT_GE(frame.size(), 240000u);
  frame.resize(240000);
  // A variable-rate pack (24 frames a second) whose flags carry no picture,
  // in the first free place of the first VAUX block.
  std::uint8_t* block = frame.data() + 240;
  ASSERT_EQ(block[0] >> 5, 2);
  bool placed = false;
  for (int p = 0; p < 15 && !placed; ++p) {
    std::uint8_t* pack = block + 3 + 5 * p;
    if (pack[0] != 0xFF) continue;
    pack[0] = 0x64, pack[1] = 0x80, pack[2] = 0x24, pack[3] = 0xFF, pack[4] = 0xFF;
    placed = true;
  }
  ASSERT_TRUE(placed);
  std::vector<std::uint8_t> plain = fixtures::ReadBytes(dv);
  plain.resize(240000);
  struct Case {
    const std::vector<std::uint8_t>* frame;
    bool analysis, shown;
  };
  for (const Case& c : {Case{&plain, false, true}, Case{&frame, false, false}, Case{&frame, true, true}}) {
    const bool analysis = c.analysis;
    DVVideoStream stream(false);
    stream.SetAnalysisFlag(analysis);
    MonitorDestination monitor;
    stream.AddDestination(&monitor);
    auto* buffer = new BufferManager::Buffer(static_cast<std::uint32_t>(c.frame->size()));
    ASSERT_EQ(buffer->Use(), 0);
    std::memcpy(buffer->Data(), c.frame->data(), c.frame->size());
    stream.Process(buffer, 0);
    buffer->Unuse();
    EXPECT_EQ(monitor.ended.load(), c.shown ? 1 : 0) << analysis;
    if (c.shown) {
      EXPECT_EQ(stream.Format().fourcc, qd::bitmap::FourCC("U709"));
      EXPECT_EQ(stream.Format().width, 960u);
    }
    stream.RemoveDestination(&monitor);
  }
}

}  // namespace
}  // namespace qd::ctrl
