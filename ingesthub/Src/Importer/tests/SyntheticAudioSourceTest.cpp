/*
 * Reads a synthetic audio source over an in-memory stereo stream and checks the samples, the
 * stream's read count and the source's cached blocks. Every sample encodes its own frame number,
 * so a misplaced block shows up as wrong values, and the read count tells a cache hit from a new
 * read. Stream builds the data, Source wraps it at the same 48 kHz rate, and Holds and Zero judge
 * the filled buffers. The later tests purge the media manager to empty the cache, query the
 * source's interfaces and draw a waveform from the ramp.
 */
#include <gtest/gtest.h>

#include "Importer/SyntheticAudioSource.h"
#include "Source/tests/RawAudioStream.h"
#include "Tapewell/MediaManager.h"

namespace {

using QV::SyntheticAudioSource;
using QV::testing::RawAudioStream;

constexpr std::uint32_t kBlock = SyntheticAudioSource::kBlockFrames;
const yulmediatypes::FrameRate k48k{48000, 1};
constexpr yulmediatypes::TickTime kFrame = 5292000;  // one frame at 48 kHz

// A stereo stream of 3.5 blocks whose every sample says where it is.
KWB::InterfaceRef<RawAudioStream> Stream() {
  // The half block at the end makes block 3 a short one, which the cached read test asks for.
  std::vector<std::vector<float>> planes(2, std::vector<float>(3 * kBlock + kBlock / 2));
  for (std::size_t i = 0; i < planes[0].size(); ++i) {
    planes[0][i] = static_cast<float>(i);
    planes[1][i] = -static_cast<float>(i);
  }
  return RawAudioStream::Make(std::move(planes), k48k);
}

KWB::InterfaceRef<SyntheticAudioSource> Source(const KWB::InterfaceRef<RawAudioStream>& stream) {
  return SyntheticAudioSource::Create(KWB::InterfaceRef<KZ::IAudioSource>(stream.Get()), YW::BinaryData(),
                                      k48k);
}

// Both channels are compared exactly, which works because each side is the same integer turned
// into a float. The buffer must have at least two channels.
bool Holds(const KZ::AudioBuffer& buffer, std::int64_t first) {
  for (std::uint32_t i = 0; i < buffer.GetNumFrames(); ++i)
    if (buffer.GetChannel(0)[i] != static_cast<float>(first + i) ||
        buffer.GetChannel(1)[i] != -static_cast<float>(first + i))
      return false;
  return true;
}

bool Zero(const KZ::AudioBuffer& buffer) {
  for (std::uint32_t c = 0; c < buffer.GetNumChannels(); ++c)
    for (std::uint32_t i = 0; i < buffer.GetNumFrames(); ++i)
      if (buffer.GetChannel(c)[i] != 0) return false;
  return true;
}

TEST(SyntheticAudioSource, ReadsTheStreamOnceABlockAndServesTheCacheAfterwards) {
  auto stream = Stream();
  auto source = Source(stream);
  KZ::AudioBuffer buffer(16, true);
  // The range ends at frame 3 * kBlock - 16: 5 frames of block 0, all of block 1 and kBlock - 15
  // of block 2.
  ASSERT_TRUE(buffer.Init(2, 2 * kBlock - 10));
  // From frame kBlock - 5: three blocks touched, each read once.
  EXPECT_EQ(source->GetAudio({}, buffer, (kBlock - 5) * kFrame, false), 0x20070000);
  EXPECT_TRUE(Holds(buffer, kBlock - 5));
  EXPECT_EQ(stream->reads.load(), 3);
  EXPECT_EQ(source->CachedBlocks(), 3u);
  // A cached read reports a hit as 0, while GetAudio reports success as 0x20070000.
  EXPECT_EQ(source->GetCachedAudio((kBlock - 5) * kFrame, buffer), 0);
  EXPECT_TRUE(Holds(buffer, kBlock - 5));
  EXPECT_EQ(stream->reads.load(), 3) << "served from the cache";

  // Before time 0 the read starts at frame 0.
  KZ::AudioBuffer early(16, true);
  ASSERT_TRUE(early.Init(2, 100));
  EXPECT_EQ(source->GetAudio({}, early, -1000 * kFrame, false), 0x20070000);
  // Frame 0 lands at the start of the buffer; no 1000 frames of leading silence are written.
  EXPECT_TRUE(Holds(early, 0));
}

TEST(SyntheticAudioSource, CachedReadsGiveSilenceWhereABlockIsNotThereUntilItIsLoadedAgain) {
  auto stream = Stream();
  auto source = Source(stream);
  KZ::AudioBuffer buffer(16, true);
  ASSERT_TRUE(buffer.Init(2, 1000));
  // A nonzero sample is planted so that the Zero check proves the miss overwrote the buffer.
  buffer.GetChannel(0)[3] = 9.0f;
  EXPECT_EQ(source->GetCachedAudioConcurrent(3 * kBlock * kFrame, buffer),
            SyntheticAudioSource::kResult_NotLoaded);
  EXPECT_TRUE(Zero(buffer));
  EXPECT_EQ(stream->reads.load(), 0);
  source->PrefetchAudio(3 * kBlock * kFrame, 1000);
  // The block is there as soon as PrefetchAudio returns, so no wait is needed.
  EXPECT_EQ(source->GetCachedAudioConcurrent(3 * kBlock * kFrame, buffer), 0);
  EXPECT_TRUE(Holds(buffer, 3 * kBlock));

  // The media manager takes the block: cached reads miss it, a read loads it.
  YW::GetMediaManager()->PurgeUnused(nullptr);
  EXPECT_EQ(source->CachedBlocks(), 0u);
  EXPECT_EQ(source->GetCachedAudio(3 * kBlock * kFrame, buffer), SyntheticAudioSource::kResult_NotLoaded);
  EXPECT_TRUE(Zero(buffer));
  EXPECT_EQ(source->GetAudio({}, buffer, 3 * kBlock * kFrame, false), 0x20070000);
  EXPECT_TRUE(Holds(buffer, 3 * kBlock));
  // One read came from the prefetch and one from GetAudio after the purge; the cached calls added
  // none.
  EXPECT_EQ(stream->reads.load(), 2);
}

TEST(SyntheticAudioSource, AnswersItsFacesAndDrawsItsWaveformFromItsSamples) {
  auto stream = Stream();
  auto source = Source(stream);
  for (const com::GUID* iid : {&YW::kIID_ISource, &KZ::kIID_IAudioSource, &KZ::kIID_IAsyncAudioSource,
                               &KZ::kIID_IPeakAudioSource, &KWB::kIID_IWeakReferenceCapable}) {
    void* face = nullptr;
    ASSERT_EQ(source->QueryInterface(*iid, &face), 0);
    // QueryInterface added a reference, which is given back here.
    static_cast<KWB::KWBUnknown*>(face)->Release();
  }
  void* face = nullptr;
  EXPECT_EQ(source->QueryInterface(KZ::kIID_IAudioSourceFile, &face), KWB::kResult_NoInterface);
  EXPECT_FALSE(source->GetPeaks({}, 0, 187.5f, 10)) << "the stream has no peaks of its own";

  KWB::InterfaceRef<KZ::IAudioWaveform> waveform = source->GetWaveform();
  ASSERT_TRUE(waveform);
  ASSERT_EQ(waveform->QueryInterface(KZ::kIID_IAudioWaveformGenerator, &face), 0);
  auto generator =
      KWB::InterfaceRef<KZ::IAudioWaveformGenerator>::Adopt(static_cast<KZ::IAudioWaveformGenerator*>(face));
  // 100 points over the first 100 frames: point k is frame k, channel 2 the
  // negative ramp, both clamped to full scale past frame 1.
  auto buffer = generator->CreateWaveformBuffer(100, 0);
  yulmediatypes::TickTime ready = 0;
  EXPECT_EQ(generator->GenerateWaveform(0, 100 * kFrame, 100, buffer, false, {}, &ready), 0);
  // The expected word is 0x00007FFF: 0 in the high half and 32767, full scale, in the low half.
  EXPECT_EQ(buffer->GetChannels()[0][0], 0x00000000u | (std::uint32_t{0x7FFF} & 0xFFFF));
  // At frame 50 the second channel is -50, clamped to -1. 0x8001 is -32767 as a signed 16-bit
  // value, and it fills both halves.
  EXPECT_EQ(buffer->GetChannels()[1][50], 0x80010000u | 0x8001u);
}

}  // namespace
