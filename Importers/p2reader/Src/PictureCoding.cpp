/*
 * Turns a picture coding label into size, field order, frame bytes and pixel format by way of one
 * constant table. A label is matched as text, a start shared by the DV or the AVC rows plus the
 * row's own ending. The later lookups go by the format number a row carries. The DV sizes and the
 * 50 Hz test are written out in code, so they must be changed together with the rows.
 */
#include "PictureCoding.h"

#include <array>

namespace p2reader {

namespace {

struct Row {
  const char* last;  // the label's last three bytes
  bool avc;
  PictureCoding coding;
};

// Thirteen bytes with a closing dot, which a row's last three complete to the sixteen of a label.
constexpr const char* kDVStart = "06.0e.2b.34.04.01.01.01.04.01.02.02.02.";
constexpr const char* kAVCStart = "06.0e.2b.34.04.01.01.0a.04.01.02.02.01.";

// Static, so the pointers FindPictureCoding returns into it stay valid between calls.
const std::array<Row, 22>& Rows() {
  static const std::array<Row, 22> rows = {{
      {"01.01.00", false, {CharCode("dvsd"), 720, 480, 2, 120000, MemoryOrder("dvn2"), 1, 0, false}},
      {"02.01.00", false, {CharCode("dvsd"), 720, 480, 2, 120000, MemoryOrder("dvn2"), 1, 0, false}},
      {"01.02.00", false, {CharCode("dvsd"), 720, 576, 2, 144000, MemoryOrder("dvp2"), 2, 0, false}},
      {"02.02.00", false, {CharCode("dvsd"), 720, 576, 2, 144000, MemoryOrder("dvp2"), 2, 0, false}},
      {"02.03.00", false, {CharCode("dvn5"), 720, 480, 2, 240000, MemoryOrder("dvn5"), 3, 0, false}},
      {"02.04.00", false, {CharCode("dvp5"), 720, 576, 2, 288000, MemoryOrder("dvp5"), 4, 0, false}},
      {"02.07.00", false, {CharCode("dvn7"), 960, 720, 0, 240000, MemoryOrder("dvn7"), 5, 0, false}},
      {"02.08.00", false, {CharCode("dvp7"), 960, 720, 0, 288000, MemoryOrder("dvp7"), 6, 0, false}},
      {"02.05.00", false, {CharCode("dvn1"), 1280, 1080, 1, 480000, MemoryOrder("dvn1"), 7, 0, false}},
      {"02.06.00", false, {CharCode("dvp1"), 1440, 1080, 1, 576000, MemoryOrder("dvp1"), 8, 0, false}},
      {"32.31.01", true, {CharCode("AVCi"), 1920, 1080, 1, 472064, MemoryOrder("uyvy"), 19, 2, true}},
      {"32.31.02", true, {CharCode("AVCi"), 1920, 1080, 1, 568320, MemoryOrder("uyvy"), 11, 2, true}},
      {"32.31.03", true, {CharCode("AVCi"), 1920, 1080, 0, 472064, MemoryOrder("uyvy"), 9, 2, true}},
      {"32.31.04", true, {CharCode("AVCi"), 1920, 1080, 0, 568320, MemoryOrder("uyvy"), 13, 2, true}},
      {"32.31.08", true, {CharCode("AVCi"), 1280, 720, 0, 236032, MemoryOrder("uyvy"), 15, 2, true}},
      {"32.31.09", true, {CharCode("AVCi"), 1280, 720, 0, 284160, MemoryOrder("uyvy"), 17, 2, true}},
      {"32.21.01", true, {CharCode("AVCi"), 1440, 1080, 1, 232448, MemoryOrder("yvi2"), 20, 1, false}},
      {"32.21.02", true, {CharCode("AVCi"), 1440, 1080, 1, 280576, MemoryOrder("yvi2"), 12, 1, false}},
      {"32.21.03", true, {CharCode("AVCi"), 1440, 1080, 0, 232448, MemoryOrder("yv12"), 10, 1, false}},
      {"32.21.04", true, {CharCode("AVCi"), 1440, 1080, 0, 280576, MemoryOrder("yv12"), 14, 1, false}},
      {"32.21.08", true, {CharCode("AVCi"), 960, 720, 0, 116224, MemoryOrder("yv12"), 16, 1, false}},
      {"32.21.09", true, {CharCode("AVCi"), 960, 720, 0, 140288, MemoryOrder("yv12"), 18, 1, false}},
  }};
  return rows;
}

}  // namespace

// The whole text must match, so upper-case hex digits find nothing.
const PictureCoding* FindPictureCoding(const std::string& label) {
  for (const Row& row : Rows())
    if (label == std::string(row.avc ? kAVCStart : kDVStart) + row.last) return &row.coding;
  return nullptr;
}

// Formats 1 and 2 stand in two rows each, with equal frame bytes, so the first hit will do. A
// number in no row gives 120000, the size of format 1.
std::uint32_t FrameBytesOf(std::int32_t format) {
  for (const Row& row : Rows())
    if (row.coding.format == format) return row.coding.frameBytes;
  return 120000;
}

// Meant for the DV formats 1 to 8; other numbers fall through to 720.
std::int32_t DVWidthOf(std::int32_t format) {
  return format == 5 || format == 6 ? 960 : format == 7 ? 1280 : format == 8 ? 1440 : 720;
}

std::int32_t DVHeightOf(std::int32_t format) {
  return format == 2 || format == 4   ? 576
         : format == 5 || format == 6 ? 720
         : format == 7 || format == 8 ? 1080
                                      : 480;
}

bool IsDVPixelFormat(std::uint32_t p) {
  for (const char* code : {"dvn1", "dvp1", "dvn2", "dvp2", "dvn5", "dvp5", "dvn7", "dvp7"}) {
    // MemoryOrder takes an array of exactly five characters, not a pointer, hence the copy.
    const char c[5] = {code[0], code[1], code[2], code[3], 0};
    if (p == MemoryOrder(c)) return true;
  }
  return false;
}

// These are the rows with the larger frame of each size, such as 568320 against 472064 at 1920 by
// 1080. DV formats give false, those of 576 lines too.
bool IsFiftyHzFormat(std::int32_t format) {
  return format == 11 || format == 12 || format == 13 || format == 14 || format == 17 || format == 18;
}

}  // namespace p2reader
