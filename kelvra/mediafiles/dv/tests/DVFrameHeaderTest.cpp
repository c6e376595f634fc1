/*
 * Checks what is read from a DV frame besides its picture: the format description, the count of
 * pictures, time and date, and audio. Streams made by ffmpeg show that real frames are understood,
 * while FrameBuilder makes bare frames with chosen packs for cases that need exact bytes.
 * ParseFrameHeader comes first where a DVFrameInfo is needed, and CountFrame then refines that
 * description for variable-rate material. ReadTimeInfo and ExtractAudio work from the frame bytes
 * alone.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "mediafiles/dv/DVAudio.h"
#include "mediafiles/dv/DVFrameDecoder.h"
#include "mediafiles/dv/DVFrameHeader.h"
#include "mediafiles/testkit/DvTestSupport.h"
#include "yulmediatypes/FrameRate.h"

namespace {

using qd::dv::DVFrameInfo;

struct HeaderCase {
  dvtest::FixtureSpec spec;
  // The fields stand in the order the initializers below use. frameBytes is the size of a full
  // frame and may be larger than spec.frameBytes, which for 720 lines counts one picture.
  int is525, format, width, height, chroma, standard, channels, pictures, frameBytes;
};

class HeaderOfFfmpegFrames : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderOfFfmpegFrames, DescribesTheFrame) {
  const HeaderCase& c = GetParam();
  const std::string dv = dvtest::MakeDv(c.spec);
  ASSERT_FALSE(dv.empty());
  const auto file = dvtest::ReadBytes(dv);
  ASSERT_GE(file.size(), c.spec.frameBytes);
  DVFrameInfo info;
  // For the 720-line case only 240000 bytes are handed over, yet the description must speak of the
  // full 480000. The probe below gets the whole file instead.
  ASSERT_GE(qd::dv::ParseFrameHeader(file.data(), c.spec.frameBytes, info), 0);
  EXPECT_EQ(info.is525, c.is525);
  EXPECT_EQ(info.format, c.format);
  EXPECT_EQ(info.width, c.width);
  EXPECT_EQ(info.height, c.height);
  EXPECT_EQ(info.chroma, c.chroma);
  EXPECT_EQ(info.standard, c.standard);
  EXPECT_EQ(info.channels, c.channels);
  EXPECT_EQ(info.picturesPerFrame, c.pictures);
  EXPECT_EQ(info.frameBytes, c.frameBytes);
  EXPECT_EQ(qd::dv::ProbeFrameSize(file.data(), file.size()), static_cast<std::size_t>(c.frameBytes));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, HeaderOfFfmpegFrames,
    ::testing::Values(
        HeaderCase{
            {"h_pal420", "720x576", "25", "yuv420p", false, 144000}, 0, 1, 720, 576, 0, 2, 1, 1, 144000},
        HeaderCase{{"h_ntsc411", "720x480", "30000/1001", "yuv411p", false, 120000},
                   1,
                   0,
                   720,
                   480,
                   1,
                   0,
                   1,
                   1,
                   120000},
        HeaderCase{
            {"h_pal411", "720x576", "25", "yuv411p", false, 144000}, 0, 0, 720, 576, 1, 0, 1, 1, 144000},
        HeaderCase{
            {"h_pal422", "720x576", "25", "yuv422p", false, 288000}, 0, 4, 720, 576, 2, 0, 2, 1, 288000},
        HeaderCase{{"h_1080x60", "1280x1080", "30000/1001", "yuv422p", false, 480000},
                   1,
                   20,
                   1280,
                   1080,
                   2,
                   1,
                   4,
                   1,
                   480000},
        HeaderCase{{"h_1080x50", "1440x1080", "25", "yuv422p", false, 576000},
                   0,
                   20,
                   1440,
                   1080,
                   2,
                   1,
                   4,
                   1,
                   576000},
        HeaderCase{{"h_720x60", "960x720", "60000/1001", "yuv422p", false, 240000},
                   1,
                   24,
                   960,
                   720,
                   2,
                   1,
                   4,
                   2,
                   480000}),
    [](const auto& info) { return std::string(info.param.spec.name); });

// A synthetic frame: header block, VAUX blocks with the given packs, AAUX packs.
struct FrameBuilder {
  // Starts out as 0xFF throughout, which reads as "no pack", so a test sees only the packs it
  // adds.
  std::vector<std::uint8_t> bytes;
  // Packs added so far; it gives the place of the next one.
  int vauxPacks = 0;
  // size must be a multiple of 12000, since a header is written for each sequence that starts
  // within it.
  explicit FrameBuilder(bool is625, int apt = 0, std::size_t size = 144000) : bytes(size, 0xFF) {
    for (std::size_t s = 0; s * 12000 < size; ++s) {
      std::uint8_t* h = bytes.data() + s * 12000;
      h[0] = 0x1F;
      // The sequence number goes in the upper four bits. The cast wraps it after 16 sequences, so
      // sequence 16 starts again at 7, as sequence 0 does.
      h[1] = static_cast<std::uint8_t>(16 * s + 7);
      h[2] = 0;
      // The top bit alone tells 625 lines from 525.
      h[3] = is625 ? 0xBF : 0x3F;
      h[4] = static_cast<std::uint8_t>(0xF8 | apt);
      // Block types within a sequence of 80-byte blocks: 0 is the header, 1 and 2 are subcode, 3
      // to 5 are VAUX.
      for (int b = 3; b <= 5; ++b) bytes[s * 12000 + 80 * b] = 0x56;
      for (int b = 1; b <= 2; ++b) bytes[s * 12000 + 80 * b] = 0x3F;
    }
  }
  void Vaux(std::uint8_t id, std::uint8_t d0, std::uint8_t d1, std::uint8_t d2, std::uint8_t d3) {
    // Each VAUX block has 3 bytes of ID and then 15 packs of 5 bytes. Pack 0 lands at 243, pack 14
    // at 313 and pack 15 at 323, in the next block. Only sequence 0 is filled, and its three
    // blocks have room for 45 packs.
    std::uint8_t* p = bytes.data() + 240 + 80 * (vauxPacks / 15) + 3 + 5 * (vauxPacks % 15);
    p[0] = id, p[1] = d0, p[2] = d1, p[3] = d2, p[4] = d3;
    ++vauxPacks;
  }
  void Aaux(std::uint8_t d0, std::uint8_t d1, std::uint8_t d2, std::uint8_t d3,
            std::uint8_t control2 = 0x20) {
    // 4323 is block 54 plus 3 bytes of ID, the fourth audio block of sequence 0. The control pack
    // goes to 5603, in block 70, the fifth.
    std::uint8_t* a = bytes.data() + 4323;
    a[0] = 0x50, a[1] = d0, a[2] = d1, a[3] = d2, a[4] = d3;
    std::uint8_t* c = bytes.data() + 5603;
    c[0] = 0x51, c[1] = 0xFF, c[2] = 0xFF, c[3] = control2, c[4] = 0xFF;
  }
};

TEST(DvFrameHeaderTest, ConsumerFramesIgnoreTheirSourcePackAndTrack525Changes) {
  FrameBuilder pal(true);
  pal.Vaux(0x60, 0xFF, 0xFF, 0x00, 0xFF);  // claims DVCPRO 25
  DVFrameInfo info;                        // zeroed: is525 starts 0
  EXPECT_EQ(qd::dv::ParseFrameHeader(pal.bytes.data(), pal.bytes.size(), info), 0);
  EXPECT_EQ(info.format, 1);
  EXPECT_EQ(info.standard, 2);
  EXPECT_EQ(info.chroma, 0);

  FrameBuilder ntsc(false, 0, 120000);
  // The result is 1 when the line system differs from the one already in info, and 0 when it is
  // the same. So info has to be carried from call to call: 625, 525, 525, 625 gives 0, 1, 0, 1.
  EXPECT_EQ(qd::dv::ParseFrameHeader(ntsc.bytes.data(), ntsc.bytes.size(), info), 1);
  EXPECT_EQ(qd::dv::ParseFrameHeader(ntsc.bytes.data(), ntsc.bytes.size(), info), 0);
  EXPECT_EQ(qd::dv::ParseFrameHeader(pal.bytes.data(), pal.bytes.size(), info), 1);
  EXPECT_EQ(info.frameTicksPerFrame, yulmediatypes::kFrameRate_VideoPAL.GetTicksPerFrame());

  // Not DV: nothing changes.
  DVFrameInfo before = info;
  std::vector<std::uint8_t> junk(144000, 0x20);
  EXPECT_EQ(qd::dv::ParseFrameHeader(junk.data(), junk.size(), info), -1);
  // A refused frame must leave the description as it was, so a caller can go on with the last good
  // one.
  EXPECT_EQ(std::memcmp(&before, &info, sizeof info), 0);
  EXPECT_EQ(qd::dv::ParseFrameHeader(pal.bytes.data(), 100, info), -1);  // too short to say
}

TEST(DvFrameHeaderTest, SixteenByNineAndHdRates) {
  FrameBuilder hd(false, 1, 480000);
  // 0x18 is 24, the format number of 720 lines; it counts here because the frame was built with
  // apt 1, unlike the consumer frame above.
  hd.Vaux(0x60, 0xFF, 0xFF, 0x18, 0xFF);  // 720p
  hd.Vaux(0x61, 0xFF, 0x02, 0xFF, 0xFF);  // 16:9
  DVFrameInfo info;
  ASSERT_GE(qd::dv::ParseFrameHeader(hd.bytes.data(), hd.bytes.size(), info), 0);
  EXPECT_EQ(info.wide, 1);
  EXPECT_EQ(info.picturesPerFrame, 2);
  EXPECT_NEAR(info.rate, 59.94, 0.01);
  EXPECT_EQ(info.rateNum, 60000);
  // The ticks are those of one picture. A 720-line frame lasts as long as an NTSC frame but holds
  // two, hence the half.
  EXPECT_EQ(info.frameTicksPerFrame, yulmediatypes::kFrameRate_VideoNTSC.GetTicksPerFrame() / 2);
}

TEST(DvFrameHeaderTest, VariableRate720pCountsPictures) {
  struct Case {
    std::uint8_t code;  // BCD rate code
    int num, den;
  } cases[] = {{0x24, 24000, 1001}, {0x10, 60000, 3003}};
  for (const auto& c : cases) {
    FrameBuilder hd(false, 1, 480000);
    hd.Vaux(0x60, 0xFF, 0xFF, 0x18, 0xFF);
    hd.Vaux(0x64, 0x80 | 0x01, c.code, 0xFF, 0xFF);  // variable rate, first half holds a picture
    DVFrameInfo info;
    ASSERT_GE(qd::dv::ParseFrameHeader(hd.bytes.data(), hd.bytes.size(), info), 0);
    const std::uint8_t* frame = hd.bytes.data();
    // CountFrame changes the description it is given, so the failing call works on a copy and the
    // real one starts from the untouched info.
    DVFrameInfo described = info;
    // 300000 bytes cover the first 240000 and only part of the second half. The result is 0 and
    // the frame pointer stays where it was.
    EXPECT_EQ(qd::dv::CountFrame(described, &frame, 300000), 0);  // the second half is not all there
    EXPECT_EQ(frame, hd.bytes.data());
    EXPECT_EQ(qd::dv::CountFrame(info, &frame, hd.bytes.size()), 1);
    // Cross-multiplied, so an equal fraction in other terms passes as well: 20000/1001 is the same
    // rate as 60000/3003.
    EXPECT_EQ(info.rateNum * c.den, c.num * info.rateDen) << int(c.code);
    EXPECT_NEAR(info.rate, static_cast<double>(c.num) / c.den, 1e-3);
    EXPECT_EQ(info.frameBytes, 240000);
    EXPECT_EQ(frame, hd.bytes.data() + 240000);  // byte 1 is 7: the picture is the second half
  }
}

TEST(DvFrameHeaderTest, AudioSampleCountsAndSpeed) {
  struct Case {
    bool is625;
    int samples;
  } cases[] = {{false, 1600}, {true, 1916}};
  for (const auto& c : cases) {
    FrameBuilder f(c.is625, 0, c.is625 ? 144000 : 120000);
    f.Aaux(20, 0x00, c.is625 ? 0x20 : 0x00, 0x00);  // AF size 20, 48 kHz, 16 bit
    DVFrameInfo info;
    ASSERT_GE(qd::dv::ParseFrameHeader(f.bytes.data(), f.bytes.size(), info), 0);
    // The AF size is added to the smallest count for the system: 1580 + 20 = 1600 for 525 lines,
    // 1896 + 20 = 1916 for 625. The values are already there after ParseFrameHeader, before
    // ParseAudioInfo is called.
    EXPECT_EQ(info.audioSamples, c.samples);
    EXPECT_EQ(info.audioRate, 48000);
    EXPECT_EQ(info.audioBits, 16);
    EXPECT_EQ(info.audioChannels, 2);
    EXPECT_EQ(qd::dv::ParseAudioInfo(f.bytes.data(), f.bytes.size(), info), 1);
  }
  // With no source pack in the frame, the rate must be 0 and the raw pack must read as all ones.
  FrameBuilder none(true);
  DVFrameInfo info;
  EXPECT_EQ(qd::dv::ParseAudioInfo(none.bytes.data(), none.bytes.size(), info), -1);
  EXPECT_EQ(info.audioRate, 0);
  EXPECT_EQ(info.aauxSource, 0xFFFFFFFFu);
}

TEST(DvTimeInfoTest, TimecodeNeedsSubcodeAndDatesReadFrom2000) {
  FrameBuilder f(true);
  f.Vaux(0x13, 0x15, 0x30, 0x20, 0x10);  // a VAUX time code alone does not count
  // Packs 0x62 and 0x63 hold BCD digits with the smallest unit first: day, month, year, then
  // second, minute, hour. Year 09 becomes 2009.
  f.Vaux(0x62, 0xFF, 0x06, 0x05, 0x09);
  f.Vaux(0x63, 0xFF, 0x09, 0x08, 0x07);
  qd::dv::DVTimeInfo time;
  // -1 speaks only of the missing time code; the recording date and time are filled in all the
  // same.
  EXPECT_EQ(qd::dv::ReadTimeInfo(f.bytes.data(), f.bytes.size(), time), -1);
  EXPECT_EQ(time.year, 2009);
  EXPECT_EQ(time.month, 5);
  EXPECT_EQ(time.day, 6);
  EXPECT_EQ(time.hour, 7);
  EXPECT_EQ(time.minute, 8);
  EXPECT_EQ(time.second, 9);

  // A subcode sync block with a time code pack in sequence 3.
  std::uint8_t* sb = f.bytes.data() + 3 * 12000 + 80 + 3 + 8 * 2;
  // Three ID bytes, then a time code pack with frames, seconds, minutes and hours in BCD. The
  // upper flag bits must be masked off: 0xB0 is 30 seconds, 0xA0 is 20 minutes and 0xD0 is 10
  // hours. Bit 6 of the frames byte stays, so 0xD5 gives 0x55 and the result is 0x10203055.
  const std::uint8_t sync[8] = {0x00, 0x03, 0xFF, 0x13, 0xD5, 0xB0, 0xA0, 0xD0};
  std::memcpy(sb, sync, 8);
  EXPECT_EQ(qd::dv::ReadTimeInfo(f.bytes.data(), f.bytes.size(), time), 0x10203055);
  // ... but not when the caller's buffer ends before it.
  EXPECT_EQ(qd::dv::ReadTimeInfo(f.bytes.data(), 3 * 12000 + 100, time), -1);
}

TEST(DvTimeInfoTest, FfmpegTimecodeAndDate) {
  const dvtest::FixtureSpec spec{"t_pal", "720x576", "25", "yuv420p", true, 144000};
  const std::string dv = dvtest::MakeDv(spec);
  ASSERT_FALSE(dv.empty());
  const auto file = dvtest::ReadBytes(dv);
  qd::dv::DVTimeInfo time;
  EXPECT_EQ(qd::dv::ReadTimeInfo(file.data(), 144000, time), 0x10203015);
  EXPECT_EQ(time.year, 2009);
  EXPECT_EQ(time.month, 5);
  EXPECT_EQ(time.day, 6);
  EXPECT_GE(time.hour, 0);
}

// Compares the first stereo pair of a whole stream with ffmpeg's output, byte for byte.
class AudioMatchesFfmpeg : public ::testing::TestWithParam<dvtest::FixtureSpec> {};

TEST_P(AudioMatchesFfmpeg, BitExact) {
  const dvtest::FixtureSpec& spec = GetParam();
  const std::string dv = dvtest::MakeDv(spec);
  ASSERT_FALSE(dv.empty());
  const auto file = dvtest::ReadBytes(dv);
  const auto reference = dvtest::FfmpegAudio(dv);
  ASSERT_FALSE(reference.empty());
  std::vector<std::uint8_t> ours;
  // Room for the largest frame: 1944 samples in two channels, 7776 bytes.
  std::vector<std::int16_t> buffer(1944 * 2);
  for (std::size_t f = 0; f + spec.frameBytes <= file.size(); f += spec.frameBytes) {
    const std::size_t n =
        qd::dv::ExtractAudio(file.data() + f, spec.frameBytes, buffer.data(), buffer.size() * 2, 0);
    ASSERT_GT(n, 0u);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer.data());
    // Only the n bytes of this frame are appended, as the sample count may change from frame to
    // frame. They are taken before the next call, which gets the same buffer.
    ours.insert(ours.end(), bytes, bytes + n);
    // A 25 Mbit/s frame has no second 16-bit pair.
    EXPECT_EQ(qd::dv::ExtractAudio(file.data() + f, spec.frameBytes, buffer.data(), buffer.size() * 2, 1),
              0u);
  }
  // The sizes come first: a wrong count in one frame would shift all that follows, and shows more
  // clearly here.
  ASSERT_EQ(ours.size(), reference.size());
  EXPECT_TRUE(ours == reference);
}

INSTANTIATE_TEST_SUITE_P(
    Systems, AudioMatchesFfmpeg,
    ::testing::Values(dvtest::FixtureSpec{"a_pal", "720x576", "25", "yuv420p", true, 144000},
                      dvtest::FixtureSpec{"a_ntsc", "720x480", "30000/1001", "yuv411p", true, 120000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DvAudioTest, TwelveBitCodesExpand) {
  struct Case {
    // Codes up to 0x1FF stand for themselves, then the steps grow: 0x2FF gives (0x2FF - 0x100) * 2
    // = 0x3FE, and 0x7FF gives (0x7FF - 0x600) * 64 = 32704. Negative codes mirror this, except
    // 0x800, which becomes -32768, the 16-bit mark for an error sample.
    int code, value;
  } cases[] = {{0x000, 0},      {0x1FF, 0x1FF}, {0x200, 0x200}, {0x2FF, 0x3FE}, {0x7FF, 32704},
               {0x800, -32768}, {0xFFF, -1},    {0xE00, -512},  {0xD00, -1023}, {0x801, -32641}};
  for (const auto& c : cases) EXPECT_EQ(qd::dv::ExpandTwelveBitSample(c.code), c.value) << std::hex << c.code;
}

TEST(DvAudioTest, ErrorSamplesAreConcealedWithinTheFrame) {
  FrameBuilder f(true);
  // 1896 + 2 = 1898 samples. The packs lie in the 5 bytes before the sample data, so the fill
  // below doesn't overwrite them.
  f.Aaux(2, 0x00, 0x20, 0x00);  // 48 kHz 16 bit, 1898 samples
  // Fill every audio sample with 100 (left) / -100 (right) big-endian.
  for (int s = 0; s < 12; ++s)
    for (int b = 0; b < 9; ++b) {
      // Audio is in block 6 and each sixteenth after it. Past 3 bytes of ID and a 5-byte pack come
      // 72 bytes, or 36 samples.
      std::uint8_t* d = f.bytes.data() + s * 12000 + (6 + 16 * b) * 80 + 8;
      // The left channel is in the first six sequences and the right in the last six. Each has 6 *
      // 9 * 36 = 1944 places, of which 1898 are used here.
      const std::int16_t v = s < 6 ? 100 : -100;
      for (int j = 0; j < 36; ++j)
        d[2 * j] = static_cast<std::uint8_t>(v >> 8), d[2 * j + 1] = static_cast<std::uint8_t>(v);
    }
  // Sample 0 of channel 0 (sequence 0, block 0, j 0) and sample 18 (sequence 0, block 1, j 0) are errors.
  std::uint8_t* first = f.bytes.data() + 6 * 80 + 8;
  // 0x8000 marks a sample that could not be recovered. The places are scattered over the blocks,
  // so sample 18 is found in block 22, not further on in block 6.
  first[0] = 0x80, first[1] = 0x00;
  std::uint8_t* mid = f.bytes.data() + 22 * 80 + 8;
  mid[0] = 0x80, mid[1] = 0x00;
  // The 7 is a marker that shows which places ExtractAudio has left alone.
  std::vector<std::int16_t> out(1944 * 2, 7);
  const std::size_t n = qd::dv::ExtractAudio(f.bytes.data(), f.bytes.size(), out.data(), out.size() * 2, 0);
  // A stereo sample takes 4 bytes, so the result is 7592 of the 7776 bytes on offer. Left samples
  // are at even indices, right ones at odd.
  ASSERT_EQ(n, 1898u * 4);
  EXPECT_EQ(out[0], 0);         // no left neighbour: silence
  EXPECT_EQ(out[2 * 18], 100);  // between two good samples: their average
  EXPECT_EQ(out[1], -100);
  EXPECT_EQ(out[2 * 1897 + 1], -100);
  EXPECT_EQ(out[2 * 1898], 7);  // nothing past the frame's count

  // A small output buffer is never overrun.
  std::vector<std::int16_t> small(10, 0);
  // 20 bytes hold five stereo samples, and the result counts what was stored rather than what the
  // frame has.
  EXPECT_EQ(qd::dv::ExtractAudio(f.bytes.data(), f.bytes.size(), small.data(), small.size() * 2, 0), 20u);
  // A buffer holding less than the audio blocks yields nothing.
  EXPECT_EQ(qd::dv::ExtractAudio(f.bytes.data(), 12000 * 11, out.data(), out.size() * 2, 0), 0u);
}

}  // namespace
