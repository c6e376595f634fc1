#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "mediafiles/mpeg/FrameRateTable.h"
#include "mediafiles/mpeg/StartCodeScanner.h"

namespace qd::mpeg {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Every start code of `bytes` and where its prefix begins, by FindStartCode.
std::vector<std::pair<std::size_t, int>> Found(const Bytes& bytes) {
  std::vector<std::pair<std::size_t, int>> out;
  for (std::size_t at = FindStartCode(bytes.data(), bytes.size(), 0); at < bytes.size();
       at = FindStartCode(bytes.data(), bytes.size(), at + 3))
    out.emplace_back(at, bytes[at + 3]);
  return out;
}

TEST(StartCodeTest, FindsEveryPrefixWithItsCodeInsideTheBuffer) {
  using Hits = std::vector<std::pair<std::size_t, int>>;
  struct Case {
    Bytes bytes;
    Hits hits;
  };
  const Case cases[] = {
      {{0, 0, 1, 0xB3, 9, 9, 0, 0, 1, 0xB8}, {{0, 0xB3}, {6, 0xB8}}},
      {{0, 0, 0, 0, 1, 0x00, 7}, {{2, 0x00}}},                // leading zeros belong to no code
      {{0, 0, 1, 0x00, 0, 1, 0xB5}, {{0, 0x00}, {3, 0xB5}}},  // the picture code's zero starts a prefix
      {{7, 0, 0, 1}, {}},                                     // no code byte: not found
      {{0, 1, 0xB3, 1, 1, 0, 1}, {}},
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Found(c.bytes), c.hits);
}

TEST(StartCodeTest, TheScannerFindsCodesSplitBetweenPiecesAndForgetsOnReset) {
  const Bytes stream = {0xAA, 0, 0, 1, 0xB3, 1, 2, 0, 0, 1, 0x00, 5, 0, 0, 1, 0xB8, 0, 0};
  const std::vector<int> expected = {0xB3, 0x00, 0xB8};
  // Cut the stream at every point: the same codes come out.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    StartCodeScanner scanner;
    std::vector<int> codes;
    for (const auto& [from, to] : {std::pair{std::size_t{0}, cut}, std::pair{cut, stream.size()}}) {
      std::size_t pos = 0;
      for (int code; (code = scanner.Next(stream.data() + from, to - from, pos)) != StartCodeScanner::kNone;)
        codes.push_back(code);
      EXPECT_EQ(pos, to - from);
    }
    EXPECT_EQ(codes, expected) << "cut at " << cut;
  }
  StartCodeScanner scanner;
  EXPECT_EQ(scanner.Push(0), StartCodeScanner::kNone);
  EXPECT_EQ(scanner.Push(0), StartCodeScanner::kNone);
  scanner.Reset();
  EXPECT_EQ(scanner.Push(1), StartCodeScanner::kNone);
  EXPECT_EQ(scanner.Push(0xB3), StartCodeScanner::kNone);
}

// The frame duration follows frame_rate_code and shrinks as the sequence
// extension raises the rate by (n + 1) / (d + 1).
TEST(FrameRateTableTest, DurationsRatesAndTheHdv720Rule) {
  struct Case {
    int code, n, d;
    std::int32_t duration;
  };
  // Twice the rate halves the duration, half the rate doubles it, 2/3 of it
  // makes it 3/2; durations with an extension come from the exact rate, not
  // from the rounded duration (3003, not twice 1502).
  const Case cases[] = {
      {1, 0, 0, 3754}, {2, 0, 0, 3750}, {3, 0, 0, 3600}, {4, 0, 0, 3003}, {5, 0, 0, 3000},
      {6, 0, 0, 1800}, {7, 0, 0, 1502}, {8, 0, 0, 1500}, {3, 1, 0, 1800}, {4, 0, 1, 6006},
      {5, 1, 2, 4500}, {7, 0, 1, 3003}, {0, 0, 0, 0},    {9, 0, 0, 0},    {15, 0, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FrameDuration90k(c.code, c.n, c.d), c.duration) << c.code << " " << c.n << "/" << c.d;

  ASSERT_NE(FindFrameRate(4), nullptr);
  EXPECT_EQ(FindFrameRate(4)->numerator, 30000);
  EXPECT_EQ(FindFrameRate(4)->denominator, 1001);
  EXPECT_FLOAT_EQ(FindFrameRate(7)->nominal, 59.94f);
  EXPECT_EQ(FindFrameRate(0), nullptr);
  EXPECT_EQ(FindFrameRate(9), nullptr);

  // 720p HDV at 50 and 59.94 carries 25 and 23.976 pictures a second;
  // 1440-wide streams and other rates keep theirs.
  EXPECT_EQ(HDVRecordedRateCode(6, 1280), 3);
  EXPECT_EQ(HDVRecordedRateCode(7, 1280), 1);
  EXPECT_EQ(HDVRecordedRateCode(8, 1280), 8);
  EXPECT_EQ(HDVRecordedRateCode(6, 1440), 6);
  EXPECT_EQ(HDVRecordedRateCode(7, 1920), 7);
}

}  // namespace
}  // namespace qd::mpeg
