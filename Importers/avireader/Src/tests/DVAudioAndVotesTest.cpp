// DV frames whose packs the tests write: the subcode timecode vote, the AAUX
// limits of the sound decoder, error words, 12-bit four-channel frames and
// frames too short for their system.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "DVAudioDecoder.h"
#include "MediaFile.h"

namespace {

using avireader::DVAudioDecoder;
using avireader::MediaFile;

// Everything but the system mark in byte 3 stays zero, so a test sees just the packs it writes. A
// `size` other than 0 can make a frame shorter than its system needs, such as 143999.
std::vector<std::uint8_t> BlankFrame(bool fifty, std::size_t size = 0) {
  std::vector<std::uint8_t> frame(size != 0 ? size : fifty ? 144000 : 120000, 0);
  frame[3] = fifty ? 0x80 : 0x00;
  return frame;
}

// Writes `count` timecode packs into the subcode slots in order, the first
// `agreeing` of them 01:02:03:04, the rest each a different time.
void PutTimecodePacks(std::vector<std::uint8_t>& frame, int count, int agreeing, int h = 1, int m = 2,
                      int s = 3, int f = 4) {
  const auto bcd = [](int v) { return static_cast<std::uint8_t>((v / 10) << 4 | (v % 10)); };
  for (int slot = 0; slot < count; ++slot) {
    // Each sequence of 12000 bytes takes twelve slots, six in block 1 and six in block 2. Slot 17
    // gives seq 1, block 1 and k 5, so its pack starts at 12000 + 80 + 6 + 40 = 12126.
    const int seq = slot / 12, block = 1 + (slot / 6) % 2, k = slot % 6;
    std::uint8_t* pack = &frame[static_cast<std::size_t>(seq) * 12000 + 80 * static_cast<std::size_t>(block) +
                                6 + 8 * static_cast<std::size_t>(k)];
    const bool agree = slot < agreeing;
    pack[0] = 0x13;
    // Frames come first and hours last, two decimal digits to a byte. The seconds differ for slots
    // 0 to 59, so no two stray packs back each other: slot 40 reads 20:10:40:15.
    pack[1] = bcd(agree ? f : slot % 25);
    pack[2] = bcd(agree ? s : slot % 60);
    pack[3] = bcd(agree ? m : 10 + slot % 40);
    pack[4] = bcd(agree ? h : 20);
  }
}

TEST(DVVotesTest, TheSubcodeTimecodeNeedsAClearMajority) {
  // Two limits are pinned: exactly half of the packs is too few, and ten unanimous packs are
  // refused where eleven pass.
  struct Case {
    const char* name;
    int packs, agreeing;
    bool found;
  } cases[] = {{"40 of 60", 60, 40, true},
               {"30 of 60", 60, 30, false},
               {"10 of 10", 10, 10, false},
               {"11 of 11", 11, 11, true}};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> frame = BlankFrame(true);
    PutTimecodePacks(frame, c.packs, c.agreeing);
    bool drop = true;
    int h = 0, m = 0, s = 0, f = 0;
    const int result =
        MediaFile::VoteSubcodeTimecode(frame.data(), frame.size(), false, &drop, &h, &m, &s, &f);
    EXPECT_EQ(result == 0, c.found) << c.name;
    if (c.found) {
      EXPECT_EQ(h * 1000000 + m * 10000 + s * 100 + f, 1020304) << c.name;
      EXPECT_FALSE(drop) << c.name;
    }
  }
  // Midnight is no timecode; a 625-line frame in 120,000 bytes is refused.
  std::vector<std::uint8_t> midnight = BlankFrame(true);
  // All sixty packs agree, so the refusal comes from the time itself and not from a lost vote.
  PutTimecodePacks(midnight, 60, 60, 0, 0, 0, 0);
  bool drop = false;
  int h, m, s, f;
  EXPECT_EQ(MediaFile::VoteSubcodeTimecode(midnight.data(), midnight.size(), false, &drop, &h, &m, &s, &f),
            -1);
  std::vector<std::uint8_t> cut = BlankFrame(true);
  PutTimecodePacks(cut, 60, 60);
  // The last pack starts at 48206, well inside the 120000 bytes passed, so no vote is missing: the
  // size does not fit the system mark.
  EXPECT_EQ(MediaFile::VoteSubcodeTimecode(cut.data(), 120000, false, &drop, &h, &m, &s, &f), -1);
}

// AAUX source packs of both channel pairs.
void PutSourcePacks(std::vector<std::uint8_t>& frame, std::uint32_t body) {
  // 76323 lies in the second half of either frame size, past 60000 of 120000 and 72000 of 144000,
  // so the same two places serve both systems.
  for (std::size_t at : {std::size_t{4323}, std::size_t{76323}}) {
    frame[at] = 0x50;
    for (int i = 0; i < 4; ++i)
      frame[at + 1 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(body >> (8 * i));
  }
}

// Pack(true, 1, 22) is 22 | 0x200000 | 1 << 27 | 0x80 = 0x08200096, which PutSourcePacks stores
// lowest byte first as 96 00 20 08. Frequency 0 is 48 kHz, 1 is 44.1 kHz and 2 is 32 kHz.
std::uint32_t Pack(bool fifty, int frequency, int afSize, bool fourChannel = false) {
  return static_cast<std::uint32_t>(afSize) | (fifty ? 0x200000u : 0u) |
         (fourChannel ? 0x2000u | 1u << 24 : 0u) | static_cast<std::uint32_t>(frequency) << 27 |
         (frequency == 1 ? 0x80u : 0u);
}

TEST(DVAudioDecoderTest, TheSourcePackDecidesTheSamplesOfAFrame) {
  // The accepted counts are a base for system and rate plus AF_SIZE: 1580 + 20 = 1600, 1742 + 22 =
  // 1764, 1264 + 16 = 1280 and 1896 + 24 = 1920. A refused frame leaves `samples` at 0.
  struct Case {
    const char* name;
    bool ntsc;
    std::uint32_t pack;
    std::size_t size;
    int result, samples, rate;
  } cases[] = {
      {"525/60 48 kHz", true, Pack(false, 0, 20), 120000, 0, 1600, 48000},
      {"525/60 48 kHz AF_SIZE 41", true, Pack(false, 0, 41), 120000, -1, 0, 0},
      {"625/50 44.1 kHz", false, Pack(true, 1, 22), 144000, 0, 1764, 44100},
      {"625/50 44.1 kHz without bit 7", false, Pack(true, 1, 22) & ~0x80u, 144000, -1, 0, 0},
      {"625/50 32 kHz four channels", false, Pack(true, 2, 16, true), 144000, 0, 1280, 32000},
      {"four channels at 48 kHz", false, Pack(true, 0, 16, true), 144000, -1, 0, 0},
      {"625/50 packs read as 525/60", true, Pack(true, 0, 24), 144000, 0, 1920, 48000},
      {"frame shorter than its system", false, Pack(true, 0, 24), 143999, -1, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> frame = BlankFrame(!c.ntsc, c.size);
    PutSourcePacks(frame, c.pack);
    std::vector<std::int16_t> out(2 * DVAudioDecoder::kMostSamples, 77);
    DVAudioDecoder decoder;
    int rate = 0, samples = 0;
    // The first frame of a decoder must agree with the caller's system.
    if (std::string(c.name) == "625/50 packs read as 525/60") {
      // A matching frame takes the decoder past that check, so the row meets the mismatch on a
      // second frame, which reports 1920 samples but writes none.
      std::vector<std::uint8_t> first = BlankFrame(false, 120000);
      PutSourcePacks(first, Pack(false, 0, 20));
      ASSERT_EQ(decoder.Decode(true, first.data(), first.size(), out.data(), &rate, &samples), 0);
      // The first frame wrote its silence over the 77s, which the last check needs back.
      std::fill(out.begin(), out.end(), 77);
    }
    EXPECT_EQ(decoder.Decode(c.ntsc, frame.data(), frame.size(), out.data(), &rate, &samples), c.result)
        << c.name;
    EXPECT_EQ(samples, c.samples) << c.name;
    if (c.result == 0) {
      EXPECT_EQ(rate, c.rate) << c.name;
    }
    if (std::string(c.name) == "625/50 packs read as 525/60") {
      EXPECT_EQ(out[0], 77) << "no samples written";
    }
  }
}

TEST(DVAudioDecoderTest, ShuffledSamplesAndErrorWordsDecodeInOrder) {
  // The first positions of the 525/60 16-bit shuffle.
  EXPECT_EQ(DVAudioDecoder::SampleOffset(false, false, 0), 488u);
  // Samples 0 to 2 lie 27840 bytes apart, in sequences 0, 2 and 4; sample 3 starts over in
  // sequence 1 at 12000 + 488.
  EXPECT_EQ(DVAudioDecoder::SampleOffset(false, false, 1), 28328u);
  EXPECT_EQ(DVAudioDecoder::SampleOffset(false, false, 2), 56168u);
  EXPECT_EQ(DVAudioDecoder::SampleOffset(false, false, 3), 12488u);
  std::vector<std::uint8_t> frame = BlankFrame(false);
  PutSourcePacks(frame, Pack(false, 0, 20));
  const auto put = [&frame](int i, int channel, std::uint16_t word) {
    const std::size_t at =
        DVAudioDecoder::SampleOffset(false, false, i) + static_cast<std::size_t>(channel) * 60000;
    frame[at] = static_cast<std::uint8_t>(word >> 8);
    frame[at + 1] = static_cast<std::uint8_t>(word);
  };
  // The two ramps differ in slope and sign, so a sample out of order or in the wrong channel
  // shows. Neither reaches the error words.
  for (int i = 0; i < 1600; ++i) {
    put(i, 0, static_cast<std::uint16_t>(i * 3));
    put(i, 1, static_cast<std::uint16_t>(-i));
  }
  put(0, 0, 0x8000);  // an error first: silence
  put(5, 1, 0x8001);  // later: the sample before
  DVAudioDecoder decoder;
  std::vector<std::int16_t> out(2 * DVAudioDecoder::kMostSamples);
  int rate = 0, samples = 0;
  ASSERT_EQ(decoder.Decode(true, frame.data(), frame.size(), out.data(), &rate, &samples), 0);
  ASSERT_EQ(samples, 1600);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[11], -4);
  for (int i = 1; i < 1600; ++i) {
    ASSERT_EQ(out[2 * static_cast<std::size_t>(i)], static_cast<std::int16_t>(i * 3)) << i;
    // Sample 5 of the second channel repeats -4, checked above, in place of -5.
    if (i != 5) {
      ASSERT_EQ(out[2 * static_cast<std::size_t>(i) + 1], static_cast<std::int16_t>(-i)) << i;
    }
  }
}

TEST(DVAudioDecoderTest, TwelveBitCodesExpandByTheirSegments) {
  // From 0x200 up, the step doubles with each 256 codes: 0x2FF is (767 - 256) * 2 = 1022 and 0x7FF
  // is (2047 - 1536) * 64 = 32704. Negative codes mirror this through the complement: 0xDFF is
  // ~0x200, and ~512 is -513.
  struct Case {
    int code, value;
  } cases[] = {{0, 0},      {0x1FF, 0x1FF}, {0x200, 512},  {0x2FF, 1022},  {0x7FF, 32704},
               {0xFFF, -1}, {0xEFF, -257},  {0xDFF, -513}, {0x801, -32641}};
  for (const Case& c : cases) EXPECT_EQ(DVAudioDecoder::ExpandTwelveBit(c.code), c.value) << c.code;
  // A four-channel frame: channels 1 and 2 from each sample's three bytes.
  std::vector<std::uint8_t> frame = BlankFrame(true);
  PutSourcePacks(frame, Pack(true, 2, 0, true));
  const std::size_t at = DVAudioDecoder::SampleOffset(true, true, 0);
  // Two 12-bit codes share three bytes: the third gives its high nibble to channel 1 and its low
  // nibble to channel 2.
  frame[at] = 0x20;      // channel 1: 0x200
  frame[at + 1] = 0x7E;  // channel 2: 0x7E0
  frame[at + 2] = 0x00;
  DVAudioDecoder decoder;
  std::vector<std::int16_t> out(2 * DVAudioDecoder::kMostSamples);
  int rate = 0, samples = 0;
  ASSERT_EQ(decoder.Decode(false, frame.data(), frame.size(), out.data(), &rate, &samples), 0);
  EXPECT_EQ(samples, 1264);
  EXPECT_EQ(out[0], 512);
  EXPECT_EQ(out[1], 30720);
  // Codes 2041 to 2055 stand for errors: the channel's last good code.
  frame[at + 1] = 0x7F;
  // With the low nibble set, channel 2 reads 0x7FF = 2047, inside the error range.
  frame[at + 2] = 0x0F;
  ASSERT_EQ(decoder.Decode(false, frame.data(), frame.size(), out.data(), &rate, &samples), 0);
  EXPECT_EQ(out[1], 0);  // the last good code of the frame before was sample 1279's: 0
}

}  // namespace
