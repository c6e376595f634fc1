#include <gtest/gtest.h>

#include <cstring>

#include "capture/ctrl/AnalyzerDefectRef.h"
#include "capture/ctrl/Timecode.h"
#include "picture/AnalyzerDefect.h"

namespace qd::ctrl {
namespace {

// Packs hh:mm:ss:ff into BCD.
std::uint32_t Tc(int h, int m, int s, int f, bool dropFrame = false) {
  auto bcd = [](int v) { return static_cast<std::uint32_t>((v / 10) << 4 | (v % 10)); };
  return bcd(h) << 24 | bcd(m) << 16 | bcd(s) << 8 | bcd(f) | (dropFrame ? kTimecodeDropFrame : 0);
}

TEST(TimecodeTest, FrameCountsAtEveryRate) {
  struct Case {
    std::uint32_t tc;
    std::uint32_t rate;
    std::int32_t frames;
  };
  const Case cases[] = {
      {Tc(1, 0, 0, 0, true), kRate2997, 107892},
      {Tc(0, 10, 0, 0, true), kRate2997, 17982},
      {Tc(0, 1, 0, 2, true), kRate2997, 1800},
      {Tc(0, 0, 1, 0), kRate25, 25},
      {Tc(0, 0, 1, 0) | 0x80000000u, kRate25, -25},
      {Tc(0, 1, 0, 0), kRate30, 1800},
      {Tc(0, 1, 0, 2, true), kRate30, 1800},  // flagged: drop-frame at 30
      {Tc(0, 1, 0, 4, true), kRate5994, 3602},
      {Tc(0, 1, 0, 0), kRate60, 3600},
      {Tc(1, 2, 3, 4), kRate24, 3600 * 24 + 2 * 60 * 24 + 3 * 24 + 4},
      {Tc(0, 0, 2, 10), kRate100, 210},
      {Tc(0, 0, 2, 10), kRate48, 106},
      {Tc(0, 0, 2, 10), kRate50, 110},
      {Tc(0, 0, 0, 5) | 0x80, kRate60, 35},  // bit 7 adds 30 frames
  };
  for (const Case& c : cases) {
    std::int32_t frames = -1;
    TimecodeToFrameCount(c.tc, c.rate, &frames);
    EXPECT_EQ(frames, c.frames) << std::hex << c.tc << " rate " << c.rate;
  }
  std::int32_t untouched = 77;
  TimecodeToFrameCount(Tc(0, 0, 1, 0), 9, &untouched);
  EXPECT_EQ(untouched, 77);

  EXPECT_EQ(TimecodeToFrameCountAtRate(Tc(0, 10, 0, 0, true), 30), 17982);
  EXPECT_EQ(TimecodeToFrameCountAtRate(Tc(0, 10, 0, 0, true), 60), 35982);
  EXPECT_EQ(TimecodeToFrameCountAtRate(Tc(0, 10, 0, 0), 30), 18000);
  EXPECT_EQ(TimecodeToFrameCountAtRate(Tc(0, 10, 0, 0, true), 25), 15000);
  EXPECT_EQ(DecodeDvTimecode(Tc(1, 0, 0, 0, true), false), 107892);
}

TEST(AnalyzerDefectTest, RecordIsWrittenAndReadFieldByField) {
  AnalyzerDefect defect;
  defect.type = 7;
  defect.start = 254016000000ll * 3;
  defect.end = -1;
  defect.intensity = 0.75;
  const char16_t text[] = u"Audio clipping";
  std::memcpy(defect.text, text, sizeof text);
  defect.sourceTag = 0xA1B2C3D4;

  unsigned char bytes[AnalyzerDefect::kBytes];
  defect.Write(bytes);
  EXPECT_EQ(bytes[0], 7);
  EXPECT_EQ(bytes[8], 0x00);
  EXPECT_EQ(bytes[16], 0xFF);  // end -1, little-endian
  EXPECT_EQ(bytes[31], 0x3F);  // 0.75 = 0x3FE8000000000000
  EXPECT_EQ(bytes[32], 'A');
  EXPECT_EQ(bytes[33], 0);
  EXPECT_EQ(bytes[292], 0xD4);
  EXPECT_EQ(bytes[295], 0xA1);

  AnalyzerDefect back;
  EXPECT_FALSE(back.Read(bytes, AnalyzerDefect::kBytes - 1));
  ASSERT_TRUE(back.Read(bytes, sizeof bytes));
  EXPECT_EQ(back.type, 7u);
  EXPECT_EQ(back.start, defect.start);
  EXPECT_EQ(back.end, -1);
  EXPECT_EQ(back.intensity, 0.75);
  EXPECT_EQ(std::u16string(back.text), u"Audio clipping");
  EXPECT_EQ(back.sourceTag, 0xA1B2C3D4u);

  auto* holder = new AnalyzerDefectRef();
  ASSERT_NE(holder->Get(), nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(holder->Get()) % 16, 0u);
  holder->Set(defect);
  EXPECT_EQ(holder->Get()->sourceTag, 0xA1B2C3D4u);
  holder->Release();
}

}  // namespace
}  // namespace qd::ctrl
