/*
 * Checks that the points a waveform draws agree with the samples under them, and that requests for
 * points are cached, queued, retried and reported as expected. The helpers build a sound, load it
 * into a fake source together with its peaks, and let an outside numpy script compare the drawn
 * points with the planes. The first test needs sox and that script; the later ones need neither,
 * working with constant samples or none at all. Two of them run queued work by hand through a
 * manual executor. Update posts reach the listener on a station once the UI queue is drained, so a
 * test drains before it looks at them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Audio/AudioWaveform.h"
#include "KWBMessaging/Station.h"
#include "Soundmill/AudioWaveformMessages.h"
#include "Source/tests/FakeAudioSource.h"
#include "Source/tests/RawAudioStream.h"
#include "base/Clock.h"
#include "base/ManualExecutor.h"
#include "base/UiQueue.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulcore/Utf16.h"

namespace {

using QV::AudioWaveform;
using QV::testing::FakeAudioSource;
using QV::testing::RawAudioStream;
using yulmediatypes::FrameRate;
using yulmediatypes::TickTime;

// Samples per channel in one block, about 1.365 s at 48 kHz. Planes are kept to whole multiples of
// this, because SourceWithPeaks feeds the peak file block by block.
constexpr std::uint32_t kBlock = 65536;
constexpr TickTime kSecond = yulmediatypes::kTicksPerSecond;
const FrameRate k48k{48000, 1};
const yulcore::utility::Guid kGuid(*com::GUID::FromString("1A2B3C4D-5E6F-4789-ABCD-EF0123456789"));

// Planar samples of sox's making, padded with silence to whole blocks, and
// the file the judge reads them from.
struct Sound {
  std::vector<std::vector<float>> planes;
  std::string path;
};

// Runs sox into a raw file of interleaved 32-bit floats, splits that into one plane per channel,
// and writes the planes out again for the judge. A failed sox run is reported by EXPECT_TRUE but
// does not stop the helper.
Sound SoxSound(const std::string& name, int channels, double seconds) {
  Sound sound;
  const std::string raw = kelvra::testkit::TempPath(name + ".sox.f32");
  // A sweep that clips and a tone that fades, so that neighbouring points
  // differ and full scale is reached; further channels take other tones.
  std::string synth = "synth " + std::to_string(seconds) + " sine 200-2000 sine 997";
  // The first two tones are already in the text, so this starts at channel 2: that one gets 150 +
  // 97 * 2 = 344 Hz and channel 15 gets 1605 Hz, which keeps the channels distinguishable if they
  // were ever swapped.
  for (int c = 2; c < channels; ++c) synth += " sine " + std::to_string(150 + 97 * c);
  EXPECT_TRUE(kelvra::testkit::RunCommand("sox -n -r 48000 -c " + std::to_string(channels) +
                                          " -b 32 -e floating-point -t raw " + kelvra::testkit::Quote(raw) +
                                          " " + synth + " gain -n 2 fade t 0 0 3"));
  const std::vector<std::uint8_t> bytes = kelvra::testkit::ReadBytes(raw);
  const std::size_t frames = bytes.size() / (4 * static_cast<std::size_t>(channels));
  // Ten seconds are 480000 frames, or 7 full blocks and a rest, so the planes become 8 blocks of
  // 524288 samples in total. A length that is already a whole number of blocks still gains one
  // block of silence.
  const std::size_t padded = (frames / kBlock + 1) * kBlock;
  sound.planes.assign(channels, std::vector<float>(padded, 0.0f));
  // Sample i of channel c sits at float number channels * i + c in the interleaved data. The
  // memcpy avoids reading floats through a byte pointer; samples past the last frame keep the
  // zeros they were assigned.
  for (std::size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      std::memcpy(&sound.planes[c][i], bytes.data() + 4 * (channels * i + c), 4);
  sound.path = kelvra::testkit::TempPath(name + ".planes.f32");
  // Planes follow one another here instead of being interleaved, so channel c starts at byte c *
  // padded * 4.
  std::ofstream out(sound.path, std::ios::binary);
  for (const auto& plane : sound.planes)
    out.write(reinterpret_cast<const char*>(plane.data()), static_cast<std::streamsize>(plane.size() * 4));
  return sound;
}

// Every count other than one maps to stereo. That is enough for SourceWithPeaks, which is given
// sounds of one or two channels; the 16-channel case goes through a plain stream instead.
YW::AudioChannelType TypeOf(std::size_t channels) {
  return channels == 1 ? YW::kAudioChannelType_Mono : YW::kAudioChannelType_Stereo;
}

// A source of the family holding `sound`, with its peak file gathered from
// it (kept in memory: the runs are served from there); finished unless told.
KWB::InterfaceRef<FakeAudioSource> SourceWithPeaks(const Sound& sound, const std::string& name,
                                                   bool finished = true) {
  auto source = FakeAudioSource::Make();
  const std::size_t frames = sound.planes[0].size();
  EXPECT_EQ(source->Initialize(TypeOf(sound.planes.size()), k48k,
                               static_cast<TickTime>(frames) * k48k.GetTicksPerFrame()),
            QV::AudioSourceImpl::kResult_Success);
  source->planes = sound.planes;
  source->CreatePeakFile(yulcore::ToUTF16(kelvra::testkit::TempPath(name + ".pek")), kGuid);
  auto peaks = source->GetPeakFile();
  EXPECT_EQ(peaks->BeginWrite(frames), 0);
  // Counts whole blocks only, so a sound whose length is not a multiple of kBlock would leave its
  // tail out of the peaks. The offset b * kBlock is in floats, while the copied size is in bytes.
  for (std::size_t b = 0; b < frames / kBlock; ++b) {
    KZ::AudioBuffer block(16, true);
    EXPECT_TRUE(block.Init(static_cast<std::uint32_t>(sound.planes.size()), kBlock));
    for (std::uint32_t c = 0; c < sound.planes.size(); ++c)
      std::memcpy(block.GetChannel(c), sound.planes[c].data() + b * kBlock, kBlock * 4);
    peaks->AddSamples(block);
  }
  // Left unfinished, the source lets a test decide through SetProcessedTime how much of it counts
  // as made.
  if (finished) source->MarkFinished();
  return source;
}

// Gets the implementation class behind the interface by querying for its class ID. The void
// pointer is cast to IAudioWaveform first and only then down to AudioWaveform, since a void
// pointer may only be turned back into the type it was made from.
KWB::InterfaceRef<AudioWaveform> WaveformOver(KZ::IAudioWaveform* face) {
  void* object = nullptr;
  EXPECT_EQ(face->QueryInterface(QV::kClassID_AudioWaveform, &object), 0);
  return KWB::InterfaceRef<AudioWaveform>::Adopt(
      static_cast<AudioWaveform*>(static_cast<KZ::IAudioWaveform*>(object)));
}

// The numpy judge's verdict on `points` of the buffer (`first` the index of
// its first point at the point rate, `x` samples a point).
std::string Judge(const Sound& sound, KZ::IAudioWaveformBuffer& buffer, const std::string& method,
                  std::int64_t first, double x) {
  const std::string out = kelvra::testkit::TempPath("points.u32");
  {
    // The inner scope closes the stream, and so flushes it, before the script opens the same path.
    // Channels are written one after another as 32-bit words.
    std::ofstream file(out, std::ios::binary);
    for (const auto& list : buffer.GetChannels())
      file.write(reinterpret_cast<const char*>(list.data()), static_cast<std::streamsize>(list.size() * 4));
  }
  // The script's printed output is the result, and a match is the text "ok" with its newline. The
  // arguments are positional: planes file, channel count, points file, method, sample rate, first
  // point, point count and samples per point.
  return kelvra::testkit::RunTool(
      "/usr/bin/python3 " + kelvra::testkit::Quote(KELVRA_WAVEFORM_TESTS_DIR "/judge_waveform.py") + " " +
      kelvra::testkit::Quote(sound.path) + " " + std::to_string(sound.planes.size()) + " " +
      kelvra::testkit::Quote(out) + " " + method + " 48000 " + std::to_string(first) + " " +
      std::to_string(buffer.GetPointCount()) + " " + std::to_string(x));
}

// Lets the numpy comparison be skipped, not failed, on a machine without the tools.
bool HaveJudges() {
  return kelvra::testkit::HaveTool("sox") &&
         kelvra::testkit::RunCommand("/usr/bin/python3 -c 'import numpy'");
}

struct Case {
  const char* name;
  bool withPeaks;  // a family source with its peak file, else a plain stream
  int channels;
  TickTime start, end;
  std::uint32_t points;
  const char* method;
  // Start time multiplied by the points per second: 500 points over 5 s are 100 a second, so a
  // start at 3 s gives 300.
  std::int64_t firstPoint;
  // Samples in the span divided by its points: a quarter second holds 12000 samples, and 150
  // points make that 80. It falls below 1 when there are more points than samples, as with 48
  // samples over 200 points, which gives 0.24.
  double samplesPerPoint;
};

TEST(AudioWaveform, PointsOfBothMethodsAgreeWithNumpy) {
  if (!HaveJudges()) GTEST_SKIP() << "sox or python3-numpy missing";
  const Case cases[] = {
      // 100 points a second, 480 samples a point: from the peak runs.
      {"ten seconds", true, 2, 0, 10 * kSecond, 1000, "peaks", 0, 480.0},
      // 48 samples a point: from the samples, also on a source with peaks.
      {"one second", true, 2, 0, kSecond, 1000, "samples", 0, 48.0},
      // Point 300 at 100 a second: chunk 2 from its point 44, then 3, 4 ...
      {"from point 300", true, 2, 3 * kSecond, 8 * kSecond, 500, "peaks", 300, 480.0},
      {"samples from point 300", true, 2, kSecond / 2, kSecond / 2 + kSecond / 4, 150, "samples", 300, 80.0},
      // A plain stream without peaks reads samples at any span.
      {"plain ten seconds", false, 2, 0, 10 * kSecond, 1000, "samples", 0, 480.0},
      // More points than samples: samples repeat over points.
      {"more points than samples", false, 1, kSecond, kSecond + kSecond / 1000, 200, "samples", 200000, 0.24},
      // The 16-channel layout through the one scratch buffer.
      {"sixteen channels", false, 16, 0, kSecond, 1000, "samples", 0, 48.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Sound sound = SoxSound(std::string("wave") + std::to_string(c.channels), c.channels, 10.0);
    // Declared outside the branches so that the source, whichever kind it is, stays referenced
    // until the points have been judged.
    KWB::InterfaceRef<KZ::IAudioWaveform> face;
    KWB::InterfaceRef<FakeAudioSource> family;
    KWB::InterfaceRef<RawAudioStream> plain;
    if (c.withPeaks) {
      family = SourceWithPeaks(sound, "wave");
      face = family->GetWaveform();
    } else {
      plain = RawAudioStream::Make(sound.planes, k48k);
      auto made = AudioWaveform::CreateAudioWaveform();
      made->AttachAudioSource(
          KWB::InterfaceRef<KZ::IAudioSource>(static_cast<KZ::IAudioSource*>(plain.Get())));
      face = KWB::InterfaceRef<KZ::IAudioWaveform>(static_cast<KZ::IAudioWaveform*>(made.Get()));
    }
    ASSERT_TRUE(face);
    auto waveform = WaveformOver(face.Get());
    // The second argument is the identification an AudioWaveformUpdate carries back. No station is
    // set in this test, so the 7 is not looked at.
    auto buffer = waveform->CreateWaveformBuffer(c.points, 7);
    ASSERT_EQ(buffer->GetChannels().size(), static_cast<std::size_t>(c.channels));
    TickTime ready = 0;
    EXPECT_EQ(waveform->GenerateWaveform(c.start, c.end, c.points, buffer, false, {}, &ready), 0);
    EXPECT_EQ(buffer->GetValidPointCount(), c.points);
    // The mark is expected only where a point covers at least one whole sample, which leaves out
    // the 0.24 case.
    EXPECT_EQ(buffer->HasSamplesPerPointMark(), c.samplesPerPoint >= 1.0);
    EXPECT_EQ(Judge(sound, *buffer, c.method, c.firstPoint, c.samplesPerPoint), "ok\n");
  }
}

// The fifth argument of GenerateWaveform restricts it to the cache. The same span is asked for
// before and after a full run, which shows that the full run fills the cache and that the
// restricted call computes nothing itself.
TEST(AudioWaveform, CacheOnlyServesComputedChunksAndNothingElse) {
  const Sound sound{{std::vector<float>(kBlock, 0.5f), std::vector<float>(kBlock, -0.5f)}, ""};
  auto source = SourceWithPeaks(sound, "cached");
  auto waveform = WaveformOver(source->GetWaveform().Get());
  auto buffer = waveform->CreateWaveformBuffer(100, 1);
  TickTime ready = 0;
  EXPECT_EQ(waveform->GenerateWaveform(0, kSecond, 100, buffer, true, {}, &ready), KZ::kWaveform_NotCached);
  EXPECT_EQ(buffer->GetValidPointCount(), 0u);
  EXPECT_EQ(waveform->GenerateWaveform(0, kSecond, 100, buffer, false, {}, &ready), 0);
  auto again = waveform->CreateWaveformBuffer(100, 2);
  EXPECT_EQ(waveform->GenerateWaveform(0, kSecond, 100, again, true, {}, &ready), 0);
  EXPECT_EQ(again->GetChannels(), buffer->GetChannels());
  // Each point covers 480 samples that are all 0.5, so its lowest and highest value are the same
  // and the packed run is known without the judge.
  EXPECT_EQ(again->GetChannels()[0][0], QV::AudioPeakFile::PackRun(0.5f, 0.5f));
  // Another zoom is another chunk.
  EXPECT_EQ(waveform->GenerateWaveform(0, 2 * kSecond, 100, again, true, {}, &ready),
            KZ::kWaveform_NotCached);
}

// Posts seen on a station.
struct Updates : KWB::Listener {
  // Listens from construction to destruction. The station is kept as a member because the
  // destructor needs it again to unregister this object before it goes away.
  explicit Updates(const KWB::ImmutableString& station) : station(station) {
    KWB::StationUtils::AddListener(station, this);
  }
  ~Updates() override { KWB::StationUtils::RemoveListener(station, this); }
  void HandleMessage(const KWB::ImmutableString&, const KWB::Message& message) override {
    // The ID is compared first because the static_cast below is valid only for this message type;
    // other messages on the station are ignored.
    if (message.GetMessageID() == KZ::AudioWaveformUpdate::ID())
      ids.push_back(static_cast<const KZ::AudioWaveformUpdate&>(message).GetIdentification());
  }
  KWB::ImmutableString station;
  // Identifications in order of arrival. Comparing the whole vector therefore checks the number of
  // posts as well as their content.
  std::vector<std::uint32_t> ids;
};

TEST(AudioWaveform, WaveformsWithNothingToReadAnswerAtOnce) {
  const KWB::ImmutableString station = KWB::StationRegistry::RegisterUniqueStation();
  struct Degenerate {
    const char* name;
    std::uint32_t points;
    bool source, peakFile;
    std::int32_t result;
    // Expected valid points. A waveform without a source still reports all 50 as valid, although
    // its result is kWaveform_NoSource.
    std::uint32_t valid;
  } cases[] = {
      {"no points", 0, true, true, 0, 0},
      {"no source", 50, false, false, KZ::kWaveform_NoSource, 50},
      {"a family source without a peak file draws flat", 50, true, false, 0, 50},
  };
  for (const Degenerate& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so a post from an earlier one cannot satisfy the check below.
    Updates updates(station);
    auto source = FakeAudioSource::Make();
    ASSERT_EQ(source->Initialize(YW::kAudioChannelType_Stereo, k48k, 10 * kSecond),
              QV::AudioSourceImpl::kResult_Success);
    if (c.peakFile) source->CreatePeakFile(yulcore::ToUTF16(kelvra::testkit::TempPath("flat.pek")), kGuid);
    source->MarkFinished();
    auto waveform = AudioWaveform::CreateAudioWaveform();
    if (c.source) waveform->AttachSource(source.Get());
    auto buffer = waveform->CreateWaveformBuffer(c.points, 9);
    // A recognisable filling, so that the zeros expected below must have been written by
    // GenerateWaveform and cannot be left over from the buffer's creation.
    for (auto& list : buffer->GetChannels()) std::fill(list.begin(), list.end(), 0xDEADBEEF);
    buffer->SetStation(station);
    TickTime ready = 0;
    EXPECT_EQ(waveform->GenerateWaveform(0, kSecond, c.points, buffer, false, {}, &ready), c.result);
    EXPECT_EQ(buffer->GetValidPointCount(), c.valid);
    if (c.source) {
      for (const auto& list : buffer->GetChannels())
        for (std::uint32_t p : list) ASSERT_EQ(p, 0u);
    }
    // Posts wait in the UI queue until it is drained. Exactly one is expected even for zero points
    // or a missing source, so a caller waiting for its update is answered.
    base::UiQueue::Get().Drain();
    EXPECT_EQ(updates.ids, std::vector<std::uint32_t>{9});
  }
}

TEST(AudioWaveform, ASourceStillBeingMadeAnswersNotReadyUntilItsPeaksAreThere) {
  // Three blocks are 196608 samples, or 4.096 s, just enough for the 4 s asked for below.
  const Sound sound{{std::vector<float>(3 * kBlock, 0.25f)}, ""};
  auto source = SourceWithPeaks(sound, "pending", false);
  source->SetProcessedTime(kSecond);
  auto waveform = WaveformOver(source->GetWaveform().Get());
  auto buffer = waveform->CreateWaveformBuffer(400, 3);
  TickTime ready = 0;
  // 4 s at 100 points a second: the peaks of the first second only are there.
  EXPECT_EQ(waveform->GenerateWaveform(0, 4 * kSecond, 400, buffer, false, {}, &ready),
            KZ::kWaveform_PeaksNotReady);
  EXPECT_LT(buffer->GetValidPointCount(), 400u);
  // Samples read at 1 s a point-span of 48 are not cached past the processed time.
  auto near = waveform->CreateWaveformBuffer(1000, 4);
  // At 48 samples a point the samples are needed instead of the peaks, and an unfinished source
  // yields none, even inside the second already processed. The answer is therefore NoSource and
  // not PeaksNotReady.
  EXPECT_EQ(waveform->GenerateWaveform(0, kSecond, 1000, near, false, {}, &ready), KZ::kWaveform_NoSource);
  // Past the runs the last chunk needs (its points run on to 512).
  source->SetProcessedTime(6 * kSecond);
  // At 100 points a second, 512 points reach to 5.12 s. A processed time of 4 s would cover the
  // requested span but not that chunk, hence the 6 s.
  EXPECT_EQ(waveform->GenerateWaveform(0, 4 * kSecond, 400, buffer, false, {}, &ready), 0);
  EXPECT_EQ(buffer->GetValidPointCount(), 400u);
}

// Follows a request through its stages: a look in the cache at once, the remaining work on the
// queue, then the post. The manual executor holds queued work back until RunAll, so the state in
// between can be checked.
TEST(AudioWaveform, RequestsRunOnTheWaveformQueueAndPostTheirUpdate) {
  base::ScopedManualExecutor executor;
  const KWB::ImmutableString station = KWB::StationRegistry::RegisterUniqueStation();
  Updates updates(station);
  const Sound sound{{std::vector<float>(kBlock, 0.5f), std::vector<float>(kBlock, -0.5f)}, ""};
  auto source = SourceWithPeaks(sound, "queued");
  KWB::InterfaceRef<KZ::IAudioWaveform> face = source->GetWaveform();
  auto waveform = WaveformOver(face.Get());
  auto buffer = waveform->CreateWaveformBuffer(200, 11);
  buffer->SetStation(station);
  waveform->RequestWaveform(0, kSecond, buffer);
  EXPECT_EQ(buffer->GetValidPointCount(), 0u) << "nothing cached yet: the rest is queued";
  EXPECT_EQ(KZ::AudioWaveformQueue::GetQueue().Pending(), 1u);
  executor.RunAll();
  EXPECT_TRUE(buffer->IsFinished());
  base::UiQueue::Get().Drain();
  EXPECT_EQ(updates.ids, std::vector<std::uint32_t>{11});
  // A second request of the same span is served from the cache at once.
  auto again = waveform->CreateWaveformBuffer(200, 12);
  again->SetStation(station);
  waveform->RequestWaveform(0, kSecond, again);
  // No RunAll comes between the request and this check, so the points can only have come from the
  // cache.
  EXPECT_TRUE(again->IsFinished());
  EXPECT_EQ(KZ::AudioWaveformQueue::GetQueue().Pending(), 0u);
  // A buffer nobody wants any more is left alone.
  auto dropped = waveform->CreateWaveformBuffer(300, 13);
  // 300 points over the same second are a different zoom, so the cache cannot answer and the
  // request has to be queued before it is dropped.
  waveform->RequestWaveform(0, kSecond, dropped);
  dropped->SetWanted(false);
  executor.RunAll();
  EXPECT_EQ(dropped->GetValidPointCount(), 0u);
}

// The manual clock makes the retry delay exact. It has to be in place before the request, so that
// the delay is measured on it.
TEST(AudioWaveform, ARequestWhosePeaksAreNotThereAsksAgainOnTheProcessClock) {
  base::ScopedManualExecutor executor;
  base::ManualClock clock;
  base::ScopedClock useClock(clock);
  const KWB::ImmutableString station = KWB::StationRegistry::RegisterUniqueStation();
  Updates updates(station);
  const Sound sound{{std::vector<float>(3 * kBlock, 0.25f)}, ""};
  auto source = SourceWithPeaks(sound, "retried", false);
  source->SetProcessedTime(kSecond);
  auto waveform = WaveformOver(source->GetWaveform().Get());
  auto buffer = waveform->CreateWaveformBuffer(400, 21);
  buffer->SetStation(station);
  waveform->RequestWaveform(0, 4 * kSecond, buffer);
  executor.RunAll();
  EXPECT_FALSE(buffer->IsFinished()) << "the source is still being made";
  // One microsecond short of the delay, nothing may have reached the executor yet.
  clock.Advance(KZ::AudioWaveformRequest::kRetryMicroseconds - 1);
  EXPECT_EQ(executor.Pending(), 0u) << "not before its time";
  // The peaks become available before the last microsecond passes, so the retry itself is the run
  // that succeeds.
  source->SetProcessedTime(6 * kSecond);
  clock.Advance(1);
  executor.RunAll();
  EXPECT_TRUE(buffer->IsFinished());
  base::UiQueue::Get().Drain();
  // One post only: the first attempt, which found its peaks missing, must not have announced
  // anything.
  EXPECT_EQ(updates.ids, std::vector<std::uint32_t>{21});
  // A buffer let go of meanwhile is not asked for again.
  source->SetProcessedTime(kSecond);
  // 500 points over 4 s are 125 a second, against 100 before. The processed time was set back
  // first, so this request also has to wait for a retry.
  auto dropped = waveform->CreateWaveformBuffer(500, 22);
  waveform->RequestWaveform(0, 4 * kSecond, dropped);  // another zoom: nothing cached
  executor.RunAll();
  dropped->SetWanted(false);
  clock.Advance(KZ::AudioWaveformRequest::kRetryMicroseconds);
  executor.RunAll();
  EXPECT_EQ(dropped->GetValidPointCount(), 0u);
  EXPECT_EQ(KZ::AudioWaveformQueue::GetQueue().Pending(), 0u);
}

TEST(AudioWaveform, DrawsOneChannelOrAll) {
  const Sound sound{{std::vector<float>(kBlock, 0.5f), std::vector<float>(kBlock, -0.5f)}, ""};
  auto source = SourceWithPeaks(sound, "single");
  auto waveform = WaveformOver(source->GetWaveform().Get());
  // Set before the buffer is created, because the buffer gets its number of channel lists at
  // creation.
  waveform->SetSingleChannel(1);
  auto one = waveform->CreateWaveformBuffer(100, 0);
  ASSERT_EQ(one->GetChannels().size(), 1u);
  TickTime ready = 0;
  EXPECT_EQ(waveform->GenerateWaveform(0, kSecond, 100, one, false, {}, &ready), 0);
  // The single list sits at index 0 although it shows channel 1, whose samples are all -0.5.
  EXPECT_EQ(one->GetChannels()[0][5], QV::AudioPeakFile::PackRun(-0.5f, -0.5f));
  waveform->SetSingleChannel(-1);
  EXPECT_EQ(waveform->CreateWaveformBuffer(100, 0)->GetChannels().size(), 2u);
  // With two channels the valid indices are 0 and 1, and -1 stands for all of them; 2 is refused
  // with an exception, as is a speed of zero.
  EXPECT_ANY_THROW(waveform->SetSingleChannel(2));
  EXPECT_ANY_THROW(waveform->SetSpeed(0));
}

}  // namespace
