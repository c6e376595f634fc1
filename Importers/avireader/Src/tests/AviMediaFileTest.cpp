// The media file's open over small built files: what it makes of the video
// compression and of the sound's format, the formats it refuses, and stored
// samples of each width as floats.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AVI_MediaFile.h"
#include "RiffBuilder.h"
#include "testing/TempFiles.h"

namespace {

using namespace avitest;

Bytes WaveBytes(std::uint16_t tag, std::uint16_t channels, std::uint16_t bits, std::size_t size) {
  Bytes b;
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
  Bytes movi;
  PutTag(movi, "movi");
  Append(movi, Chunk("00dc", Bytes(16, 1)));
  Append(movi, Chunk("01wb", sound));
  const Bytes file = Riff(
      {hdrl, Chunk("LIST", movi),
       LegacyIndex({{"00dc", 0x10, 4, 16}, {"01wb", 0x10, 28, static_cast<std::uint32_t>(sound.size())}})});
  const std::string path = kelvra::testkit::TempPath(name);
  EXPECT_TRUE(kelvra::testkit::WriteFile(path, std::string(file.begin(), file.end())));
  return path;
}

TEST(AviMediaFileTest, VideoIsClassifiedAndBadShapesAndFormatsAreRefused) {
  const Bytes pcm = WaveBytes(1, 2, 16, 16);
  struct Case {
    const char* name;
    const char* compression;
    std::int32_t width, height;
    Bytes wave;
    std::int32_t result;
    std::uint32_t pixelCode;
  } cases[] = {
      {"dvsd NTSC", "dvsd", 720, 480, pcm, 0, avireader::MediaFile::kDvn2},
      {"dvsd PAL", "dvsd", 720, 576, pcm, 0, avireader::MediaFile::kDvp2},
      {"dv50", "dv50", 720, 480, pcm, 0, avireader::MediaFile::kDvn5},
      {"dvh1 1440", "dvh1", 1440, 1080, pcm, 0, avireader::MediaFile::kDvp1},
      {"dvh1 1920", "dvh1", 1920, 1080, pcm, 29, 0},
      {"v210 SD", "v210", 720, 486, pcm, 0, avireader::Code("v210")},
      {"v210 HD", "v210", 1920, 1080, pcm, 0, avireader::Code("v211")},
      {"UYVY", "UYVY", 720, 576, pcm, 0, avireader::Code("uyvy")},
      {"YUY2", "YUY2", 640, 480, pcm, 0, avireader::Code("yuy2")},
      {"mjpeg", "MJPG", 640, 480, pcm, 0, avireader::MediaFile::kBadf},
      {"too wide", "YUY2", 16385, 480, pcm, 29, 0},
      {"wave format of 1,100 bytes", "dvsd", 720, 576, WaveBytes(1, 2, 16, 1100), 8, 0},
      {"extensible format of 39 bytes", "dvsd", 720, 576, WaveBytes(0xFFFE, 2, 16, 39), 30, 0},
      {"compressed sound", "dvsd", 720, 576, WaveBytes(0x55, 2, 16, 16), 8, 0},
  };
  for (const Case& c : cases) {
    avireader::AVI_MediaFile media;
    const std::string path = BuildFile("classified.avi", c.compression, c.width, c.height, c.wave);
    ASSERT_EQ(media.Open(path, false), c.result) << c.name;
    if (c.result != 0) {
      EXPECT_FALSE(media.HasVideo()) << c.name;
      continue;
    }
    EXPECT_EQ(media.GetPixelCode(), c.pixelCode) << c.name;
    EXPECT_EQ(media.GetWidth(), c.width) << c.name;
    EXPECT_EQ(media.IsNativeFormat(), c.pixelCode != avireader::MediaFile::kBadf) << c.name;
  }
}

TEST(AviMediaFileTest, StoredSamplesOfEveryWidthBecomeFloats) {
  struct Case {
    const char* name;
    std::uint16_t tag, bits;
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
    for (int i = 0; i < 2; ++i) Append(sound, c.sample);
    ASSERT_EQ(media.Open(BuildFile("sound.avi", "YUY2", 8, 4, WaveBytes(c.tag, 1, c.bits, 16), sound), false),
              0)
        << c.name;
    EXPECT_EQ(media.GetAudioSampleCount(), 2) << c.name;
    float out[4] = {9, 9, 9, 9};
    float* buffers[] = {out};
    ASSERT_EQ(media.ImportAudio(0, buffers, 1, 4), 0) << c.name;
    EXPECT_EQ(out[0], c.value) << c.name;
    EXPECT_EQ(out[1], c.value) << c.name;
    EXPECT_EQ(out[2], 0.0f) << c.name;  // past the end: silence
    EXPECT_EQ(media.ImportAudio(2, buffers, 1, 1), 1) << c.name;
  }
}

}  // namespace
