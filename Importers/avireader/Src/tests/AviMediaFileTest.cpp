// The media file's open over small built files: what it makes of the video
// compression and of the sound's format, the formats it refuses, and stored
// samples of each width as floats.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "AVI_MediaFile.h"
#include "RiffBuilder.h"
#include "avireader.h"
#include "testing/TempFiles.h"

namespace {

using namespace avitest;

// Writes the 16 fixed bytes of a wave format at 48,000 Hz, then cuts or zero-fills to `size`. A
// size of 16 gives the bare format, 18 adds a zero extension length, and 40 leaves room for the
// extensible fields, which the caller fills in.
Bytes WaveBytes(std::uint16_t tag, std::uint16_t channels, std::uint16_t bits, std::size_t size) {
  Bytes b;
  // Two channels of 16 bits give 4 bytes a block and 192,000 bytes a second. The ADPCM case gets
  // the same 4, less than the 14 bytes that the two channel headers of a Microsoft ADPCM block
  // take.
  const auto align = static_cast<std::uint16_t>(channels * bits / 8);
  Put16(b, tag);
  Put16(b, channels);
  Put32(b, 48000);
  Put32(b, 48000u * align);
  Put16(b, align);
  Put16(b, bits);
  b.resize(size, 0);
  return b;
}

// One video stream of `compression` at width × height and one audio stream
// with the given format, one frame and one sound chunk of `sound`.
std::string BuildFile(const std::string& name, const char* compression, std::int32_t width,
                      std::int32_t height, const Bytes& wave, const Bytes& sound = Bytes(8, 0)) {
  const Bytes hdrl =
      List("LIST", "hdrl",
           {MainHeader(2, 0x10, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)),
            List("LIST", "strl",
                 {StreamHeader("vids", compression, 1, 25, 1), BitmapFormat(width, height, compression)}),
            List("LIST", "strl", {StreamHeader("auds", "\0\0\0\0", 1, 48000, 2), Chunk("strf", wave)})});
  // The list type is put in by hand, so that the chunks after it lie at offsets the index below
  // can state.
  Bytes movi;
  PutTag(movi, "movi");
  Append(movi, Chunk("00dc", Bytes(16, 1)));
  Append(movi, Chunk("01wb", sound));
  // Index offsets count from the `movi` tag. The tag takes 4 bytes, so the picture is at 4; its
  // 8-byte header and 16 bytes of data put the sound at 4 + 24 = 28. A change to the picture's
  // size must move that 28 too.
  const Bytes file = Riff(
      {hdrl, Chunk("LIST", movi),
       LegacyIndex({{"00dc", 0x10, 4, 16}, {"01wb", 0x10, 28, static_cast<std::uint32_t>(sound.size())}})});
  const std::string path = kelvra::testkit::TempPath(name);
  // EXPECT rather than ASSERT, because gtest's fatal assertions work only in functions that return
  // void.
  EXPECT_TRUE(kelvra::testkit::WriteFile(path, std::string(file.begin(), file.end())));
  return path;
}

// Each row changes the picture or the sound format and expects one result from Open: 0 with a
// pixel code, 29 for a refused picture shape, 8 for refused sound, 30 for the extensible format
// one byte short of its 40. The 16-byte picture chunk is the same for all rows, so the answers
// come from the headers and not from picture data.
TEST(AviMediaFileTest, VideoIsClassifiedAndBadShapesAndFormatsAreRefused) {
  const Bytes pcm = WaveBytes(1, 2, 16, 16);
  struct Case {
    const char* name;
    const char* compression;
    std::int32_t width, height;
    Bytes wave;
    std::int32_t result;
    // Looked at only when `result` is 0; refused rows leave it 0.
    std::uint32_t pixelCode;
  } cases[] = {
      {"dvsd NTSC", "dvsd", 720, 480, pcm, 0, avireader::MediaFile::kDvn2},
      {"dvsd PAL", "dvsd", 720, 576, pcm, 0, avireader::MediaFile::kDvp2},
      {"dv50", "dv50", 720, 480, pcm, 0, avireader::MediaFile::kDvn5},
      {"dvh1 1440", "dvh1", 1440, 1080, pcm, 0, avireader::MediaFile::kDvp1},
      {"dvh1 1920", "dvh1", 1920, 1080, pcm, 29, 0},
      // DVCPRO HD as ffmpeg tags it.
      {"dvsd 1440 x 1080", "dvsd", 1440, 1080, pcm, 0, avireader::MediaFile::kDvp1},
      {"dvsd 1920 x 1080", "dvsd", 1920, 1080, pcm, 29, 0},
      {"v210 SD", "v210", 720, 486, pcm, 0, avireader::Code("v210")},
      {"v210 HD", "v210", 1920, 1080, pcm, 0, avireader::Code("v211")},
      {"UYVY", "UYVY", 720, 576, pcm, 0, avireader::Code("uyvy")},
      {"YUY2", "YUY2", 640, 480, pcm, 0, avireader::Code("yuy2")},
      {"mjpeg", "MJPG", 640, 480, pcm, 0, avireader::MediaFile::kBadf},
      {"too wide", "YUY2", 16385, 480, pcm, 29, 0},
      {"wave format of 1,100 bytes", "dvsd", 720, 576, WaveBytes(1, 2, 16, 1100), 8, 0},
      {"extensible format of 39 bytes", "dvsd", 720, 576, WaveBytes(0xFFFE, 2, 16, 39), 30, 0},
      {"MPEG layer 3 sound", "dvsd", 720, 576, WaveBytes(0x55, 2, 16, 16), 8, 0},
      {"sound nothing decodes", "dvsd", 720, 576, WaveBytes(0x50, 2, 16, 16), 8, 0},
      // A block too short for its headers converts to nothing.
      {"ADPCM blocks of no sample", "dvsd", 720, 576, WaveBytes(2, 2, 16, 18), 8, 0},
      {"u-law sound", "dvsd", 720, 576, WaveBytes(7, 2, 8, 18), 0, avireader::MediaFile::kDvp2},
  };
  for (const Case& c : cases) {
    // A new object for each row, gone before the next row's file is written, so no state carries
    // over.
    avireader::AVI_MediaFile media;
    const std::string path = BuildFile("classified.avi", c.compression, c.width, c.height, c.wave);
    ASSERT_EQ(media.Open(path, false), c.result) << c.name;
    if (c.result != 0) {
      // Holds for the sound refusals too: their 720 x 576 DV picture is acceptable by itself, yet
      // the failed open reports no video.
      EXPECT_FALSE(media.HasVideo()) << c.name;
      continue;
    }
    EXPECT_EQ(media.GetPixelCode(), c.pixelCode) << c.name;
    EXPECT_EQ(media.GetWidth(), c.width) << c.name;
    // Motion JPEG opens with result 0 but is not native: kBadf marks a picture without a pixel
    // code of its own.
    EXPECT_EQ(media.IsNativeFormat(), c.pixelCode != avireader::MediaFile::kBadf) << c.name;
  }
}

// The values are exact binary fractions, so they can be compared with EXPECT_EQ. For example, s16
// 0x4000 is 16384 / 32768 = 0.5, s24 0xC00000 is -4194304 / 8388608 = -0.5, and u8 0 is (0 - 128)
// / 128 = -1.
TEST(AviMediaFileTest, StoredSamplesOfEveryWidthBecomeFloats) {
  struct Case {
    const char* name;
    std::uint16_t tag, bits;
    // Low byte first. Tag 1 is integer PCM, tag 3 is IEEE float.
    Bytes sample;  // one mono sample
    float value;
  } cases[] = {
      {"u8", 1, 8, {0x00}, -1.0f},
      {"s16", 1, 16, {0x00, 0x40}, 0.5f},
      {"s24", 1, 24, {0x00, 0x00, 0xC0}, -0.5f},
      {"s32", 1, 32, {0x00, 0x00, 0x00, 0x20}, 0.25f},
      {"f32", 3, 32, {0x00, 0x00, 0x40, 0x3F}, 0.75f},
      {"f64", 3, 64, {0, 0, 0, 0, 0, 0, 0xE8, 0x3F}, 0.75f},
  };
  for (const Case& c : cases) {
    avireader::AVI_MediaFile media;
    Bytes sound;
    // Two samples, to agree with the length of 2 that BuildFile writes into the sound's stream
    // header.
    for (int i = 0; i < 2; ++i) Append(sound, c.sample);
    ASSERT_EQ(media.Open(BuildFile("sound.avi", "YUY2", 8, 4, WaveBytes(c.tag, 1, c.bits, 16), sound), false),
              0)
        << c.name;
    EXPECT_EQ(media.GetAudioSampleCount(), 2) << c.name;
    // Filled with 9 so that a zero found later was written by ImportAudio and not left over.
    float out[4] = {9, 9, 9, 9};
    float* buffers[] = {out};
    // Asks for 4 samples where 2 are stored: a read that runs over the end still succeeds.
    ASSERT_EQ(media.ImportAudio(0, buffers, 1, 4), 0) << c.name;
    EXPECT_EQ(out[0], c.value) << c.name;
    EXPECT_EQ(out[1], c.value) << c.name;
    EXPECT_EQ(out[2], 0.0f) << c.name;  // past the end: silence
    // A read that starts at the sample count, with nothing left to deliver, answers 1.
    EXPECT_EQ(media.ImportAudio(2, buffers, 1, 1), 1) << c.name;
  }
}

}  // namespace

namespace {

// A sound-only file of `channels` 16-bit channels, two sample frames in which
// channel c holds (c + 1) × 1000.
std::string SoundOnlyFile(const std::string& name, Bytes wave, int channels) {
  // Interleaved: four channels give 1000, 2000, 3000, 4000, twice over. `channels` must equal the
  // count in `wave`, and beyond 32 the values no longer fit 16 signed bits.
  Bytes sound;
  for (int f = 0; f < 2; ++f)
    for (int c = 0; c < channels; ++c) Put16(sound, static_cast<std::uint16_t>((c + 1) * 1000));
  const Bytes hdrl =
      List("LIST", "hdrl",
           {MainHeader(1),
            List("LIST", "strl", {StreamHeader("auds", "\0\0\0\0", 1, 48000, 2), Chunk("strf", wave)})});
  Bytes movi;
  PutTag(movi, "movi");
  Append(movi, Chunk("00wb", sound));
  const Bytes file = Riff({hdrl, Chunk("LIST", movi),
                           LegacyIndex({{"00wb", 0x10, 4, static_cast<std::uint32_t>(sound.size())}})});
  const std::string path = kelvra::testkit::TempPath(name);
  EXPECT_TRUE(kelvra::testkit::WriteFile(path, std::string(file.begin(), file.end())));
  return path;
}

struct StreamAnswer {
  std::int32_t result, channels;
  // Empty when GetInfo gives a result other than 0, 18 or 19.
  std::vector<float> first;  // the first sample of each delivered channel
};

// Selects `stream` through GetInfo, then reads two sample frames. ImportAudio is told no stream,
// so what it delivers depends on the GetInfo call just before it on the same instance.
StreamAnswer AskStream(avireader::avireader& instance, const std::string& path, std::int32_t stream) {
  // Widens byte by byte, which is right for ASCII paths only. It is a named variable because
  // `access` keeps just a pointer to it.
  const std::u16string path16(path.begin(), path.end());
  ImporterFileAccessRecord access{};
  access.filepath = path16.c_str();
  ImporterFileInfoRecord info{};
  std::memcpy(info.bytes + kCvFileInfo_StreamIndex, &stream, sizeof stream);
  StreamAnswer answer{};
  answer.result =
      instance.GetInfo(reinterpret_cast<std::intptr_t>(&access), reinterpret_cast<std::intptr_t>(&info));
  std::memcpy(&answer.channels, info.bytes + kCvFileInfo_Channels, 4);
  if (answer.result != 0 && answer.result != 18 && answer.result != 19) return answer;
  // Sized from the channel count GetInfo wrote back; `buffers` points into these vectors, so they
  // must not be resized before the read.
  std::vector<std::vector<float>> channels(static_cast<std::size_t>(answer.channels), std::vector<float>(2));
  std::vector<float*> buffers;
  for (auto& c : channels) buffers.push_back(c.data());
  ImporterAudioRecord audio{};
  audio.frameCount = 2;
  audio.channels = buffers.data();
  EXPECT_EQ(instance.ImportAudio(0, reinterpret_cast<std::intptr_t>(&audio)), 0);
  // Undoes the scaling to floats: a stored 3000 arrives as 3000 / 32768 and becomes 3, the
  // channel's number counted from 1.
  for (const auto& c : channels) answer.first.push_back(c[0] * 32768.0f / 1000.0f);
  return answer;
}

// The results tell the caller how to go on: 18 while further streams follow, 19 for the last one,
// 0 for a single stream, and 34 for an index past the end.
TEST(AviMediaFileTest, ChannelsBeyondTwoGoOutAsMonoStreamsOrAsFivePointOne) {
  // Four channels without a mask: four mono streams.
  const std::string four = SoundOnlyFile("four.avi", WaveBytes(1, 4, 16, 16), 4);
  avireader::avireader instance;
  const StreamAnswer s0 = AskStream(instance, four, 0);
  EXPECT_EQ(s0.result, 18);
  EXPECT_EQ(s0.channels, 1);
  EXPECT_EQ(s0.first, std::vector<float>{1});
  const StreamAnswer s2 = AskStream(instance, four, 2);
  EXPECT_EQ(s2.result, 18);
  EXPECT_EQ(s2.first, std::vector<float>{3});
  const StreamAnswer s3 = AskStream(instance, four, 3);
  EXPECT_EQ(s3.result, 19);
  EXPECT_EQ(s3.first, std::vector<float>{4});

  // 5.1 by its mask (front left, right, centre, LFE, back left, right):
  // one stream, out as left, right, back left, back right, centre, LFE.
  Bytes wave = WaveBytes(0xFFFE, 6, 16, 40);
  // Offset 20 is the channel mask of the extensible format; its six low bits are set, one for each
  // channel.
  wave[20] = 0x3F;
  static constexpr std::uint8_t kPcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                            0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  // The sub-format fills bytes 24 to 39, the end of the 40-byte structure.
  std::memcpy(&wave[24], kPcm, sizeof kPcm);
  const std::string six = SoundOnlyFile("six.avi", wave, 6);
  avireader::avireader surround;
  const StreamAnswer all = AskStream(surround, six, 0);
  EXPECT_EQ(all.result, 0);
  EXPECT_EQ(all.channels, 6);
  // Stored channels 5 and 6, the back pair, move ahead of 3 and 4.
  EXPECT_EQ(all.first, (std::vector<float>{1, 2, 5, 6, 3, 4}));
  EXPECT_EQ(AskStream(surround, six, 1).result, 34);
}

// A picture other than DV takes the pixel aspect its file stores; a record
// that is not valid, or names no ratio, gives none.
TEST(AviMediaFileTest, APictureOtherThanDvTakesTheAspectItsFileStores) {
  // The record's first number, 20, is its whole length: 4 bytes of tag and four 32-bit numbers.
  // The version sits in the upper half of the second, so version 1 is stored as 00 01 00 00.
  const auto record = [](std::uint16_t version, std::uint32_t numerator, std::uint32_t denominator) {
    Bytes b;
    PutTag(b, "PARf");
    // High byte first, unlike the RIFF fields around the record.
    for (std::uint32_t v : {20u, static_cast<std::uint32_t>(version) << 16, numerator, denominator})
      for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return Chunk("CvmA", b);
  };
  struct Case {
    const char* name;
    Bytes chunk;
    // {0, 0} stands for no aspect.
    avireader::PixelAspect want;
  };
  const std::vector<Case> cases = {{"stored", record(1, 40, 33), {40, 33}},
                                   {"version 2", record(2, 40, 33), {0, 0}},
                                   {"no ratio", record(1, 40, 0), {0, 0}},
                                   {"none", Chunk("JUNK", Bytes(4, 0)), {0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes hdrl =
        List("LIST", "hdrl",
             {MainHeader(1),
              List("LIST", "strl", {StreamHeader("vids", "UYVY", 1, 25, 1), BitmapFormat(8, 4, "UYVY")})});
    Bytes movi;
    PutTag(movi, "movi");
    // 8 x 4 pixels at 2 bytes each make the 64 bytes that the index entry repeats.
    Append(movi, Chunk("00dc", Bytes(64, 1)));
    const Bytes file = Riff({hdrl, c.chunk, Chunk("LIST", movi), LegacyIndex({{"00dc", 0x10, 4, 64}})});
    const std::string path = kelvra::testkit::TempPath("aspect.avi");
    ASSERT_TRUE(kelvra::testkit::WriteFile(path, std::string(file.begin(), file.end())));
    avireader::AVI_MediaFile media;
    // A record that is not accepted does not fail the open; only the aspect is left out.
    ASSERT_EQ(media.Open(path, false), 0);
    EXPECT_EQ(media.GetDefaultPixelAspect().numerator, c.want.numerator);
    EXPECT_EQ(media.GetDefaultPixelAspect().denominator, c.want.denominator);
  }
}

}  // namespace
