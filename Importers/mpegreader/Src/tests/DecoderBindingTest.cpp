// The decoder library's callbacks and the sound block cache, called as the
// library and GetInfo call them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "AudioBlockCache.h"
#include "DecoderBinding.h"
#include "testing/TempFiles.h"

namespace {

using mpegreader::AudioBlockCache;
using namespace mpegreader;

std::string Format(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string text = FormatDecoderMessage(format, arguments);
  va_end(arguments);
  return text;
}

TEST(DecoderBinding, NamesHandlesAndMessages) {
  EXPECT_EQ(GetDecoderFunction("free"), reinterpret_cast<void*>(&DecoderFree));
  EXPECT_EQ(GetDecoderFunction("malloc"), reinterpret_cast<void*>(&DecoderMalloc));
  EXPECT_EQ(GetDecoderFunction("inf_printf"), reinterpret_cast<void*>(&DecoderQuietPrintf));
  EXPECT_EQ(GetDecoderFunction("FREE"), nullptr);
  EXPECT_EQ(GetDecoderFunction("open"), nullptr);

  const std::string a = kelvra::testkit::TempPath("a.bin"), b = kelvra::testkit::TempPath("b.bin");
  ASSERT_TRUE(kelvra::testkit::WriteFile(a, "first file"));
  ASSERT_TRUE(kelvra::testkit::WriteFile(b, "second"));
  const std::size_t before = DecoderOpenFiles();
  EXPECT_EQ(DecoderOpenFileA(41, a.c_str()), 41);
  EXPECT_EQ(DecoderOpenFileW(42, std::u16string(b.begin(), b.end()).c_str()), 42);
  EXPECT_EQ(DecoderOpenFiles(), before + 2);
  char text[16] = {};
  EXPECT_EQ(DecoderSeek(41, 6), 0);
  EXPECT_EQ(DecoderRead(41, text, 10), 4);
  EXPECT_STREQ(text, "file");
  // A number used again while its file is open: the old file is closed,
  // not leaked, and the number reads the new one.
  EXPECT_EQ(DecoderOpenFileA(41, b.c_str()), 41);
  EXPECT_EQ(DecoderOpenFiles(), before + 2);
  std::memset(text, 0, sizeof text);
  EXPECT_EQ(DecoderRead(41, text, 6), 6);
  EXPECT_STREQ(text, "second");
  DecoderClose(41);
  EXPECT_EQ(DecoderOpenFiles(), before + 1);
  // Unknown numbers and missing files.
  EXPECT_EQ(DecoderSeek(41, 0), 1);
  EXPECT_EQ(DecoderRead(41, text, 4), 0);
  EXPECT_EQ(DecoderOpenFileA(43, "/nonexistent/file"), -1);
  EXPECT_EQ(DecoderOpenFileA(44, "/"), -1);  // a folder is no stream file
  DecoderClose(42);
  EXPECT_EQ(DecoderOpenFiles(), before);

  // Messages take every argument at its own width.
  EXPECT_EQ(Format("%s at %ld of %d: %.2f", "sync", 5000000000L, 7, 0.5), "sync at 5000000000 of 7: 0.50");
  EXPECT_EQ(Format("%5s|%-3d|%x", "ab", 4, 255u), "   ab|4  |ff");
  EXPECT_EQ(Format("%s", std::string(3000, 'x').c_str()).size(), 1023u);  // bounded

  // Memory goes back to the recycler once.
  TakeMemoryRecycler();
  void* block = DecoderMalloc(1000);
  ASSERT_NE(block, nullptr);
  std::memset(block, 1, 1000);
  DecoderFree(block);
  DecoderFree(block);    // a second free does nothing
  DecoderFree(nullptr);  // nor does a null one
  ReleaseModuleState();
}

// A reader over a made-up stream: sample frame f, channel c holds
// (f * 8 + c) as 16-bit. It records where it was asked to read.
struct Stream {
  std::int64_t total = 100000;
  int channels = 2;
  std::int64_t at = 0;  // where the decoder stands
  std::vector<std::int64_t> seeks;
  std::int32_t Read(std::int64_t, std::int32_t capacity, std::uint8_t* raw) {
    std::int32_t n = 0;
    for (; n < capacity && at < total; ++n, ++at)
      for (int c = 0; c < channels; ++c) {
        const auto v = static_cast<std::int16_t>((at * 8 + c) % 32000);
        std::memcpy(raw + (static_cast<std::size_t>(n) * channels + c) * 2, &v, 2);
      }
    return n;
  }
};

float Expected(std::int64_t frame, int channel) {
  return static_cast<float>(static_cast<std::int16_t>((frame * 8 + channel) % 32000) / 32768.0);
}

TEST(AudioBlockCache, RequestsFollowTheirPositions) {
  Stream stream;
  AudioBlockCache cache(6);
  cache.SetChannels(2, 2);
  cache.SetSampleLayout(false, 2);
  cache.SetTotal(stream.total);
  cache.SetBlockSize(32768);
  cache.SetReader([&](std::int64_t s, std::int32_t n, std::uint8_t* raw) { return stream.Read(s, n, raw); },
                  [&](std::int64_t p) {
                    stream.seeks.push_back(p);
                    stream.at = p;
                  });
  struct Step {
    std::int64_t position;
    std::int32_t count;
  };
  // (500, 1000) after (0, 1000), (1000, 1000) gives 500 to 1499; the last
  // frames of the stream come from it, then silence.
  const Step steps[] = {{0, 1000}, {1000, 1000}, {500, 1000}, {50000, 300}, {0, 10}, {99990, 20}};
  for (const Step& s : steps) {
    std::vector<float> left(static_cast<std::size_t>(s.count), -9),
        right(static_cast<std::size_t>(s.count), -9);
    float* channels[2] = {left.data(), right.data()};
    ASSERT_EQ(cache.Read(s.position, s.count, channels), 0);
    for (std::int32_t i = 0; i < s.count; ++i) {
      const std::int64_t f = s.position + i;
      ASSERT_EQ(left[static_cast<std::size_t>(i)], f < stream.total ? Expected(f, 0) : 0.0f) << f;
      ASSERT_EQ(right[static_cast<std::size_t>(i)], f < stream.total ? Expected(f, 1) : 0.0f) << f;
    }
  }
  EXPECT_EQ(stream.seeks, (std::vector<std::int64_t>{0, 50000, 0, 99990}));
  float one = 0;
  float* channels[2] = {&one, &one};
  EXPECT_EQ(cache.Read(stream.total + 1, 1, channels), 1);
}

TEST(AudioBlockCache, SampleLayoutsAndChannelMaps) {
  const std::uint8_t s24[] = {0xFF, 0xFF, 0x7F};
  EXPECT_EQ(AudioBlockCache::ToFloat(mpegreader::kSampleS24, s24),
            static_cast<float>(0x7FFFFF00 / 2147483648.0));
  const std::uint8_t s24min[] = {0x00, 0x00, 0x80};
  EXPECT_EQ(AudioBlockCache::ToFloat(mpegreader::kSampleS24, s24min), -1.0f);
  const std::uint8_t u8[] = {0};
  EXPECT_EQ(AudioBlockCache::ToFloat(mpegreader::kSampleU8, u8), -1.0f);
  // Six source channels into the host's order, five with a silent sixth.
  struct Case {
    int sources;
    std::vector<std::int32_t> map;
  };
  for (const Case& c : {Case{6, {0, 1, 4, 5, 2, 3}}, Case{5, {0, 1, 3, 4, 2, -1}}}) {
    Stream stream;
    stream.channels = c.sources;
    AudioBlockCache cache(6);
    cache.SetChannels(c.sources, 6);
    cache.SetChannelMap(c.map);
    cache.SetSampleLayout(false, 2);
    cache.SetTotal(stream.total);
    cache.SetBlockSize(32768);
    cache.SetReader([&](std::int64_t s, std::int32_t n, std::uint8_t* raw) { return stream.Read(s, n, raw); },
                    [&](std::int64_t p) { stream.at = p; });
    std::vector<std::vector<float>> out(6, std::vector<float>(10));
    float* channels[6];
    for (int k = 0; k < 6; ++k) channels[k] = out[static_cast<std::size_t>(k)].data();
    ASSERT_EQ(cache.Read(0, 10, channels), 0);
    for (int k = 0; k < 6; ++k)
      for (int i = 0; i < 10; ++i) {
        const std::int32_t source = c.map[static_cast<std::size_t>(k)];
        EXPECT_EQ(out[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)],
                  source < 0 ? 0.0f : Expected(i, source))
            << c.sources << " " << k;
      }
  }
}

}  // namespace
