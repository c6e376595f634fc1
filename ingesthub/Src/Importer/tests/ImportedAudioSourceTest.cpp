#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "FileImporterFixture.h"
#include "Importer/AudioImporterStream.h"
#include "Importer/FileImporter.h"
#include "ImporterObjectFakes.h"
#include "KWBMessaging/Station.h"
#include "PeakFilesOff.h"
#include "Source/AudioPeakFile.h"
#include "Source/AudioSourceFileImpl.h"
#include "Source/AudioSourceImpl.h"
#include "Source/AudioSourceMessages.h"
#include "Source/AudioSourcePool.h"
#include "Source/ConformedAudioSourceFile.h"
#include "Source/ImportedAudioSource.h"
#include "Stackroot/Backend.h"
#include "Stackroot/MediaMessages.h"
#include "base/Clock.h"
#include "base/ManualExecutor.h"
#include "base/UiQueue.h"
#include "testing/TempFiles.h"
#include "yulcore/Utf16.h"

namespace {

using ingesthub_test::FakeModule;
using yulmediatypes::kTicksPerSecond;

// A file importer over a plug-in whose sound is a 1 kHz sine at `rate` (or
// a ramp of the sample index), 10 seconds of it.
struct SineClip {
  // `avoidConform`: the module reads sound at any position itself;
  // `audioFlags`: the stream's flags (bit 0: must be conformed); `peaks`:
  // imported sources make their peak files.
  explicit SineClip(float rate, bool ramp = false, bool avoidConform = true, std::uint32_t audioFlags = 0,
                    bool peaks = false)
      : peaksOff(!peaks) {
    module = FakeModule::Make();
    module->AddFormat(QV::FileDesc{7, u"Test", u"*.kvr", 0, {}});
    module->Info().avoidAudioConform = avoidConform ? 1 : 0;
    module->handler = [rate, ramp, audioFlags, failing = failing](std::int32_t selector, std::intptr_t,
                                                                  std::intptr_t p2) -> std::int32_t {
      if (selector == 37) {
        QV::FileInformation info;
        info.Set8(kFileInfo_HasAudio, 1);
        info.Set32(kFileInfo_AudioFlags, audioFlags);
        info.Set32(kFileInfo_Channels, 2);
        info.SetFloat(kFileInfo_AudioRate, rate);
        info.SetInt64(kFileInfo_SampleCount, static_cast<std::int64_t>(rate) * 10);
        std::memcpy(reinterpret_cast<void*>(p2), info.Data(), kFileInfo_DesignSize);
        return 0;
      }
      if (selector == 25) {
        if (*failing) return -1;
        const auto* record = reinterpret_cast<const ImporterAudioRecord*>(p2);
        for (int c = 0; c < 2; ++c)
          for (std::int32_t i = 0; i < record->frameCount; ++i) {
            const double n = static_cast<double>(record->position + i);
            record->channels[c][i] =
                ramp ? static_cast<float>(n / 1048576.0)
                     : static_cast<float>((c == 0 ? 0.5 : 0.25) * std::sin(2 * M_PI * 1000.0 * n / rate));
          }
        return 0;
      }
      return 0;
    };
    opened = ingesthub_test::OpenFileImporter(module, u"/media/sound.kvr", &object, &importer);
  }
  KWB::InterfaceRef<KZ::IAudioSource> Source(const yulmediatypes::FrameRate& rate) {
    KWB::InterfaceRef<KWB::KWBUnknown> source;
    result = importer->GetSource(yulcore::utility::Guid(YW::kMediaType_Audio), 0, {}, rate, u"", source);
    void* face = nullptr;
    if (!source || source->QueryInterface(KZ::kIID_IAudioSource, &face) != 0) return {};
    return KWB::InterfaceRef<KZ::IAudioSource>::Adopt(static_cast<KZ::IAudioSource*>(face));
  }

  // While set, every read of the plug-in's sound fails.
  std::shared_ptr<bool> failing = std::make_shared<bool>(false);
  // Peak files need the back end's media cache: off unless asked for.
  ingesthub_test::PeakFilesOff peaksOff;
  KWB::InterfaceRef<FakeModule> module;
  KWB::InterfaceRef<QV::IImporterObject> object;
  QV::FileImporter* importer = nullptr;
  std::int32_t opened = -1, result = -1;
};

TEST(ImportedAudioSource, AtTheStreamsRateTheRampArrivesExactly) {
  SineClip clip(48000.0f, true);
  ASSERT_GE(clip.opened, 0);
  auto source = clip.Source(yulmediatypes::FrameRate(48000, 1));
  ASSERT_TRUE(source);
  EXPECT_EQ(clip.result, 0x20070000);
  KZ::AudioBuffer buffer(16, true);
  ASSERT_TRUE(buffer.Init(2, 1000));
  ASSERT_EQ(source->GetAudio({}, buffer, 3 * kTicksPerSecond, false), 0x20070000);
  for (std::uint32_t i = 0; i < 1000; ++i)
    ASSERT_EQ(buffer.GetChannel(1)[i], (144000.0 + i) / 1048576.0) << i;
}

TEST(ImportedAudioSource, AskedAtAnotherRateTheSoundIsResampledInPhase) {
  // 44.1 kHz asked at 48 kHz, and the other way; the judge is the sine
  // itself at the asked rate.
  for (auto [streamRate, asked] : {std::pair{44100, 48000}, std::pair{48000, 44100}}) {
    SCOPED_TRACE(streamRate);
    SineClip clip(static_cast<float>(streamRate));
    ASSERT_GE(clip.opened, 0);
    auto source = clip.Source(yulmediatypes::FrameRate(asked, 1));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->GetSampleRate(), yulmediatypes::FrameRate(asked, 1));
    for (const yulmediatypes::TickTime position : {kTicksPerSecond / 2, 7 * kTicksPerSecond}) {
      KZ::AudioBuffer buffer(16, true);
      ASSERT_TRUE(buffer.Init(2, 2048));
      ASSERT_EQ(source->GetAudio({}, buffer, position, false), 0x20070000);
      const std::int64_t first = yulmediatypes::ToFrame64(position, yulmediatypes::FrameRate(asked, 1));
      double worst = 0;
      for (std::uint32_t i = 0; i < 2048; ++i) {
        const double expected = 0.5 * std::sin(2 * M_PI * 1000.0 * static_cast<double>(first + i) / asked);
        worst = std::max(worst, std::abs(buffer.GetChannel(0)[i] - expected));
      }
      // Better than 80 dB below the sine's level.
      EXPECT_LT(worst, 0.5e-4) << position;
    }
  }
}

// Sound is played straight from the plug-in only when its module reads any
// position itself, the stream need not be conformed and the asked rate is
// the stream's or one the specialised resampler makes; otherwise it is
// conformed to a file, and the media's audio track hands out that source.
TEST(ImportedAudioSource, SoundThatCannotBePlayedStraightIsConformed) {
  const std::string folder = kelvra::testkit::TempPath("conformed");
  std::filesystem::create_directories(folder);
  ASSERT_EQ(JQ::Initialize(), 0);
  JQ::GetBackend()->GetPreferences()->SetFolder(JQ::kPrefsFolder_MediaCache, yulcore::ToUTF16(folder), false);
  struct Case {
    const char* name;
    bool avoidConform;
    std::uint32_t audioFlags;
    double rate;
    bool conformed;
  };
  for (const Case& c :
       {Case{"straight", true, 0, 48000.0, false}, Case{"specialised rate", true, 0, 44100.0, false},
        Case{"module conforms", false, 0, 48000.0, true}, Case{"must be conformed", true, 1, 48000.0, true},
        Case{"no specialised resampler", true, 0, 30000.0 / 1.001, true}}) {
    SCOPED_TRACE(c.name);
    SineClip clip(48000.0f, false, c.avoidConform, c.audioFlags);
    ASSERT_GE(clip.opened, 0);
    auto source = clip.Source(yulmediatypes::FrameRate(c.rate));
    ASSERT_TRUE(source);
    EXPECT_EQ(clip.result, 0x20070000);
    void* file = nullptr;
    // Imported sources answer the file face too (for their peak files):
    // conformed ones are told by the file-backed sources' own id.
    EXPECT_EQ(source->QueryInterface(QV::kIID_AudioSourceFileImpl, &file) == 0, c.conformed);
    if (file != nullptr) static_cast<YW::ISource*>(file)->Release();
    // The audio track: the stream itself unless it must be conformed.
    KWB::InterfaceRef<KWB::KWBUnknown> track =
        clip.importer->GetStream(yulcore::utility::Guid(JQ::kMediaType_Audio), 0);
    ASSERT_TRUE(track);
    file = nullptr;
    EXPECT_EQ(track->QueryInterface(KZ::kIID_IAudioSourceFile, &file) == 0, c.audioFlags == 1);
    if (file != nullptr) static_cast<KZ::IAudioSourceFile*>(file)->Release();
    EXPECT_THROW(clip.Source(yulmediatypes::kFrameRate_Zero), std::exception);
  }
  JQ::Shutdown();
}

// A conform that failed (the plug-in could not read the sound) takes its
// source out of the pool: the next request for the stream makes a new
// source and conforms again, so the clip plays once the fault is gone
// instead of staying mute with the failed source.
TEST(ImportedAudioSource, AStreamWhoseConformFailedIsConformedAfreshOnTheNextRequest) {
  const std::string folder = kelvra::testkit::TempPath("conformed again");
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  ASSERT_EQ(JQ::Initialize(), 0);
  JQ::GetBackend()->GetPreferences()->SetFolder(JQ::kPrefsFolder_MediaCache, yulcore::ToUTF16(folder), false);
  base::ScopedManualExecutor executor;
  base::ManualClock clock;
  base::ScopedClock useClock(clock);
  const yulmediatypes::FrameRate rate(48000, 1);
  SineClip clip(48000.0f, false, true, 1);
  ASSERT_GE(clip.opened, 0);
  const auto conform = [&](const KWB::InterfaceRef<KZ::IAudioSource>& source) {
    void* face = nullptr;
    EXPECT_EQ(source->QueryInterface(KZ::kIID_IAudioSourceFile, &face), 0);
    auto file = KWB::InterfaceRef<KZ::IAudioSourceFile>::Adopt(static_cast<KZ::IAudioSourceFile*>(face));
    file->Enqueue();
    executor.RunAll();
    EXPECT_TRUE(file->IsFinished(false));
    return file->GetLastResult();
  };
  *clip.failing = true;
  KWB::InterfaceRef<KZ::IAudioSource> failed = clip.Source(rate);
  ASSERT_TRUE(failed);
  EXPECT_LT(conform(failed), 0);

  *clip.failing = false;
  KWB::InterfaceRef<KZ::IAudioSource> again = clip.Source(rate);
  ASSERT_TRUE(again);
  EXPECT_NE(again.Get(), failed.Get()) << "the failed source was handed out again";
  EXPECT_GE(conform(again), 0);
  KZ::AudioBuffer buffer(16, true);
  ASSERT_TRUE(buffer.Init(2, 480));
  ASSERT_EQ(again->GetAudio({}, buffer, kTicksPerSecond, false), 0x20070000);
  for (std::uint32_t i = 0; i < 480; ++i)
    ASSERT_NEAR(buffer.GetChannel(0)[i], 0.5 * std::sin(2 * M_PI * 1000.0 * (48000.0 + i) / 48000.0), 1e-6)
        << i;
  failed.Reset();
  again.Reset();
  JQ::Shutdown();
}

}  // namespace

namespace {

// The imported source behind a source the importer handed out.
KWB::InterfaceRef<QV::ImportedAudioSource> ImportedOf(const KWB::InterfaceRef<KZ::IAudioSource>& source) {
  void* object = nullptr;
  if (source->QueryInterface(QV::kClassID_ImportedAudioSource, &object) != 0) return {};
  return KWB::InterfaceRef<QV::ImportedAudioSource>::Adopt(
      static_cast<QV::ImportedAudioSource*>(static_cast<YW::ISource*>(object)));
}

// The points of `source`'s waveform over its first `span` ticks, as the
// Field Monitor's peak strip asks for them (one a strip column), once the
// hand-run executor has run what the request left to it; empty when they
// did not all come.
std::vector<std::vector<std::uint32_t>> StripPoints(KZ::IAudioSource& source, yulmediatypes::TickTime span,
                                                    base::ManualExecutor& executor) {
  constexpr std::uint32_t kPoints = 1024;
  KWB::InterfaceRef<KZ::IAudioWaveform> waveform = source.GetWaveform();
  if (!waveform) return {};
  void* face = nullptr;
  if (waveform->GetWaveformObject()->QueryInterface(KZ::kIID_IAudioWaveformGenerator, &face) != 0) return {};
  auto generator =
      KWB::InterfaceRef<KZ::IAudioWaveformGenerator>::Adopt(static_cast<KZ::IAudioWaveformGenerator*>(face));
  KWB::InterfaceRef<KZ::IAudioWaveformBuffer> buffer = generator->CreateWaveformBuffer(kPoints, 1);
  generator->RequestWaveform(0, span, buffer);
  executor.RunAll();
  buffer->SetWanted(false);
  if (buffer->GetValidPointCount() != kPoints) return {};
  return buffer->GetChannels();
}

// The sine clip's two channels drawn in every point: 0.5 and 0.25 of full
// scale, a point spanning at least 47 samples of the 48 of a period.
void ExpectTheSinesLevels(const std::vector<std::vector<std::uint32_t>>& channels) {
  ASSERT_EQ(channels.size(), 2u) << "the points never all came";
  for (std::size_t c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    const int full = c == 0 ? 16384 : 8192;
    std::size_t off = 0;
    int loudest = 0;
    for (const std::uint32_t point : channels[c]) {
      const int maximum = static_cast<std::int16_t>(point & 0xFFFF);
      const int minimum = static_cast<std::int16_t>(point >> 16);
      off += maximum < full * 0.98 || maximum > full || minimum > -full * 0.98 || minimum < -full ? 1 : 0;
      loudest = std::max(loudest, maximum);
    }
    EXPECT_EQ(off, 0u);
    EXPECT_EQ(loudest, full);
  }
}

// The back end started with its media cache in a fresh folder of the
// test's, where imported sources make their peak files, with the queues on
// the hand-run executor and the manual clock.
struct PeakFilesInMediaCache {
  explicit PeakFilesInMediaCache(const std::string& name) : folder(kelvra::testkit::TempPath(name)) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    started = JQ::Initialize() == 0;
    if (started)
      JQ::GetBackend()->GetPreferences()->SetFolder(JQ::kPrefsFolder_MediaCache, yulcore::ToUTF16(folder),
                                                    false);
  }
  ~PeakFilesInMediaCache() {
    if (started) JQ::Shutdown();
  }
  std::string folder;
  bool started = false;
  base::ScopedManualExecutor executor;
  base::ManualClock clock;
  base::ScopedClock useClock{clock};
};

// A sound played straight gets its peak file: the source carries the
// media's identity (stream, rate, content id), so its ".pek" is made in the
// media cache folder and filled on the queue, where the file importer puts
// it; the waveform drawn afterwards comes from it. When the source goes,
// its pool entry goes with it.
TEST(ImportedAudioSource, APlayedStreamGetsItsPeakFileAndLeavesThePoolWhenItGoes) {
  PeakFilesInMediaCache cache("imported-peaks");
  ASSERT_TRUE(cache.started);
  const std::string& folder = cache.folder;
  base::ManualExecutor& executor = cache.executor;
  {
    SineClip clip(48000.0f, false, true, 0, true);
    ASSERT_GE(clip.opened, 0);
    auto source = clip.Source(yulmediatypes::FrameRate(48000, 1));
    ASSERT_TRUE(source);
    auto imported = ImportedOf(source);
    ASSERT_TRUE(imported);
    const std::u16string pek = imported->GetPeakFilePath();
    EXPECT_TRUE(pek.starts_with(yulcore::ToUTF16(folder + "/sound 48000"))) << yulcore::ToUTF8(pek);
    EXPECT_FALSE(imported->IsFinished(false));
    executor.RunAll();
    EXPECT_TRUE(imported->IsFinished(false));
    EXPECT_TRUE(imported->ArePeaksComplete());
    std::uint32_t channels = 0, stream = 99;
    yulmediatypes::FrameRate rate = yulmediatypes::kFrameRate_Zero;
    yulcore::utility::Guid content;
    ASSERT_TRUE(QV::AudioPeakFile::ReadPeakFileHeader(pek, &channels, &rate, &stream, &content));
    EXPECT_EQ(channels, 2u);
    EXPECT_EQ(rate, yulmediatypes::FrameRate(48000, 1));
    EXPECT_EQ(stream, 0u);
    EXPECT_EQ(content, clip.importer->GetContentStateID());
    // 10 s at 48 kHz: 8 blocks of 256 runs, two channels of 4 bytes a run.
    EXPECT_EQ(std::filesystem::file_size(yulcore::ToUTF8(pek)), 68u + 8u * 256u * 2u * 4u);
    // 469 samples a point: the peak file's runs.
    ExpectTheSinesLevels(StripPoints(*source, 10 * kTicksPerSecond, executor));

    const std::size_t entries = QV::AudioSourcePool::Instance().EntryCount();
    imported.Reset();
    source.Reset();
    EXPECT_EQ(QV::AudioSourcePool::Instance().EntryCount(), entries - 1);
  }
  // Suppressed (the clip's default here), a source makes no peak file.
  {
    SineClip clip(48000.0f);
    ASSERT_GE(clip.opened, 0);
    auto source = clip.Source(yulmediatypes::FrameRate(44100, 1));
    ASSERT_TRUE(source);
    auto imported = ImportedOf(source);
    ASSERT_TRUE(imported);
    EXPECT_TRUE(imported->GetPeakFilePath().empty());
    EXPECT_EQ(executor.Pending(), 0u);
  }
}

// Until its peak file is whole (the queue has not come to it yet: other
// sources before it, or a paused queue), a source's waveform draws from its
// sound, which it reads at once, both where a point spans fewer samples
// than a peak run and where it spans more.
TEST(ImportedAudioSource, ItsWaveformDrawsTheSoundWhileThePeakFileIsStillToBeFilled) {
  PeakFilesInMediaCache cache("imported-unfilled-peaks");
  ASSERT_TRUE(cache.started);
  base::ManualExecutor& executor = cache.executor;
  {
    SineClip clip(48000.0f, false, true, 0, true);
    ASSERT_GE(clip.opened, 0);
    // Made as the file importer makes it, with the media's identity, and
    // not queued.
    KWB::InterfaceRef<KWB::KWBUnknown> stream =
        clip.importer->GetStream(yulcore::utility::Guid(JQ::kMediaType_Audio), 0);
    void* face = nullptr;
    ASSERT_EQ(stream->QueryInterface(KZ::kIID_IAudioSource, &face), 0);
    const auto sound = KWB::InterfaceRef<KZ::IAudioSource>::Adopt(static_cast<KZ::IAudioSource*>(face));
    KWB::InterfaceRef<KZ::IAudioSource> source;
    ASSERT_GE(QV::ImportedAudioSource::Create(sound, {}, yulmediatypes::FrameRate(48000, 1), &source,
                                              u"/media/sound.kvr", clip.importer->GetContentStateID(),
                                              clip.importer->GetDocumentID(), u"/media/sound.kvr", 0,
                                              QV::ConformedAudioStation()),
              0);
    auto imported = ImportedOf(source);
    ASSERT_TRUE(imported);
    ASSERT_FALSE(imported->GetPeakFilePath().empty());
    ASSERT_FALSE(imported->IsFinished(false));
    for (const yulmediatypes::TickTime span : {kTicksPerSecond, 10 * kTicksPerSecond}) {
      SCOPED_TRACE(span / kTicksPerSecond);
      ExpectTheSinesLevels(StripPoints(*source, span, executor));
    }
    EXPECT_FALSE(imported->IsFinished(false));
  }
}

TEST(ImportedAudioSource, TheSameSoundAskedAgainIsThePooledSource) {
  SineClip clip(48000.0f);
  ASSERT_GE(clip.opened, 0);
  auto first = clip.Source(yulmediatypes::FrameRate(48000, 1));
  auto again = clip.Source(yulmediatypes::FrameRate(48000, 1));
  auto other = clip.Source(yulmediatypes::FrameRate(44100, 1));
  ASSERT_TRUE(first && again && other);
  EXPECT_EQ(first.Get(), again.Get());
  EXPECT_NE(first.Get(), other.Get());
  // Held weakly: once its users let go, the next request makes a new one.
  const std::size_t live = QV::AudioSourcePool::Instance().LiveCount();
  first.Reset();
  again.Reset();
  EXPECT_EQ(QV::AudioSourcePool::Instance().LiveCount(), live - 1);
  EXPECT_TRUE(clip.Source(yulmediatypes::FrameRate(48000, 1)));
}

}  // namespace

namespace {

class ChangedMessages : public KWB::Listener {
 public:
  void HandleMessage(const KWB::ImmutableString&, const KWB::Message& message) override {
    if (message.GetMessageID() == JQ::Deprecated::MediaInfoChangedMessage::ID()) ++count;
  }
  int count = 0;
};

TEST(ImportedAudioSource, APendingImporterHandsOutSilenceAndPoolsNothing) {
  SineClip clip(48000.0f);
  ASSERT_GE(clip.opened, 0);
  base::UiQueue::Get().Drain();
  ChangedMessages messages;
  KWB::StationUtils::AddListener(clip.importer->GetStationName(), &messages);
  clip.importer->SetIsPending(true);
  clip.importer->SetIsPending(true);
  base::UiQueue::Get().Drain();
  EXPECT_EQ(messages.count, 1);
  EXPECT_TRUE(clip.importer->IsPending());

  const std::size_t live = QV::AudioSourcePool::Instance().LiveCount();
  auto source = clip.Source(yulmediatypes::FrameRate(48000, 1));
  ASSERT_TRUE(source);
  EXPECT_EQ(QV::AudioSourcePool::Instance().LiveCount(), live);
  KZ::AudioBuffer buffer(16, false);
  ASSERT_TRUE(buffer.Init(2, 64));
  buffer.GetChannel(0)[5] = 1.0f;
  EXPECT_EQ(source->GetAudio({}, buffer, kTicksPerSecond, false), QV::AudioSourceImpl::kResult_Success);
  EXPECT_EQ(buffer.GetChannel(0)[5], 0.0f);
  EXPECT_TRUE(clip.module->calls.end() ==
              std::find(clip.module->calls.begin(), clip.module->calls.end(), 25));

  clip.importer->SetIsPending(false);
  base::UiQueue::Get().Drain();
  EXPECT_EQ(messages.count, 1);
  KWB::StationUtils::RemoveListener(clip.importer->GetStationName(), &messages);
}

}  // namespace
