/*
 * Checks that a defect record has fixed byte positions, low byte first, by writing one, looking at
 * single bytes and reading it back into a second record. It then checks the reference-counted
 * holder, its alignment and its copy of a record.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "capture/ctrl/AnalyzerDefectRef.h"
#include "picture/AnalyzerDefect.h"

namespace qd::ctrl {
namespace {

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
  // Low byte of start: 762048000000 is a multiple of 256 but too large for 32 bits, so the read
  // back below also covers the upper half.
  EXPECT_EQ(bytes[8], 0x00);
  EXPECT_EQ(bytes[16], 0xFF);  // end -1, little-endian
  EXPECT_EQ(bytes[31], 0x3F);  // 0.75 = 0x3FE8000000000000
  EXPECT_EQ(bytes[32], 'A');
  EXPECT_EQ(bytes[33], 0);
  EXPECT_EQ(bytes[292], 0xD4);
  EXPECT_EQ(bytes[295], 0xA1);

  AnalyzerDefect back;
  // One byte short of a full record must be refused.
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
  // The holder is counted, so it is released and not deleted.
  holder->Release();
}

}  // namespace
}  // namespace qd::ctrl
