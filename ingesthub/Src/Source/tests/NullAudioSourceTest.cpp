/*
 * Checks an audio source whose duration and channel layout match a wrapped stream but whose reads
 * give silence. The first two tests wrap a RawAudioStream through MakeSilent, then cast the
 * returned interface to the concrete class to reach its other methods. The stream counts its own
 * reads, which shows whether the silence was made without touching it. The last test covers the
 * arguments that Create refuses by throwing.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Audio/AudioWaveform.h"
#include "RawAudioStream.h"
#include "Source/NullAudioSource.h"
#include "base/UiQueue.h"

namespace {

using QV::NullAudioSource;
using QV::testing::RawAudioStream;

constexpr yulmediatypes::TickTime kSecond = yulmediatypes::kTicksPerSecond;
const yulmediatypes::FrameRate k48k{48000, 1};
const KWB::ImmutableString kStation("QV.Station.Test");

// Passes stream index 3 and kStation, which the tests below compare against. gtest's ASSERT macros
// cannot be used in a function that returns a value, so after a failed Create this still returns,
// possibly with an empty reference.
KWB::InterfaceRef<KZ::IAudioSource> MakeSilent(const KWB::InterfaceRef<RawAudioStream>& stream) {
  KWB::InterfaceRef<KZ::IAudioSource> silent;
  EXPECT_EQ(NullAudioSource::Create(KWB::InterfaceRef<KZ::IAudioSource>(stream.Get()), YW::BinaryData(), k48k,
                                    &silent, u"take 1", u"/media/take 1.mov", 3, kStation),
            QV::AudioSourceImpl::kResult_Success);
  return silent;
}

// The comparison with zero is exact, so even the faintest sample fails it. A wrong frame count
// fails before any sample is looked at.
bool Silent(const KZ::AudioBuffer& buffer, std::uint32_t frames) {
  if (buffer.GetNumFrames() != frames) return false;
  for (std::uint32_t c = 0; c < buffer.GetNumChannels(); ++c)
    if (std::any_of(buffer.GetChannel(c), buffer.GetChannel(c) + frames, [](float v) { return v != 0; }))
      return false;
  return true;
}

TEST(NullAudioSource, EveryReadIsSilenceOfTheStreamsShape) {
  // 96000 frames at 48000 per second give the two seconds expected below, and two planes give
  // stereo. The samples are far from zero, so a leak from the stream would show.
  auto stream =
      RawAudioStream::Make({std::vector<float>(96000, 0.5f), std::vector<float>(96000, -0.5f)}, k48k);
  auto silent = MakeSilent(stream);
  ASSERT_TRUE(silent);
  auto* impl = static_cast<NullAudioSource*>(silent.Get());
  EXPECT_EQ(impl->GetChannelType(), YW::kAudioChannelType_Stereo);
  EXPECT_EQ(impl->GetDuration(), 2 * kSecond);
  EXPECT_EQ(impl->GetAvailableDuration(), 2 * kSecond);
  EXPECT_EQ(impl->GetStreamIndex(), 0u) << "the stream index is kept, not answered";
  struct Read {
    const char* name;
    std::function<std::int32_t(KZ::AudioBuffer&)> read;
    std::int32_t result;
  } reads[] = {
      {"GetAudio",
       [&](KZ::AudioBuffer& b) { return silent->GetAudio(YW::BinaryData(), b, kSecond / 2, false); },
       QV::AudioSourceImpl::kResult_Success},
      {"GetCachedAudio", [&](KZ::AudioBuffer& b) { return impl->GetCachedAudio(-kSecond, b); }, 0},
      {"GetCachedAudioConcurrent", [&](KZ::AudioBuffer& b) { return impl->GetCachedAudioConcurrent(0, b); },
       0},
  };
  for (const Read& r : reads) {
    SCOPED_TRACE(r.name);
    KZ::AudioBuffer buffer(16, false);
    ASSERT_TRUE(buffer.Init(2, 5000));
    // Ones go in first because a read that reported its result without writing could otherwise
    // pass on a buffer that was already zero.
    std::fill(buffer.GetChannel(0), buffer.GetChannel(0) + 5000, 1.0f);
    std::fill(buffer.GetChannel(1), buffer.GetChannel(1) + 5000, 1.0f);
    EXPECT_EQ(r.read(buffer), r.result);
    EXPECT_TRUE(Silent(buffer, 5000));
  }
  EXPECT_EQ(stream->reads.load(), 0) << "the stream is never read";
}

TEST(NullAudioSource, HasNoWorkNoFilesAndItsWaveformDrawsFlatAtOnce) {
  auto stream = RawAudioStream::Make({std::vector<float>(48000, 0.9f)}, k48k);
  auto silent = MakeSilent(stream);
  auto* impl = static_cast<NullAudioSource*>(silent.Get());
  EXPECT_TRUE(impl->IsFinished(false));
  EXPECT_EQ(impl->ProcessStep(false, {}), 0);
  EXPECT_EQ(impl->RunToCompletion({}, {}), 0);
  EXPECT_TRUE(impl->GetFilePath().empty());
  EXPECT_TRUE(impl->GetPeakFilePath().empty());
  EXPECT_FALSE(impl->GetPeakFile()) << "no peak file is ever made";
  // 77 is a marker: the call must succeed and yet leave the output as it was, so a caller has to
  // initialise the variable itself.
  std::uint64_t size = 77;
  EXPECT_EQ(impl->GetCacheFileSize(&size), QV::AudioSourceImpl::kResult_Success);
  EXPECT_EQ(size, 77u);
  EXPECT_EQ(impl->GetStation(), kStation);

  KWB::InterfaceRef<KZ::IAudioWaveform> face = silent->GetWaveform();
  ASSERT_TRUE(face);
  void* object = nullptr;
  ASSERT_EQ(face->QueryInterface(KZ::kIID_IAudioWaveformGenerator, &object), 0);
  // QueryInterface hands out a counted reference, and Adopt takes it over without counting again.
  auto generator = KWB::InterfaceRef<KZ::IAudioWaveformGenerator>::Adopt(
      static_cast<KZ::IAudioWaveformGenerator*>(object));
  auto buffer = generator->CreateWaveformBuffer(64, 1);
  yulmediatypes::TickTime ready = 0;
  EXPECT_EQ(generator->GenerateWaveform(0, kSecond, 64, buffer, true, {}, &ready), 0)
      << "answered without computing, even when only cached points are allowed";
  EXPECT_EQ(buffer->GetValidPointCount(), 64u);
  // Its message reaches the station now, not a later test's listener.
  base::UiQueue::Get().Drain();
  // ASSERT ends the test at the first nonzero point instead of reporting up to 64 failures.
  for (std::uint32_t p : buffer->GetChannels()[0]) ASSERT_EQ(p, 0u);
}

TEST(NullAudioSource, RefusesAMissingStreamOrStation) {
  KWB::InterfaceRef<KZ::IAudioSource> silent;
  // Only the stream is missing here and only the station in the next call, so each throw has a
  // single cause.
  EXPECT_ANY_THROW(NullAudioSource::Create({}, YW::BinaryData(), k48k, &silent, u"", u"", 0, kStation));
  auto stream = RawAudioStream::Make({std::vector<float>(10, 0.0f)}, k48k);
  EXPECT_ANY_THROW(NullAudioSource::Create(KWB::InterfaceRef<KZ::IAudioSource>(stream.Get()),
                                           YW::BinaryData(), k48k, &silent, u"", u"", 0,
                                           KWB::ImmutableString()));
  EXPECT_FALSE(silent);
}

}  // namespace
