/*
 * Builds small bitmap files in memory and checks which ones the header reader and the file loader
 * accept, and in what order the loader hands back rows. Bitmap() lays out a 54-byte header from a
 * Fields value and adds filler pixels. The tests vary a valid default, and the first holds both
 * entry points to the same expectation by also writing each case to a temporary file.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "gdi/Bitmap.h"
#include "testing/TempFiles.h"

namespace {

// The defaults describe a valid file: 4 pixels of 3 bytes make a 12-byte row, which needs no
// padding, so two rows take 24 bytes from offset 54.
struct Fields {
  std::int32_t width = 4;
  std::int32_t height = 2;
  std::uint16_t planes = 1;
  std::uint16_t bits = 24;
  std::uint32_t offset = 54;
  std::uint32_t compression = 0;
};

// Low byte first: 0x0102 is stored as 02 01 00 00. The caller keeps at + 4 within the vector.
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A bitmap file of the fields, with `pixelBytes` bytes of pixels after the
// 54-byte header.
std::vector<std::uint8_t> Bitmap(const Fields& f, std::size_t pixelBytes) {
  // Header bytes not set below stay 0x40, so the accepted cases also show that nonzero bytes 34 to
  // 53 do no harm.
  std::vector<std::uint8_t> b(54 + pixelBytes, 0x40);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, static_cast<std::uint32_t>(b.size()));
  Put32(b, 10, f.offset);
  Put32(b, 14, 40);
  Put32(b, 18, static_cast<std::uint32_t>(f.width));
  Put32(b, 22, static_cast<std::uint32_t>(f.height));
  // Only the low byte is stored, so planes and bits must stay below 256; the zero after each
  // replaces the 0x40 filler.
  b[26] = static_cast<std::uint8_t>(f.planes);
  b[27] = 0;
  b[28] = static_cast<std::uint8_t>(f.bits);
  b[29] = 0;
  Put32(b, 30, f.compression);
  return b;
}

TEST(Bitmap, HeaderChecks) {
  struct Case {
    const char* what;
    Fields fields;
    std::size_t pixelBytes;
    bool accepted;
  };
  // A negative height alone is legal, so width -1 must be refused even though -1 x -1 is positive.
  // INT_MIN has no positive 32-bit counterpart.
  const std::vector<Case> cases = {
      {"4 x 2, 24 bits", {}, 2 * 12, true},
      {"top-down", {.height = -2}, 2 * 12, true},
      {"width 0", {.width = 0}, 0, false},
      {"size -1", {.width = -1, .height = -1}, 16, false},
      {"width 65536", {.width = 65536}, 16, false},
      {"height 16385", {.height = 16385}, 16, false},
      {"height INT_MIN", {.height = INT_MIN}, 16, false},
      {"two planes", {.planes = 2}, 2 * 12, false},
      {"12 bits a pixel", {.bits = 12}, 2 * 12, false},
      {"compressed", {.compression = 1}, 2 * 12, false},
      {"pixels cut short", {}, 2 * 12 - 1, false},
      // 16384 x 16384 x 4 bytes overflows 32 bits; the sum must not wrap.
      {"huge sides, few bytes", {.width = 16384, .height = 16384, .bits = 32}, 64, false},
      {"offset past the end", {.offset = 0xFFFFFFF0u}, 2 * 12, false},
      {"offset inside the header", {.offset = 20}, 2 * 12, false},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> file = Bitmap(c.fields, c.pixelBytes);
    gdi::BitmapHeader header;
    EXPECT_EQ(gdi::ReadBitmapHeader(file.data(), file.size(), static_cast<std::int64_t>(file.size()), header),
              c.accepted)
        << c.what;
    const std::string path = kelvra::testkit::TempPath("case.bmp");
    ASSERT_TRUE(kelvra::testkit::WriteFile(path, std::string(file.begin(), file.end())));
    EXPECT_EQ(gdi::LoadBitmapFile(path) != nullptr, c.accepted) << c.what;
  }
  gdi::BitmapHeader header;
  // The buffer itself is valid; only the stated size, one byte short of the 54-byte header, causes
  // the refusal.
  const std::vector<std::uint8_t> whole = Bitmap({}, 24);
  EXPECT_FALSE(gdi::ReadBitmapHeader(whole.data(), 53, 53, header)) << "a header cut short";
}

TEST(Bitmap, RowsComeTopFirstWhateverTheFileOrder) {
  for (const int height : {2, -2}) {
    std::vector<std::uint8_t> file = Bitmap({.width = 1, .height = height}, 8);
    // Row 0 in the file is blue, row 1 red (each row padded to 4 bytes).
    const std::uint8_t blue[] = {255, 0, 0, 0}, red[] = {0, 0, 255, 0};
    std::memcpy(file.data() + 54, blue, 4);
    std::memcpy(file.data() + 58, red, 4);
    const std::string path = kelvra::testkit::TempPath("order.bmp");
    ASSERT_TRUE(kelvra::testkit::WriteFile(path, std::string(file.begin(), file.end())));
    const auto section = gdi::LoadBitmapFile(path);
    ASSERT_NE(section, nullptr);
    // The sign survives loading although the top row comes first either way: for 2 the red second
    // file row leads, for -2 the blue first one.
    EXPECT_EQ(section->height, height);
    // A bottom-up file keeps its first row at the bottom.
    const std::uint8_t* top = section->pixels.data();
    EXPECT_EQ(top[0], height > 0 ? 0 : 255) << height;
    EXPECT_EQ(top[2], height > 0 ? 255 : 0) << height;
  }
}

}  // namespace
