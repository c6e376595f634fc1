/*
 * Checks that a new waveform buffer has no channels until its caller sizes them, and that a second
 * interface pointer sees the same data.
 */
#include <gtest/gtest.h>

#include "Soundmill/AudioSource.h"

namespace {

TEST(AudioWaveformQueue, BuffersStartEmptyAndTakeWhatTheirMakerSizes) {
  KWB::InterfaceRef<KZ::IAudioWaveformBuffer> peaks = KZ::AudioWaveformQueue::CreateAudioWaveformBuffer();
  ASSERT_TRUE(peaks);
  EXPECT_TRUE(peaks->GetChannels().empty());
  peaks->GetChannels().assign(2, std::vector<std::uint32_t>(100, 0));
  peaks->GetChannels()[1][99] = 0x7FFF8001;  // high half +32767, low half -32767
  void* face = nullptr;
  ASSERT_EQ(peaks->QueryInterface(KZ::kIID_IAudioWaveformBuffer, &face), 0);
  auto again =
      KWB::InterfaceRef<KZ::IAudioWaveformBuffer>::Adopt(static_cast<KZ::IAudioWaveformBuffer*>(face));
  EXPECT_EQ(again->GetChannels()[1][99], 0x7FFF8001u);
  // face still holds the earlier pointer here, so the null check shows that a failed query clears
  // it.
  EXPECT_NE(peaks->QueryInterface(KZ::kIID_IAudioSource, &face), 0);
  EXPECT_EQ(face, nullptr);
}

}  // namespace
