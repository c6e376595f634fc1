// Clip files played through the importer host and the replay importer (and
// a DV take through the program's AVI importer): the producer's opening and
// status, play on the manual clock against ffmpeg's
// own decode of the same file, frame-exact seeks, posters, the frame-skip
// cadence and the import analysis.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "KWBMessaging/Station.h"
#include "Pictline/VideoFrames.h"
#include "Soundmill/AudioBuffer.h"
#include "Soundmill/AudioWaveform.h"
#include "Stackroot/Backend.h"
#include "StreamsTestSupport.h"
#include "analysis/audio/AudioStreamAnalyzer.h"
#include "analysis/video/VideoStreamAnalyzer.h"
#include "base/Clock.h"
#include "base/ManualExecutor.h"
#include "base/UiQueue.h"
#include "capture/ctrl/Controller.h"
#include "capture/ctrl/ImporterStatusMessage.h"
#include "capture/ctrl/Playlist.h"
#include "capture/recorder/RecorderListener.h"
#include "capture/streams/CaptureProducers.h"
#include "capture/streams/ImporterFileProducer.h"
#include "capture/streams/PlayedClipAudio.h"
#include "capture/streams/testkit/ReplayClipTestSupport.h"
#include "com/Result.h"
#include "testing/Psnr.h"
#include "testing/Wait.h"
#include "yulcore/Utf16.h"

namespace qd::ctrl {
namespace {

using replaytest::Clip;
using replaytest::kTick;
using replaytest::kTicksPerSecond;
using streamstest::MonitorDestination;

std::u16string U16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The audio stream's output: every sample in the order it came.
class SoundTap : public qd::audio::notification_t {
 public:
  std::int32_t FormatChanged(std::uint32_t, const qd::audio::AudioFormat*) override { return 0; }
  std::int32_t Started(std::uint32_t) override { return 0; }
  std::int32_t Stopped(std::uint32_t) override { return 0; }
  std::int32_t Samples(std::uint32_t, const float* samples, std::uint32_t frames,
                       const qd::audio::position_t*, const qd::audio::position_t*, std::uint32_t) override {
    std::lock_guard hold(lock);
    data.insert(data.end(), samples, samples + 2 * frames);
    ++blocks;
    return 0;
  }
  std::size_t Blocks() {
    std::lock_guard hold(lock);
    return blocks;
  }
  std::mutex lock;
  std::vector<float> data;
  std::size_t blocks = 0;
};

// Luma of a presented packed picture (Y first, or second in UYVY and its
// Rec. 709 form).
std::vector<std::uint8_t> LumaOf(const qd::bitmap::bitmap_t& picture) {
  const std::size_t first =
      picture.fourcc == qd::bitmap::fmt::UYVY || picture.fourcc == qd::bitmap::fmt::UYV7 ? 1 : 0;
  std::vector<std::uint8_t> luma(static_cast<std::size_t>(picture.width) * picture.height);
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    const std::uint8_t* row = picture.planes[0] + static_cast<std::ptrdiff_t>(y) * picture.rowBytes[0];
    for (std::uint32_t x = 0; x < picture.width; ++x)
      luma[static_cast<std::size_t>(y) * picture.width + x] = row[2 * x + first];
  }
  return luma;
}

double LumaPsnr(const std::vector<std::uint8_t>& luma, const Clip& clip, int frame) {
  if (frame < 0 || frame >= clip.frames) return 0.0;
  return kelvra::testkit::Psnr(luma.data(), clip.Luma(frame), luma.size());
}

class ImporterFileProducerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kelvra::testkit::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    // The clips' XMP is not what these cases are about: the host writes
    // none, so no write of it waits on the test's clock.
    ASSERT_EQ(JQ::Initialize(), 0);
    backEnd = true;
    JQ::GetBackend()->GetPreferences()->SetAllowMetadataWrite(false);
    LoadImporters();
  }
  void TearDown() override {
    if (backEnd) JQ::Shutdown();
  }
  // The importers the case reads its clips through.
  virtual void LoadImporters() { ASSERT_TRUE(replaytest::LoadReplayImporter()); }

  // Opens `clip` as the controller's file factory does, prepared, with the
  // test's monitor and sound tap on its streams.
  ImporterFileProducer* Open(const Clip& clip) {
    EXPECT_FALSE(clip.path.empty()) << "ffmpeg made no clip";
    auto* producer = new ImporterFileProducer(U16(clip.path), &delayer);
    EXPECT_TRUE(producer->IsFileOpened());
    if (!producer->IsFileOpened()) return producer;
    EXPECT_EQ(producer->Prepare(), 0);
    producer->MainVideoStream()->AddDestination(&monitor);
    producer->GetAudioStream()->AddDestination(&sound);
    return producer;
  }

  void Close(ImporterFileProducer* producer) {
    producer->Stop();
    if (VideoStream* stream = producer->MainVideoStream()) stream->RemoveDestination(&monitor);
    producer->GetAudioStream()->RemoveDestination(&sound);
    producer->Unprepare();
    producer->Release();
  }

  // Before the clock moves on, the fetch threads have what is due next and
  // the stream has decoded what it got: the test's time is virtual.
  void Settle(ImporterFileProducer* producer) {
    ASSERT_TRUE(kelvra::testkit::WaitFor([&] {
      const bool fed = (producer->QueuedVideoBuffers() > 0 || !producer->VideoFetchRunning()) &&
                       (producer->QueuedAudioBuffers() > 0 || !producer->AudioFetchRunning());
      return fed && !producer->MainStreamBusy();
    }));
  }

  // The controller thread's calls from `start`, one tick of media time and
  // `wallPerTick` of the process clock each, until the clip's end stops the
  // producer. Records when each frame and each sound block arrived.
  void Play(ImporterFileProducer* producer, std::int64_t start, std::int64_t wallPerTick = 5000) {
    ASSERT_EQ(producer->Start(start, producer->GetDuration() - start), 0);
    std::int64_t t = start;
    std::int64_t last = -1;
    for (int i = 0; i < 20000 && producer->PlayMode() != ImporterFileProducer::kIdle; ++i) {
      Settle(producer);
      const std::size_t blocks = sound.Blocks();
      producer->PresentVideoUntil(t);
      if (sound.Blocks() != blocks) blockArrivals.push_back(t);
      if (producer->LastPresentedTime() != last && producer->FramesHandedToStream() > frameArrivals.size()) {
        last = producer->LastPresentedTime();
        frameArrivals.emplace_back(last, t);
      }
      t += kTick;
      clock.Advance(wallPerTick);
    }
    EXPECT_EQ(producer->PlayMode(), ImporterFileProducer::kIdle) << "the clip never ended";
  }

  // Judges every picture the monitor is shown against ffmpeg's decode of
  // `clip`: its luma exactly (or, for DV, whose decoders differ slightly, at
  // 45 dB or more), and closer to its own frame than to the two either side.
  void WatchPictures(const Clip& clip, std::int64_t frame, bool exact) {
    monitor.onPresent = [this, &clip, frame, exact](const VideoSample& sample) {
      const int n = static_cast<int>(sample.time / frame);
      shown.push_back(sample.time);
      const std::vector<std::uint8_t> luma = LumaOf(sample.picture);
      const double psnr = LumaPsnr(luma, clip, n);
      if (exact ? psnr < kelvra::testkit::kIdenticalPsnr : psnr < 45.0)
        faults.push_back("frame " + std::to_string(n) + ": " + std::to_string(psnr) + " dB");
      for (int other : {n - 2, n - 1, n + 1, n + 2})
        if (LumaPsnr(luma, clip, other) >= psnr)
          faults.push_back("frame " + std::to_string(n) + " looks like " + std::to_string(other));
    };
  }

  // After a play from the start: every frame once in order, each as ffmpeg
  // decodes it; the sound ffmpeg's decode within `tolerance`, every block
  // within a tick of its time and every frame a quarter second after its
  // own.
  void JudgePlay(const Clip& clip, std::int64_t frame, float tolerance) {
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(clip.frames));
    for (int n = 0; n < clip.frames; ++n) EXPECT_EQ(shown[static_cast<std::size_t>(n)], n * frame);
    EXPECT_TRUE(faults.empty()) << faults.front();

    // Sound: ffmpeg's decode for as long as the picture lasts (an MPEG audio
    // stream may run a frame of its own longer).
    const std::size_t played = static_cast<std::size_t>(clip.frames) * 48000 / 25 * 2;
    ASSERT_EQ(sound.data.size(), played);
    ASSERT_GE(clip.sound.size(), played);
    for (std::size_t i = 0; i < played; ++i)
      ASSERT_NEAR(sound.data[i], clip.sound[i], tolerance) << "sample " << i;
    const std::int64_t block = kTicksPerSecond * 1600 / 48000;
    for (std::size_t k = 0; k < blockArrivals.size(); ++k) {
      EXPECT_GE(blockArrivals[k], static_cast<std::int64_t>(k) * block);
      EXPECT_LT(blockArrivals[k], static_cast<std::int64_t>(k) * block + kTick) << "block " << k;
    }
    for (const auto& [time, at] : frameArrivals) {
      EXPECT_GE(at - time, ImporterFileProducer::kAudioLead);
      EXPECT_LT(at - time, ImporterFileProducer::kAudioLead + kTick) << "frame at " << time;
    }
  }

  bool backEnd = false;
  base::ManualClock clock;
  base::ScopedClock useClock{clock};
  CallBackDelayer delayer{CallBackDelayer::Scheduling::kByOwner};
  MonitorDestination monitor;
  SoundTap sound;
  std::vector<std::pair<std::int64_t, std::int64_t>> frameArrivals;  // (frame time, media time)
  std::vector<std::int64_t> blockArrivals;
  std::vector<std::int64_t> shown;  // the times of the pictures shown
  std::vector<std::string> faults;
};

struct PlayCase {
  const char* name;
  const Clip& (*clip)();
  bool exactPicture;  // else DV: ffmpeg's decoder and ours differ slightly
  float soundTolerance;
  // Read by the replay importer, or by one of the program's importers.
  enum class Reader { kReplay, kAvi, kMpeg, kP2 } reader = Reader::kReplay;
};

class PlaysLikeFfmpeg : public ImporterFileProducerTest, public ::testing::WithParamInterface<PlayCase> {
 protected:
  void LoadImporters() override {
    if (GetParam().reader == PlayCase::Reader::kReplay) return ImporterFileProducerTest::LoadImporters();
    // The replay importer, asked first for AVI and transport streams, would
    // stand in for the program's importers.
    if (replaytest::ReplayImporterLoaded())
      GTEST_SKIP() << "the replay importer reads the clip in this process";
    if (GetParam().reader == PlayCase::Reader::kAvi) {
#ifdef KELVRA_AVIREADER_PLUGIN
      ASSERT_TRUE(replaytest::LoadAviImporter());
#else
      GTEST_SKIP() << "no AVI importer in this build";
#endif
    } else if (GetParam().reader == PlayCase::Reader::kP2) {
#if defined(KELVRA_P2READER_PLUGIN) && defined(KELVRA_P2_MAKE_CARDS)
      ASSERT_TRUE(replaytest::LoadP2Importer());
#else
      GTEST_SKIP() << "no P2 importer in this build";
#endif
    } else {
#ifdef KELVRA_MPEGREADER_PLUGIN
      ASSERT_TRUE(replaytest::LoadMpegImporter());
      // Conformed files go to the media cache folder.
      const std::string folder = kelvra::testkit::TempPath("conformed sound");
      std::filesystem::remove_all(folder);
      std::filesystem::create_directories(folder);
      ASSERT_EQ(JQ::Initialize(), 0);
      mediaLayer = true;
      JQ::GetBackend()->GetPreferences()->SetFolder(JQ::kPrefsFolder_MediaCache, yulcore::ToUTF16(folder),
                                                    false);
#else
      GTEST_SKIP() << "no MPEG importer in this build";
#endif
    }
  }

  // The MPEG importer's sound is conformed to a file before the clip can
  // play: the producer's conform step runs the queue's work, on the test's
  // executor, to its end and reports the clip ready.
  void Conform(ImporterFileProducer* producer) {
    ASSERT_EQ(producer->GetImporterStatus(), ImporterFileProducer::kStatusOpened);
    producer->StartAudioConform();
    EXPECT_TRUE(kelvra::testkit::WaitFor([&] {
      executor.RunAll();
      clock.Advance(50000);
      return producer->GetImporterStatus() == ImporterFileProducer::kStatusReady;
    }));
  }
  void TearDown() override {
    if (mediaLayer) JQ::Shutdown();
    ImporterFileProducerTest::TearDown();
  }

  base::ScopedManualExecutor executor;
  bool mediaLayer = false;
};

TEST_P(PlaysLikeFfmpeg, EveryFrameOnceInOrderWithTheSoundAQuarterSecondAhead) {
  const Clip& clip = GetParam().clip();
  ImporterFileProducer* producer = Open(clip);
  ASSERT_TRUE(producer->IsFileOpened());
  if (GetParam().reader == PlayCase::Reader::kMpeg) Conform(producer);
  EXPECT_EQ(producer->GetImporterStatus(), ImporterFileProducer::kStatusReady);
  MediaInfo info;
  ASSERT_EQ(producer->GetMediaInfo(&info), 0);
  EXPECT_EQ(info.width, static_cast<std::uint32_t>(clip.width));
  EXPECT_EQ(info.height, static_cast<std::uint32_t>(clip.height));
  const std::int64_t frame = info.frameDuration;
  ASSERT_EQ(frame, kTicksPerSecond / 25);
  EXPECT_EQ(info.duration, clip.frames * frame);

  WatchPictures(clip, frame, GetParam().exactPicture);
  Play(producer, 0);
  Close(producer);
  JudgePlay(clip, frame, GetParam().soundTolerance);
}

// The published sound of an open clip draws its waveform: 100 points over
// the clip, each (channel 1) peaking where ffmpeg's decode of the clip's
// sound peaks over that point's span. A point's span is widened and
// narrowed by a little more than a peak run (256 samples) for the judge,
// so that both waveform methods are judged alike.
TEST_P(PlaysLikeFfmpeg, ItsPublishedSoundDrawsTheWaveformOfTheClip) {
  const Clip& clip = GetParam().clip();
  ImporterFileProducer* producer = Open(clip);
  ASSERT_TRUE(producer->IsFileOpened());
  if (GetParam().reader == PlayCase::Reader::kMpeg) Conform(producer);
  KWB::InterfaceRef<KZ::IAudioSource> sound = PlayedClipAudio::Find(U16(clip.path));
  ASSERT_TRUE(sound) << "no sound published under the clip's path";
  KWB::InterfaceRef<KZ::IAudioWaveform> waveform = sound->GetWaveform();
  ASSERT_TRUE(waveform) << "the published sound draws no waveform";
  KWB::InterfaceRef<KWB::KWBUnknown> object = waveform->GetWaveformObject();
  void* face = nullptr;
  ASSERT_EQ(object->QueryInterface(KZ::kIID_IAudioWaveformGenerator, &face), 0);
  auto generator =
      KWB::InterfaceRef<KZ::IAudioWaveformGenerator>::Adopt(static_cast<KZ::IAudioWaveformGenerator*>(face));
  constexpr std::uint32_t kPoints = 100;
  const std::int64_t length = static_cast<std::int64_t>(clip.frames) * (kTicksPerSecond / 25);
  auto buffer = generator->CreateWaveformBuffer(kPoints, 1);
  std::int64_t ready = 0;
  ASSERT_EQ(generator->GenerateWaveform(0, length, kPoints, buffer, false, {}, &ready), 0);
  ASSERT_EQ(buffer->GetValidPointCount(), kPoints);
  const std::vector<std::uint32_t>& points = buffer->GetChannels().at(0);

  const std::int64_t frames = static_cast<std::int64_t>(clip.frames) * 48000 / 25;
  ASSERT_GE(static_cast<std::int64_t>(clip.sound.size()), 2 * frames);
  auto peak = [&](std::int64_t from, std::int64_t to) {
    float top = -2.0f, bottom = 2.0f;
    for (std::int64_t i = std::max<std::int64_t>(from, 0); i <= std::min(to, frames - 1); ++i) {
      top = std::max(top, clip.sound[static_cast<std::size_t>(2 * i)]);
      bottom = std::min(bottom, clip.sound[static_cast<std::size_t>(2 * i)]);
    }
    return std::pair{top * 32767.0f, bottom * 32767.0f};
  };
  const float slack = 3.0f + GetParam().soundTolerance * 32767.0f;
  const double span = static_cast<double>(frames) / kPoints;
  for (std::uint32_t k = 0; k < kPoints; ++k) {
    const auto lo = static_cast<std::int64_t>(k * span), hi = static_cast<std::int64_t>((k + 1) * span);
    const auto inner = peak(lo + 300, hi - 300), outer = peak(lo - 300, hi + 300);
    const auto top = static_cast<float>(static_cast<std::int16_t>(points[k] & 0xFFFF));
    const auto bottom = static_cast<float>(static_cast<std::int16_t>(points[k] >> 16));
    EXPECT_GE(top, inner.first - slack) << "point " << k;
    EXPECT_LE(top, outer.first + slack) << "point " << k;
    EXPECT_LE(bottom, inner.second + slack) << "point " << k;
    EXPECT_GE(bottom, outer.second - slack) << "point " << k;
  }
  EXPECT_GT(static_cast<std::int16_t>(points[kPoints / 2] & 0xFFFF), 1000) << "the clip's tone, not silence";
  Close(producer);
  EXPECT_FALSE(PlayedClipAudio::Find(U16(clip.path))) << "withdrawn when the clip closes";
}

// The crew plays and stops a clip whose sound is still being conformed:
// the conform goes on on the audio source queue and the clip becomes ready,
// instead of being given up by the transport (the sound was then conformed
// again at the next request, and the clip stayed not ready meanwhile).
TEST_P(PlaysLikeFfmpeg, AConformUnderWayGoesOnWhileTheClipPlaysAndStops) {
  if (GetParam().reader != PlayCase::Reader::kMpeg) GTEST_SKIP() << "its sound is read without conforming";
  const Clip& clip = GetParam().clip();
  ImporterFileProducer* producer = Open(clip);
  ASSERT_TRUE(producer->IsFileOpened());
  ASSERT_EQ(producer->GetImporterStatus(), ImporterFileProducer::kStatusOpened);
  producer->StartAudioConform();
  ASSERT_EQ(producer->Start(0, producer->GetDuration()), 0);
  producer->Stop();
  EXPECT_TRUE(kelvra::testkit::WaitFor([&] {
    executor.RunAll();
    clock.Advance(50000);
    return producer->GetImporterStatus() == ImporterFileProducer::kStatusReady;
  })) << "the conform was given up";
  Close(producer);
}

INSTANTIATE_TEST_SUITE_P(Clips, PlaysLikeFfmpeg,
                         ::testing::Values(PlayCase{"DvInAvi", &replaytest::DvAvi, false, 0.0f},
                                           PlayCase{"HdvTransportStream", &replaytest::HdvTs, true, 1e-6f},
                                           PlayCase{"DvInAviThroughTheAviImporter", &replaytest::DvAvi, false,
                                                    0.0f, PlayCase::Reader::kAvi},
                                           PlayCase{"HdvThroughTheMpegImporter", &replaytest::HdvTs, true,
                                                    1e-6f, PlayCase::Reader::kMpeg},
                                           PlayCase{"AvchdStreamFileThroughTheMpegImporter",
                                                    &replaytest::AvchdMts, true, 1e-4f,
                                                    PlayCase::Reader::kMpeg}
#ifdef KELVRA_P2_MAKE_CARDS
                                           ,
                                           PlayCase{"P2ShotOverTwoClipsThroughTheP2Importer",
                                                    &replaytest::P2Shot, false, 1e-4f, PlayCase::Reader::kP2}
#endif
                                           ),
                         [](const auto& info) { return std::string(info.param.name); });

// A listener that keeps the item's notices.
class ItemLog : public ControllerItem::ItemListener {
 public:
  void OnPaused(ControllerItem*) override { events.push_back("paused"); }
  void OnStopped(ControllerItem*) override { events.push_back("stopped"); }
  void OnSeekCompleted(ControllerItem*, std::int64_t time, std::int64_t) override {
    events.push_back("seek " + std::to_string(time));
  }
  void OnFramePresented(ControllerItem*, std::int64_t, std::int64_t) override { ++frames; }
  std::vector<std::string> events;
  int frames = 0;
};

TEST_F(ImporterFileProducerTest, SeeksShowExactlyTheFrameAskedForAndPause) {
  const Clip& clip = replaytest::DvAvi();
  ASSERT_FALSE(clip.path.empty());
  RegisterCaptureProducers();
  auto* controller = new Controller(CallBackDelayer::Scheduling::kByOwner);
  ControllerItem* item = nullptr;
  ASSERT_EQ(controller->CreateFileItem(U16(clip.path), &item), 0);
  auto* producer = dynamic_cast<ImporterFileProducer*>(item->GetProducer());
  ASSERT_NE(producer, nullptr);
  ItemLog log;
  item->AddListener(&log);
  ASSERT_EQ(item->Prepare(), 0);
  producer->MainVideoStream()->AddDestination(&monitor);
  const std::int64_t frame = producer->GetFrameDuration();

  std::vector<std::pair<std::int64_t, double>> shown;  // time, PSNR against the frame asked for
  int target = 0;
  monitor.onPresent = [&](const VideoSample& sample) {
    shown.emplace_back(sample.time, LumaPsnr(LumaOf(sample.picture), clip, target));
  };
  for (int n : {0, 17, clip.frames - 1}) {
    SCOPED_TRACE(n);
    target = n;
    shown.clear();
    log.events.clear();
    auto* seek = new RampPlaylist(n * frame, 0, 0.0);
    item->Start(seek);
    seek->Release();
    ASSERT_TRUE(kelvra::testkit::WaitFor(
        [&] { return !producer->FetchThreadsRunning() && monitor.Presented() > 0; }));
    controller->RunPending();
    // Nothing more until the next start, however the clock goes.
    for (int i = 0; i < 40; ++i) producer->PresentVideoUntil(n * frame + i * kTick);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, n * frame);
    EXPECT_GE(shown[0].second, 45.0);
    controller->RunPending();
    EXPECT_EQ(log.events, (std::vector<std::string>{"seek " + std::to_string(n * frame), "paused"}));
    EXPECT_EQ(item->GetState(), ControllerItem::kStopped) << "a paused item is not running";
    monitor.times.clear();
  }
  producer->MainVideoStream()->RemoveDestination(&monitor);
  item->Stop();
  controller->RunPending();
  item->Unprepare();
  producer->SetController(nullptr);
  item->Release();
  controller->Release();
}

TEST_F(ImporterFileProducerTest, AStartBeforePrepareStartsNothing) {
  const Clip& clip = replaytest::DvAvi();
  auto* producer = new ImporterFileProducer(U16(clip.path), &delayer);
  EXPECT_EQ(producer->Start(0, producer->GetDuration()), com::E_FAIL);
  EXPECT_FALSE(producer->FetchThreadsRunning());
  producer->Release();
}

TEST_F(ImporterFileProducerTest, APresenterAtSeventyPercentSkipsFramesAfterFifty) {
  ImporterFileProducer* producer = Open(replaytest::DvAvi());
  ASSERT_TRUE(producer->IsFileOpened());
  std::vector<std::int32_t> levels;
  monitor.onPresent = [&](const VideoSample&) { levels.push_back(producer->CadenceLevel()); };
  // Each presented frame takes 1 / (0.7 x 25) s of the process clock.
  Play(producer, 0, static_cast<std::int64_t>(1000000.0 / (0.7 * 25.0) / 8.0));
  Close(producer);
  ASSERT_GE(levels.size(), 50u);
  for (std::size_t i = 0; i < 49; ++i) EXPECT_EQ(levels[i], 1) << i;
  EXPECT_EQ(levels.back(), 2);
}

// The poster's picture, bottom-up rows turned top-down, as BGRA.
class PosterCatcher : public PosterFrameSink {
 public:
  void OnPosterFrame(const qd::bitmap::bitmap_t& picture) override {
    std::lock_guard hold(lock);
    pixels.assign(64 * 48 * 4, 0);
    for (int y = 0; y < 48; ++y)
      std::memcpy(pixels.data() + static_cast<std::size_t>(47 - y) * 256,
                  picture.planes[0] + static_cast<std::ptrdiff_t>(y) * picture.rowBytes[0], 256);
    ++count;
  }
  std::mutex lock;
  std::vector<std::uint8_t> pixels;
  std::atomic<int> count{0};
};

TEST_F(ImporterFileProducerTest, PostersAreTheClampedFrameScaledDown) {
  const Clip& clip = replaytest::DvAvi();
  ImporterFileProducer* producer = Open(clip);
  ASSERT_TRUE(producer->IsFileOpened());
  const std::int64_t frame = producer->GetFrameDuration();
  struct Case {
    std::int64_t time;
    int expected;
  } cases[] = {
      {10 * frame + frame / 3, 10}, {-frame, 0}, {producer->GetDuration() + 5 * frame, clip.frames - 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const std::string reference = kelvra::testkit::TempPath("replay-poster.bgra");
    ASSERT_TRUE(kelvra::testkit::RunCommand(
        "ffmpeg -v error -nostdin -y -i " + kelvra::testkit::Quote(clip.path) + " -vf \"select=eq(n\\," +
        std::to_string(c.expected) + "),scale=64:48:flags=area\" -frames:v 1 -pix_fmt bgra -f rawvideo " +
        kelvra::testkit::Quote(reference)));
    const std::vector<std::uint8_t> expected = kelvra::testkit::ReadBytes(reference);
    ASSERT_EQ(expected.size(), 64u * 48 * 4);
    PosterCatcher sink;
    ASSERT_EQ(producer->GetPosterFrame(&sink, c.time), 0);
    ASSERT_TRUE(kelvra::testkit::WaitFor([&] { return !producer->FetchThreadsRunning(); }));
    ASSERT_EQ(sink.count.load(), 1);
    // Colour channels only: the poster's fourth byte is padding.
    std::vector<std::uint8_t> a, b;
    for (std::size_t i = 0; i < expected.size(); ++i)
      if (i % 4 != 3) a.push_back(sink.pixels[i]), b.push_back(expected[i]);
    EXPECT_GE(kelvra::testkit::Psnr(a.data(), b.data(), a.size()), 30.0);
  }
  Close(producer);
}

TEST_F(ImporterFileProducerTest, SmallMissingAndPlayableFilesGetTheirStatus) {
  const Clip& clip = replaytest::HdvTs();
  ASSERT_FALSE(clip.path.empty());
  // A short clip padded to the size limit, and one byte less.
  const Clip& small = []() -> const Clip& {
    static const Clip made = replaytest::MakeClip(
        "replay-small.m2t", "-f lavfi -i testsrc2=size=320x240:rate=25 -t 0.4 -c:v mpeg2video -f mpegts", 320,
        240);
    return made;
  }();
  ASSERT_FALSE(small.path.empty());
  std::string bytes = kelvra::testkit::ReadFile(small.path);
  ASSERT_LT(bytes.size(), 120000u);
  bytes.resize(120000, '\xff');
  const std::string limit = kelvra::testkit::TempPath("replay-limit.m2t");
  const std::string under = kelvra::testkit::TempPath("replay-under.m2t");
  ASSERT_TRUE(kelvra::testkit::WriteFile(limit, bytes));
  ASSERT_TRUE(kelvra::testkit::WriteFile(under, bytes.substr(0, 119999)));
  // The importer itself opens the shorter file: its status can come from
  // its size alone.
  {
    KWB::InterfaceRef<JQ::Deprecated::IMediaInfo> info;
    YW::BinaryData data;
    QV::ImporterOptions options;
    std::uint8_t outByte = 0;
    yulmediatypes::FrameRate video = yulmediatypes::kFrameRate_VideoNTSC, audio(48000, 1);
    YW::Rect rect{0, 0, 720, 480};
    yulmediatypes::PixelAspectRatio aspect = yulmediatypes::kPixelAspectRatio_DVNTSC;
    ASSERT_GE(QV::ImporterFactory::Instance()->CreateMediaInfo(
                  U16(under), QV::ImporterInterpretation{video, audio, rect, aspect}, false, &outByte, &info,
                  data, options, false),
              0);
    ASSERT_TRUE(info) << "the importer refuses the short file";
  }
  struct Case {
    std::string path;
    std::int32_t status;
    bool opened;
  } cases[] = {{limit, ImporterFileProducer::kStatusReady, true},
               {under, ImporterFileProducer::kStatusCannotPlay, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto* producer = new ImporterFileProducer(U16(c.path), &delayer);
    EXPECT_EQ(producer->GetImporterStatus(), c.status);
    EXPECT_EQ(producer->IsFileOpened(), c.opened);
    producer->Release();
  }

  // A missing file is tried three times, a second apart.
  std::atomic<bool> done{false};
  ImporterFileProducer* missing = nullptr;
  std::thread opener([&] {
    missing = new ImporterFileProducer(U16(kelvra::testkit::TempPath("replay-none.avi")), &delayer);
    done = true;
  });
  const std::int64_t before = clock.Microseconds();
  while (!done.load())
    if (clock.WaitForPendingTimers(1, std::chrono::milliseconds(20))) clock.Advance(1000000);
  opener.join();
  EXPECT_EQ(clock.Microseconds() - before, 3000000) << "three pauses of a second";
  EXPECT_EQ(missing->GetImporterStatus(), ImporterFileProducer::kStatusMissing);
  EXPECT_FALSE(missing->IsFileOpened());
  missing->Release();
}

// The media bin keeps a producer open for every clip it has read: each
// publishes its sound under its own path, and closing one withdraws only
// its own.
TEST_F(ImporterFileProducerTest, EveryOpenClipPublishesItsOwnSound) {
  const Clip& dv = replaytest::DvAvi();
  const Clip& hdv = replaytest::HdvTs();
  ImporterFileProducer* first = Open(dv);
  ImporterFileProducer* second = Open(hdv);
  KWB::InterfaceRef<KZ::IAudioSource> dvSound = PlayedClipAudio::Find(U16(dv.path));
  KWB::InterfaceRef<KZ::IAudioSource> hdvSound = PlayedClipAudio::Find(U16(hdv.path));
  ASSERT_TRUE(dvSound) << "the clip opened first is no longer published";
  ASSERT_TRUE(hdvSound);
  EXPECT_NE(dvSound.Get(), hdvSound.Get());
  Close(first);
  EXPECT_FALSE(PlayedClipAudio::Find(U16(dv.path)));
  EXPECT_EQ(PlayedClipAudio::Find(U16(hdv.path)).Get(), hdvSound.Get());
  Close(second);
  EXPECT_FALSE(PlayedClipAudio::Find(U16(hdv.path)));
}

TEST_F(ImporterFileProducerTest, AReadyClipPostsItsStatusOnceAndNeverGoesBackToConforming) {
  base::UiQueue::Get().Drain();
  struct Handler : KWB::Listener {
    void HandleMessage(const KWB::ImmutableString&, const KWB::Message& message) override {
      if (message.GetMessageID() == trovan::ImporterStatusMessage::ID())
        codes.push_back(static_cast<const trovan::ImporterStatusMessage&>(message).GetStatus());
    }
    std::vector<std::int32_t> codes;
  } handler;
  const KWB::ImmutableString station = KWB::StationRegistry::RegisterUniqueStation();
  KWB::StationUtils::AddListener(station, &handler);
  FileProducerCB::SetMediaBinStation(station);
  auto* producer = new ImporterFileProducer(U16(replaytest::DvAvi().path), &delayer);
  producer->PostStatus(ImporterFileProducer::kStatusOpened);
  producer->StartAudioConform();  // read natively: ready again
  base::UiQueue::Get().Drain();
  EXPECT_EQ(producer->GetImporterStatus(), ImporterFileProducer::kStatusReady);
  EXPECT_EQ(handler.codes, (std::vector<std::int32_t>{1, 1}));
  producer->Release();
  FileProducerCB::SetMediaBinStation(KWB::ImmutableString());
  KWB::StationUtils::RemoveListener(station, &handler);
  KWB::StationRegistry::DisposeStation(station);
}

// The importer status messages a case's producers post, as the media bin
// gets them.
struct StatusWatch : KWB::Listener {
  StatusWatch() {
    base::UiQueue::Get().Drain();
    KWB::StationUtils::AddListener(station, this);
    FileProducerCB::SetMediaBinStation(station);
  }
  ~StatusWatch() override {
    FileProducerCB::SetMediaBinStation(KWB::ImmutableString());
    KWB::StationUtils::RemoveListener(station, this);
    KWB::StationRegistry::DisposeStation(station);
  }
  void HandleMessage(const KWB::ImmutableString&, const KWB::Message& message) override {
    if (message.GetMessageID() == trovan::ImporterStatusMessage::ID())
      codes.push_back(static_cast<const trovan::ImporterStatusMessage&>(message).GetStatus());
  }
  std::vector<std::int32_t> Posted() {
    base::UiQueue::Get().Drain();
    return codes;
  }
  const KWB::ImmutableString station = KWB::StationRegistry::RegisterUniqueStation();
  std::vector<std::int32_t> codes;
};

#ifdef KELVRA_REPLAY_CONFORMED_IMPORTER
// A clip whose importer does not read sound at any position itself: the
// host conforms its sound to a file before it plays. The clip opens at 0,
// becomes 1 once when the conform ends and never goes back to 0; it then
// plays every frame with the conformed sound equal to ffmpeg's decode.
TEST_F(ImporterFileProducerTest, SoundTheHostConformsIsReadyOnceItsConformEnds) {
  ASSERT_TRUE(replaytest::LoadReplayConformedImporter());
  const std::string folder = kelvra::testkit::TempPath("conformed replay sound");
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  JQ::GetBackend()->GetPreferences()->SetFolder(JQ::kPrefsFolder_MediaCache, yulcore::ToUTF16(folder), false);
  base::ScopedManualExecutor executor;
  Clip clip = replaytest::DvAvi();
  ASSERT_FALSE(clip.path.empty());
  clip.path = kelvra::testkit::TempPath("replay-conformed.rca");
  ASSERT_TRUE(kelvra::testkit::WriteFile(clip.path, kelvra::testkit::ReadFile(replaytest::DvAvi().path)));
  StatusWatch watch;
  ImporterFileProducer* producer = Open(clip);
  ASSERT_TRUE(producer->IsFileOpened());
  EXPECT_EQ(producer->GetImporterStatus(), ImporterFileProducer::kStatusOpened);
  EXPECT_EQ(watch.Posted(), (std::vector<std::int32_t>{0}));
  producer->StartAudioConform();
  // The conform thread posts its 1 just after it sets the status.
  ASSERT_TRUE(kelvra::testkit::WaitFor([&] {
    executor.RunAll();
    clock.Advance(50000);
    return producer->GetImporterStatus() == ImporterFileProducer::kStatusReady && watch.Posted().size() > 1;
  }));
  EXPECT_EQ(watch.Posted(), (std::vector<std::int32_t>{0, 1}));
  // A late 0 is not taken.
  producer->PostStatus(ImporterFileProducer::kStatusOpened);
  EXPECT_EQ(producer->GetImporterStatus(), ImporterFileProducer::kStatusReady);
  EXPECT_EQ(watch.Posted(), (std::vector<std::int32_t>{0, 1}));

  const std::int64_t frame = producer->GetFrameDuration();
  WatchPictures(clip, frame, false);
  Play(producer, 0);
  Close(producer);
  JudgePlay(clip, frame, 0.0f);
}
#endif

// Clips whose sound offers nothing to conform are ready at once and stay
// ready: none is left waiting at 0 for a conform that can never start.
// The replay importer reads its sound itself (the plain stream, no conform
// face); sound it says must be conformed at a rate of 0 is sound the host
// cannot use, so the clip has none, and asking to conform it does nothing.
TEST_F(ImporterFileProducerTest, ClipsWithNothingToConformAreReadyAtOnce) {
  const struct {
    const char* sound;
    std::vector<std::int32_t> posted;
  } cases[] = {{"", {1, 1}}, {"unreadable", {1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sound);
    StatusWatch watch;
    setenv("KELVRA_REPLAY_SOUND", c.sound, 1);
    auto* producer = new ImporterFileProducer(U16(replaytest::DvAvi().path), &delayer);
    unsetenv("KELVRA_REPLAY_SOUND");
    ASSERT_TRUE(producer->IsFileOpened());
    EXPECT_EQ(producer->GetImporterStatus(), ImporterFileProducer::kStatusReady);
    producer->StartAudioConform();
    producer->PostStatus(ImporterFileProducer::kStatusOpened);
    EXPECT_EQ(producer->GetImporterStatus(), ImporterFileProducer::kStatusReady);
    EXPECT_EQ(watch.Posted(), c.posted);
    producer->Release();
  }
}

// An HDV clip whose importer offers its pictures as 4:2:2 words, or as
// BGRA before its 4:2:0 planes: the producer takes the first it can show and
// the raw stream shows it, never the DV decoder; every frame reaches the
// monitor as ffmpeg decodes it (exactly as words, from RGB within rounding).
TEST_F(ImporterFileProducerTest, OfferedPixelFormatsReachTheMonitorThroughTheRawStream) {
  const Clip& clip = replaytest::HdvTs();
  const struct {
    const char* offered;
    std::uint32_t delivered;
    double psnr;
  } cases[] = {{"uyvy", qd::bitmap::fmt::UYVY, kelvra::testkit::kIdenticalPsnr},
               {"bgra,yv12", qd::bitmap::fmt::A8R8G8B8, 40.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offered);
    setenv("KELVRA_REPLAY_PIXEL_FORMATS", c.offered, 1);
    ImporterFileProducer* producer = Open(clip);
    unsetenv("KELVRA_REPLAY_PIXEL_FORMATS");
    ASSERT_TRUE(producer->IsFileOpened());
    EXPECT_EQ(producer->DeliveredFourCC(), c.delivered);
    EXPECT_FALSE(producer->SourcePlanar());
    const std::int64_t frame = producer->GetFrameDuration();
    std::vector<std::int64_t> times;
    double worst = 1000.0;
    monitor.onPresent = [&](const VideoSample& sample) {
      times.push_back(sample.time);
      const qd::bitmap::bitmap_t& picture = sample.picture;
      std::vector<std::uint8_t> luma;
      if (picture.fourcc == qd::bitmap::fmt::UYVY || picture.fourcc == qd::bitmap::fmt::YUY2) {
        luma = LumaOf(picture);
      } else {
        // Rec. 601 studio-range luma of the shown RGB.
        luma.resize(static_cast<std::size_t>(picture.width) * picture.height);
        for (std::uint32_t y = 0; y < picture.height; ++y) {
          const std::uint8_t* row = picture.planes[0] + static_cast<std::ptrdiff_t>(y) * picture.rowBytes[0];
          for (std::uint32_t x = 0; x < picture.width; ++x)
            luma[static_cast<std::size_t>(y) * picture.width + x] = static_cast<std::uint8_t>(std::lround(
                16.0 + (65.481 * row[4 * x + 2] + 128.553 * row[4 * x + 1] + 24.966 * row[4 * x]) / 255.0));
        }
      }
      worst = std::min(worst, LumaPsnr(luma, clip, static_cast<int>(sample.time / frame)));
    };
    monitor.times.clear();
    frameArrivals.clear();
    blockArrivals.clear();
    sound.data.clear();
    Play(producer, 0);
    Close(producer);
    monitor.onPresent = nullptr;
    ASSERT_EQ(times.size(), static_cast<std::size_t>(clip.frames));
    for (int n = 0; n < clip.frames; ++n) EXPECT_EQ(times[static_cast<std::size_t>(n)], n * frame);
    EXPECT_GE(worst, c.psnr);
  }
}

TEST(ImporterFileProducerFormats, SourceFormatsMapToWhatTheStreamsShow) {
  namespace fmt = qd::bitmap::fmt;
  struct Case {
    yulmediatypes::PixelFormat source;
    std::uint32_t delivered;
    bool planar;
  } cases[] = {
      {yulmediatypes::kPixelFormat_DV_625, fmt::YUY2, false},
      {yulmediatypes::kPixelFormat_DV_525, fmt::YUY2, false},
      {yulmediatypes::kPixelFormat_YUV_420_Planar_8u_601, fmt::QD40, true},
      {yulmediatypes::kPixelFormat_YUV_420_Planar_8u_709, fmt::QD50, true},
      {{qd::bitmap::FourCC("yv12"), 0}, fmt::QD40, true},
      {{qd::bitmap::FourCC("uyvy"), 0}, fmt::UYVY, false},
      {yulmediatypes::kPixelFormat_UYVY_422_8u_601, fmt::UYVY, false},
      {yulmediatypes::kPixelFormat_BGRA_4444_8u, fmt::A8R8G8B8, false},
      {yulmediatypes::kPixelFormat_BGRA_4444_16u, 0, false},
      {yulmediatypes::kPixelFormat_V210_422_10u_601, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source.fourCC);
    const std::uint32_t delivered = ImporterFileProducer::MapSourceFourCC(c.source);
    EXPECT_EQ(delivered, c.delivered);
    EXPECT_EQ(ImporterFileProducer::IsPlanarFourCC(delivered), c.planar);
  }
  // A first format the streams cannot show is passed over, never taken as DV.
  using Formats = std::vector<yulmediatypes::PixelFormat>;
  EXPECT_EQ(ImporterFileProducer::FirstShowableFormat(
                Formats{yulmediatypes::kPixelFormat_V210_422_10u_601, yulmediatypes::kPixelFormat_DV_625}),
            1);
  EXPECT_EQ(ImporterFileProducer::FirstShowableFormat(Formats{yulmediatypes::kPixelFormat_V210_422_10u_601}),
            -1);
}

// Clips of DV in AVI with mono and with 5.1 sound: every block the audio
// stream plays is whole stereo, the mono channel on both sides, of 5.1 its
// first two channels, as ffmpeg's own pan of the clip's sound gives them.
TEST_F(ImporterFileProducerTest, MonoAndSurroundClipsPlayWholeStereoBlocks) {
  const struct {
    const char* name;
    const char* sound;
    const char* pan;
    std::int32_t channels;
  } cases[] = {
      {"mono", "\"sine=frequency=1000:sample_rate=48000\" -ac 1", "c0=c0|c1=c0", 1},
      {"surround", "\"aevalsrc=0.5*sin(1000*2*PI*t)|0.25*sin(440*2*PI*t)|0.1|0.2|0.3|0.4:s=48000:c=5.1\"",
       "c0=c0|c1=c1", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    using kelvra::testkit::Quote;
    const Clip clip =
        replaytest::MakeClip(std::string("replay-") + c.name + ".avi",
                             std::string("-f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i ") + c.sound +
                                 " -t 1 -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le",
                             720, 576);
    ASSERT_EQ(clip.frames, 25);
    const std::string pcm = clip.path + ".pan.f32";
    ASSERT_TRUE(kelvra::testkit::RunCommand("ffmpeg -v error -nostdin -y -i " + Quote(clip.path) +
                                            " -map 0:a -af \"pan=stereo|" + c.pan + "\" -f f32le " +
                                            Quote(pcm)));
    const std::vector<std::uint8_t> bytes = kelvra::testkit::ReadBytes(pcm);
    std::vector<float> expected(bytes.size() / 4);
    std::memcpy(expected.data(), bytes.data(), expected.size() * 4);

    sound.data.clear();
    blockArrivals.clear();
    frameArrivals.clear();
    ImporterFileProducer* producer = Open(clip);
    ASSERT_TRUE(producer->IsFileOpened());
    EXPECT_EQ(producer->AudioChannelCount(), c.channels);
    Play(producer, 0);
    Close(producer);
    const std::size_t played = 25u * 1920 * 2;
    ASSERT_EQ(sound.data.size(), played);
    ASSERT_GE(expected.size(), played);
    for (std::size_t i = 0; i < played; ++i) ASSERT_EQ(sound.data[i], expected[i]) << "sample " << i;
  }
}

TEST(ImporterFileProducerFormats, EveryAudioBlockIsWholeStereo) {
  struct Case {
    std::uint32_t channels;
    float left, right;
  } cases[] = {{1, 0.5f, 0.5f}, {2, 0.5f, -0.25f}, {6, 0.5f, -0.25f}, {16, 0.5f, -0.25f}, {0, 0.0f, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels);
    KZ::AudioBuffer samples(16, true);
    if (c.channels > 0) {
      ASSERT_TRUE(samples.Init(c.channels, ImporterFileProducer::kAudioBlockFrames));
      for (std::uint32_t ch = 0; ch < c.channels; ++ch)
        std::fill_n(samples.GetChannel(ch), ImporterFileProducer::kAudioBlockFrames,
                    ch == 0   ? 0.5f
                    : ch == 1 ? -0.25f
                              : 0.9f);
    }
    std::vector<float> out(2 * ImporterFileProducer::kAudioBlockFrames, 7.0f);
    ImporterFileProducer::WriteStereoBlock(samples, c.channels, out.data());
    for (std::size_t i = 0; i < out.size(); i += 2) {
      ASSERT_EQ(out[i], c.left) << i;
      ASSERT_EQ(out[i + 1], c.right) << i;
    }
  }
}

// How an import analysis went, as its listeners hear it.
class AnalysisLog : public ImportAnalysisStatusListener, public RecorderListener {
 public:
  void OnImportAnalysisStatus(std::uint32_t cookie, std::int32_t status, std::int64_t time) override {
    std::lock_guard hold(lock);
    EXPECT_EQ(cookie, 77u);
    states.emplace_back(status, time);
  }
  void OnAnalysisProgress(std::int64_t time, std::uint32_t cookie) override {
    EXPECT_EQ(cookie, 77u);
    progress.push_back(time);
  }
  std::vector<std::pair<std::int32_t, std::int64_t>> States() {
    std::lock_guard hold(lock);
    return states;
  }
  std::mutex lock;
  std::vector<std::pair<std::int32_t, std::int64_t>> states;
  std::vector<std::int64_t> progress;  // on the test's thread
};

// Analyzers that write down the time of every frame and every sound block
// they were fed, and then analyse it as they would.
class FrameTimesVideoAnalyzer : public VideoStreamAnalyzer {
 public:
  explicit FrameTimesVideoAnalyzer(std::atomic<int>* gone) : VideoStreamAnalyzer(nullptr), gone_(gone) {}
  ~FrameTimesVideoAnalyzer() override { ++*gone_; }
  qd::RefCounted* EndFrame(std::int64_t time) override {
    {
      std::lock_guard hold(lock);
      times.push_back(time);
    }
    return VideoStreamAnalyzer::EndFrame(time);
  }
  std::vector<std::int64_t> Times() {
    std::lock_guard hold(lock);
    return times;
  }
  std::mutex lock;
  std::vector<std::int64_t> times;

 private:
  std::atomic<int>* gone_;
};

class BlockTimesAudioAnalyzer : public AudioStreamAnalyzer {
 public:
  explicit BlockTimesAudioAnalyzer(std::atomic<int>* gone) : AudioStreamAnalyzer(nullptr), gone_(gone) {}
  ~BlockTimesAudioAnalyzer() override { ++*gone_; }
  void AnalyzeAndPost(const qd::audio::AudioFormat& format, const float* samples, std::uint32_t frames,
                      std::int64_t time) override {
    {
      std::lock_guard hold(lock);
      blocks.emplace_back(time, frames);
    }
    AudioStreamAnalyzer::AnalyzeAndPost(format, samples, frames, time);
  }
  std::vector<std::pair<std::int64_t, std::uint32_t>> Blocks() {
    std::lock_guard hold(lock);
    return blocks;
  }
  std::mutex lock;
  std::vector<std::pair<std::int64_t, std::uint32_t>> blocks;

 private:
  std::atomic<int>* gone_;
};

TEST_F(ImporterFileProducerTest, AnImportAnalysisRunsToTheEndOrStops) {
  const Clip& clip = replaytest::DvAvi();
  for (bool stopEarly : {false, true}) {
    SCOPED_TRACE(stopEarly);
    auto* producer = new ImporterFileProducer(U16(clip.path), &delayer);
    ASSERT_TRUE(producer->IsFileOpened());
    AnalysisLog log;
    std::atomic<int> gone{0};
    auto* video = new FrameTimesVideoAnalyzer(&gone);
    auto* audio = new BlockTimesAudioAnalyzer(&gone);
    ASSERT_EQ(producer->StartImportAnalysis(77, &log, &log, 0, 0, 0, audio, video), 0);
    // Stopping waits for the analysis thread, which rests on the process
    // clock: the test's thread keeps that going.
    std::thread stopper;
    if (stopEarly) stopper = std::thread([&] { producer->Stop(); });
    // Small steps: the pass gives the stream a second of that clock to
    // finish its last frames.
    ASSERT_TRUE(kelvra::testkit::WaitFor([&] {
      clock.Advance(1000);
      delayer.RunPending();
      const auto states = log.States();
      return !states.empty() && states.back().first != 0;
    }));
    if (stopper.joinable()) stopper.join();
    delayer.RunPending();
    const auto states = log.States();
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0], (std::pair<std::int32_t, std::int64_t>{0, 0}));
    EXPECT_EQ(states[1], (std::pair<std::int32_t, std::int64_t>{stopEarly ? 2 : 3, 0})) << "no item plays it";
    if (!stopEarly) {
      ASSERT_FALSE(log.progress.empty());
      EXPECT_TRUE(std::is_sorted(log.progress.begin(), log.progress.end()));
      EXPECT_GE(log.progress.back(), producer->GetDuration() - producer->GetFrameDuration() * 2);
      EXPECT_LE(log.progress.back(), producer->GetDuration());
      // Every frame of the clip went through the video analyzer once, in
      // order, and all of its sound through the audio analyzer.
      const std::int64_t frame = producer->GetFrameDuration();
      std::vector<std::int64_t> every;
      for (int n = 0; n < clip.frames; ++n) every.push_back(n * frame);
      EXPECT_EQ(video->Times(), every);
      const auto blocks = audio->Blocks();
      const std::int64_t block = kTicksPerSecond * 1600 / 48000;
      ASSERT_EQ(blocks.size(), static_cast<std::size_t>(clip.frames) * 1920 / 1600);
      for (std::size_t k = 0; k < blocks.size(); ++k)
        EXPECT_EQ(blocks[k],
                  (std::pair<std::int64_t, std::uint32_t>{static_cast<std::int64_t>(k) * block, 1600}))
            << k;
    }
    producer->Stop();
    producer->Release();
    video->Release();
    audio->Release();
    EXPECT_EQ(gone.load(), 2) << "the producer gave its analyzers back when it went";
  }
}

// In the controller's pool the frames' memory comes back through the
// producer's free list; with the pool held whole by a recording, the clip
// still plays every frame, on memory of its own, and waits for none.
TEST_F(ImporterFileProducerTest, AClipInThePoolPlaysEveryFrameWhetherThePoolHasRoomOrNot) {
  const Clip& clip = replaytest::DvAvi();
  for (bool dry : {false, true}) {
    SCOPED_TRACE(dry ? "the pool held by a recording" : "room in the pool");
    auto* pool = new BufferManager();
    pool->ReserveRegions(1, 1);
    BufferManager::Client recording;
    std::vector<BufferManager::Buffer*> held;
    if (dry) {
      pool->AttachClient(&recording, 1.0f);
      recording.SetWaitLimit(0);
      for (;;) {
        BufferManager::Buffer* buffer = recording.GetBuffer(1 << 20);
        if (buffer->Use() != 0) {
          buffer->Release();
          break;
        }
        held.push_back(buffer);
      }
      ASSERT_FALSE(held.empty());
    }
    ImporterFileProducer* producer = Open(clip);
    ASSERT_TRUE(producer->IsFileOpened());
    pool->AttachClient(producer, 0.0f);
    monitor.times.clear();
    Play(producer, 0);
    EXPECT_EQ(monitor.Presented(), static_cast<std::size_t>(clip.frames));
    if (!dry) {
      EXPECT_GT(producer->FreeCount(), 0u) << "no frame's memory came back to the producer";
    }
    Close(producer);
    for (BufferManager::Buffer* buffer : held) {
      buffer->Unuse();
      buffer->Release();
    }
    pool->DetachClient(&recording);
    pool->Release();
  }
}

// Play, seeks, posters and an import analysis stopped half-way, each from
// the thread that asks for it in the program (the controller's thread
// presenting, the player's seek thread, the media bin's poster and analysis
// workers), on the real clock: the case ThreadSanitizer runs to find races
// between the producer's own threads and its callers.
TEST(ImporterFileProducerThreads, PlaySeeksPostersAndAStoppedAnalysisOverlap) {
  if (!kelvra::testkit::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  ASSERT_TRUE(replaytest::LoadReplayImporter());
  const Clip& clip = replaytest::DvAvi();
  CallBackDelayer delayer{CallBackDelayer::Scheduling::kByOwner};
  auto* producer = new ImporterFileProducer(U16(clip.path), &delayer);
  ASSERT_TRUE(producer->IsFileOpened());
  ASSERT_EQ(producer->Prepare(), 0);
  MonitorDestination monitor;
  SoundTap sound;
  producer->MainVideoStream()->AddDestination(&monitor);
  producer->GetAudioStream()->AddDestination(&sound);
  const std::int64_t frame = producer->GetFrameDuration();

  std::atomic<bool> presenting{true};
  std::atomic<std::int64_t> now{0};
  std::thread presenter([&] {
    while (presenting.load()) {
      producer->PresentVideoUntil(now.fetch_add(kTick) + kTick);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const std::size_t before = monitor.Presented();
    now = 0;
    ASSERT_EQ(producer->Start(0, producer->GetDuration()), 0);
    ASSERT_TRUE(kelvra::testkit::WaitFor([&] { return monitor.Presented() >= before + 5; }));
    std::thread([&] { EXPECT_EQ(producer->Start((7 + round) * frame, 0), 0); }).join();
    ASSERT_TRUE(kelvra::testkit::WaitFor([&] { return !producer->FetchThreadsRunning(); }));
    PosterCatcher poster;
    std::thread([&] { EXPECT_EQ(producer->GetPosterFrame(&poster, 12 * frame), 0); }).join();
    ASSERT_TRUE(kelvra::testkit::WaitFor([&] { return poster.count.load() == 1; }));
  }
  presenting = false;
  presenter.join();

  AnalysisLog log;
  ASSERT_EQ(producer->StartImportAnalysis(77, &log, &log, 0, 0, 0, nullptr, nullptr), 0);
  ASSERT_TRUE(kelvra::testkit::WaitFor([&] {
    delayer.RunPending();
    return !log.progress.empty();
  }));
  std::thread([&] { producer->Stop(); }).join();
  ASSERT_TRUE(kelvra::testkit::WaitFor([&] {
    const auto states = log.States();
    return !states.empty() && states.back().first != 0;
  }));
  delayer.DiscardPending();
  EXPECT_EQ(log.States().back().first, 2) << "stopped half-way";
  producer->Stop();
  producer->MainVideoStream()->RemoveDestination(&monitor);
  producer->GetAudioStream()->RemoveDestination(&sound);
  producer->Unprepare();
  producer->Release();
}

// A take as the crew records it: the replay camera's tape through the
// device host into our recorder's writer.
struct TakeCase {
  const char* name;
  std::int32_t format;
  bool hdv;
};

class ImporterFileProducerTakeTest : public ImporterFileProducerTest,
                                     public ::testing::WithParamInterface<TakeCase> {
 protected:
  // Records the case's take on the real clock (the camera and the recorder
  // run on threads of their own).
  Clip RecordTake() {
    base::SetClock(nullptr);
    const TakeCase& c = GetParam();
    Clip take = replaytest::RecordedTake(c.name, c.hdv, c.format);
    base::SetClock(&clock);
    return take;
  }
};

// The take just recorded plays back through the controller's item as the
// clip player plays it, at 1x on the controller's clock: every frame once
// as ffmpeg decodes it, the sound ahead of the picture, and the clip's end
// stops the item once.
TEST_P(ImporterFileProducerTakeTest, ARecordedTakePlaysThroughItsItemAndItsEndStopsItOnce) {
  const Clip take = RecordTake();
  ASSERT_EQ(take.frames, 100) << "ffmpeg finds another length in the take";
  RegisterCaptureProducers();
  auto* controller = new Controller(CallBackDelayer::Scheduling::kByOwner);
  ControllerItem* item = nullptr;
  ASSERT_EQ(controller->CreateFileItem(U16(take.path), &item), 0);
  auto* producer = dynamic_cast<ImporterFileProducer*>(item->GetProducer());
  ASSERT_NE(producer, nullptr);
  EXPECT_EQ(producer->GetImporterStatus(), ImporterFileProducer::kStatusReady);
  ItemLog log;
  item->AddListener(&log);
  ASSERT_EQ(item->Prepare(), 0);
  producer->MainVideoStream()->AddDestination(&monitor);
  producer->GetAudioStream()->AddDestination(&sound);
  const std::int64_t frame = producer->GetFrameDuration();
  ASSERT_EQ(frame, kTicksPerSecond / 25);
  EXPECT_EQ(producer->GetDuration(), take.frames * frame);
  // HDV's 4:2:0 planes go to the raw stream as such; DV is decoded to
  // 4:2:2 words.
  EXPECT_EQ(producer->DeliveredFourCC(), GetParam().hdv ? qd::bitmap::fmt::QD40 : qd::bitmap::fmt::YUY2);
  EXPECT_EQ(producer->SourcePlanar(), GetParam().hdv);
  WatchPictures(take, frame, GetParam().hdv);

  // The controller thread's loop, a tick at a time: the clock, then the
  // running item's tick.
  CtrlClock* ticks = controller->GetClock();
  const std::int64_t origin = 1000 * kTick;
  ticks->Update(origin);
  auto* play = new RampPlaylist(0, producer->GetDuration(), 1.0);
  item->Start(play);
  play->Release();
  std::int64_t last = -1;
  for (int i = 0; i < 20000 && item->GetState() == ControllerItem::kRunning; ++i) {
    Settle(producer);
    const std::int64_t t = static_cast<std::int64_t>(i) * kTick;
    const std::size_t blocks = sound.Blocks();
    ticks->Update(origin + t);
    if (ControllerItem* running = controller->RunningItem()) running->Tick(ticks->GetTime());
    if (sound.Blocks() != blocks) blockArrivals.push_back(t);
    if (producer->LastPresentedTime() != last && producer->FramesHandedToStream() > frameArrivals.size()) {
      last = producer->LastPresentedTime();
      frameArrivals.emplace_back(last, t);
    }
    clock.Advance(5000);
    controller->RunPending();
  }
  EXPECT_EQ(item->GetState(), ControllerItem::kStopped) << "the clip's end did not stop the item";
  // The clock goes on: a stopped item plays nothing more and stops no more.
  for (int i = 0; i < 50; ++i) {
    ticks->Update(origin + (20000 + i) * kTick);
    if (ControllerItem* running = controller->RunningItem()) running->Tick(ticks->GetTime());
    controller->RunPending();
  }
  EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "stopped"), 1)
      << ::testing::PrintToString(log.events);
  EXPECT_EQ(controller->RunningItem(), nullptr);
  EXPECT_EQ(producer->PlayMode(), ImporterFileProducer::kIdle);
  EXPECT_EQ(log.frames, take.frames) << "frames the item told of";

  producer->MainVideoStream()->RemoveDestination(&monitor);
  producer->GetAudioStream()->RemoveDestination(&sound);
  item->Unprepare();
  producer->SetController(nullptr);
  item->Release();
  controller->Release();
  JudgePlay(take, frame, GetParam().hdv ? 1e-6f : 0.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Takes, ImporterFileProducerTakeTest,
    ::testing::Values(TakeCase{"DvInAviType1", qd::ctrl::Recorder::kFormatAVIType1, false},
                      TakeCase{"DvInAviType2", qd::ctrl::Recorder::kFormatAVIType2, false},
                      TakeCase{"HdvTransportStream", qd::ctrl::Recorder::kFormatTransportStream, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qd::ctrl
