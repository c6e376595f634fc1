// The frame-rate rows and pixel-aspect rules a stream is described by, as
// tables of the decoder's numbers and what the host is told.
#include <gtest/gtest.h>

#include "StreamTables.h"

namespace {

using mpegreader::RateRowOf;

// Each case gives a rate times 1000 and the scale, duration and code expected for it. The cases
// sit on both sides of each band's edge: 23961 to 23979 give 24000/1001, while 23960 and 23980
// stay as they are over 1000. A band has to stop short of its whole rate, so 24000 gives 24/1 with
// code 2 and not the 1001 row.
TEST(StreamTables, RatesAndTheirStandardRows) {
  struct Case {
    std::int64_t rate1000;
    // A code of 0 marks a rate without a standard row, such as 48000, which comes back as
    // 48000/1000. A rate of 0 is expected to give the 30000/1001 row.
    std::int32_t scale, duration, code;
  } cases[] = {
      {23960, 23960, 1000, 0}, {23961, 24000, 1001, 1}, {23976, 24000, 1001, 1}, {23979, 24000, 1001, 1},
      {23980, 23980, 1000, 0}, {24000, 24, 1, 2},       {24001, 24001, 1000, 0}, {25000, 25, 1, 3},
      {0, 30000, 1001, 4},     {29855, 29855, 1000, 0}, {29856, 30000, 1001, 4}, {29970, 30000, 1001, 4},
      {29984, 30000, 1001, 4}, {29985, 29985, 1000, 0}, {30000, 30, 1, 5},       {48000, 48000, 1000, 0},
      {50000, 50, 1, 6},       {59910, 59910, 1000, 0}, {59911, 60000, 1001, 7}, {59940, 60000, 1001, 7},
      {59969, 60000, 1001, 7}, {59970, 59970, 1000, 0}, {60000, 60, 1, 8},       {1000000, 1000000, 1000, 0},
  };
  for (const Case& c : cases) {
    const mpegreader::RateRow row = RateRowOf(c.rate1000);
    EXPECT_EQ(row.scale, c.scale) << c.rate1000;
    EXPECT_EQ(row.duration, c.duration) << c.rate1000;
    EXPECT_EQ(row.code, c.code) << c.rate1000;
  }
}

// The MPEG-2 rows work the ratio out from the coded size: 4:3 at 720x576 is 4/3 * 576/720 =
// 1.0666, told as 10666/10000 with the rest cut off, not rounded. The 720x480 rows and 1440x1080
// expect fixed ratios instead.
TEST(StreamTables, PixelAspectByPictureCoding) {
  enum Coding { kMpeg2, kMpeg4, kAvc };
  struct Case {
    const char* name;
    Coding coding;
    int present, code, sampleWidth, sampleHeight;
    std::int32_t width, height;
    // Where a row expects the host's ratio kept, these equal n and d. Elsewhere they differ, so a
    // function that wrote nothing would fail the row.
    std::int32_t hostN, hostD;  // what the host set
    std::int32_t n, d;          // what it is told
  } cases[] = {
      {"NTSC 4:3 is DV's", kMpeg2, 0, 2, 0, 0, 720, 480, 0, 0, 10, 11},
      {"NTSC 16:9 is DV's wide", kMpeg2, 0, 3, 0, 0, 720, 480, 0, 0, 40, 33},
      {"PAL 4:3", kMpeg2, 0, 2, 0, 0, 720, 576, 0, 0, 10666, 10000},
      {"PAL 16:9", kMpeg2, 0, 3, 0, 0, 720, 576, 0, 0, 14222, 10000},
      {"HDV 1440 16:9 is 4:3", kMpeg2, 0, 3, 0, 0, 1440, 1080, 0, 0, 4, 3},
      {"1920 16:9 is square", kMpeg2, 0, 3, 0, 0, 1920, 1080, 0, 0, 10000, 10000},
      {"code 1 square", kMpeg2, 0, 1, 0, 0, 352, 288, 3, 2, 1, 1},
      {"2.21:1", kMpeg2, 0, 4, 0, 0, 720, 576, 0, 0, 17680, 10000},
      {"other codes keep the host's", kMpeg2, 0, 5, 0, 0, 720, 576, 4, 3, 4, 3},
      {"no coded width keeps the host's", kMpeg2, 0, 2, 0, 0, 0, 576, 0, 0, 0, 0},
      {"MPEG-4 12:11", kMpeg4, 1, 2, 0, 0, 720, 576, 0, 0, 12, 11},
      {"MPEG-4 code in the low bits", kMpeg4, 1, 0x13, 0, 0, 720, 480, 0, 0, 10, 11},
      {"MPEG-4 explicit", kMpeg4, 1, 15, 16, 15, 720, 576, 0, 0, 16, 15},
      {"MPEG-4 explicit without width", kMpeg4, 1, 15, 0, 15, 720, 576, 1, 1, 1, 1},
      {"MPEG-4 code 6 keeps the host's", kMpeg4, 1, 6, 0, 0, 720, 576, 1, 1, 1, 1},
      {"MPEG-4 without an aspect", kMpeg4, 0, 2, 0, 0, 720, 576, 1, 1, 1, 1},
      {"AVC square", kAvc, 1, 1, 0, 0, 1920, 1080, 0, 0, 1, 1},
      {"AVC code 13", kAvc, 1, 13, 0, 0, 1440, 1080, 0, 0, 160, 99},
      {"AVC code 14 keeps the host's", kAvc, 1, 14, 0, 0, 1440, 1080, 1, 1, 1, 1},
      {"AVC explicit", kAvc, 1, 255, 4, 3, 1440, 1080, 0, 0, 4, 3},
      {"AVC explicit 0:11 keeps the host's", kAvc, 1, 255, 0, 11, 1440, 1080, 1, 1, 1, 1},
      {"AVC without an aspect keeps the host's", kAvc, 0, 3, 0, 0, 720, 480, 1, 1, 1, 1},
      {"AVC ignores the MPEG-2 code", kAvc, 0, 0, 0, 0, 720, 480, 1, 1, 1, 1},
  };
  for (const Case& c : cases) {
    // Zeroed for each case, so no row sees flags or codes left by the one before.
    mc_mfimport::DecoderRecord decoder{};
    decoder.isMpeg4Part2 = c.coding == kMpeg4;
    decoder.isAvc = c.coding == kAvc;
    decoder.sampleAspectPresent = static_cast<std::uint8_t>(c.present);
    decoder.sampleAspectCode = static_cast<std::uint8_t>(c.code);
    decoder.sampleAspectWidth = static_cast<std::uint16_t>(c.sampleWidth);
    decoder.sampleAspectHeight = static_cast<std::uint16_t>(c.sampleHeight);
    // The other codings carry a valid MPEG-2 code of 3 as a decoy. Were it read for the last AVC
    // row, 720x480 would come out as 40:33 and not the host's 1:1.
    decoder.aspectCode = c.coding == kMpeg2 ? c.code : 3;
    // The ratio goes in and out through the same two variables, so they must hold the host's
    // values before the call.
    std::int32_t n = c.hostN, d = c.hostD;
    mpegreader::ApplyPixelAspect(decoder, c.width, c.height, &n, &d);
    EXPECT_EQ(n, c.n) << c.name;
    EXPECT_EQ(d, c.d) << c.name;
  }
}

}  // namespace
