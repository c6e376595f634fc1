/*
 * Checks the peak strip's painting and layout arithmetic through static calls on plain byte
 * buffers, with no window involved. Peak columns are compared with an independent model: a Python
 * script writes the histories, the test paints them into texture files, and a second run of the
 * script reports the differences per texture. The remaining tests hold hand-computed numbers for
 * the column count, the mapping from time to column, mark positions, lanes and alert rectangles.
 * Buffers are prefilled with 0xEE, so a byte that should stay untouched can be told from one that
 * was cleared or painted.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "Source/UI/FieldMonitor/PeakStripPainter.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

using kelvra::mezzanine::PeakStripMark;
using kelvra::mezzanine::PeakStripPainter;
using kelvra::ui::ClipAudioHistory;
using Timeline = PeakStripPainter::Timeline;

constexpr std::int64_t kSecond = PeakStripPainter::kTicksPerSecond;
constexpr std::int64_t kPalFrame = kSecond / 25;
constexpr int kW = PeakStripPainter::kTextureWidth;
constexpr int kH = PeakStripPainter::kTextureHeight;

// python3 writes the histories with struct and, in a second run, compares
// the textures we painted with its own numpy model of the peak columns.
std::string Model() {
  // Without the environment variable the script is looked up from the current directory, so the
  // test then has to start at the source root.
  const char* root = std::getenv("KELVRA_SOURCE_DIR");
  return "/usr/bin/python3 " + kelvra::testkit::Quote(std::string(root ? root : ".") +
                                                      "/kelvra/Source/UI/FieldMonitor/tests/peak_model.py");
}

// A file that cannot be opened gives an empty string, which the caller's size check turns into a
// failure.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PeakStripPainter, PeakColumnsMatchANumpyModelOfHistoriesMadeByStruct) {
  if (!kelvra::testkit::HaveTool("/usr/bin/python3") ||
      !kelvra::testkit::RunCommand("/usr/bin/python3 -c 'import numpy'"))
    GTEST_SKIP() << "python3 with numpy missing";
  const std::string folder = kelvra::testkit::TempPath("peaks");
  ASSERT_TRUE(kelvra::testkit::RunCommand("mkdir -p " + kelvra::testkit::Quote(folder)));
  const std::string run = Model();
  std::istringstream made(kelvra::testkit::RunTool(run + " make " + kelvra::testkit::Quote(folder)));
  // The script prints one line per history: its number, 0 or 1 for live, and a name that takes the
  // rest of the line because it may contain spaces.
  int index = 0, live = 0, cases = 0;
  std::string name;
  while (made >> index >> live && std::getline(made, name)) {
    const std::string bytes = ReadAll(folder + "/h" + std::to_string(index) + ".bin");
    // This must stop the test before the copy below, since a longer file would write past the end
    // of the history's bytes.
    ASSERT_EQ(bytes.size(), ClipAudioHistory::kBytes);
    ClipAudioHistory history;
    std::copy(bytes.begin(), bytes.end(), history.MutableBytes());
    // Exactly the texture's bytes, so a write outside it shows under ASan;
    // a byte the painter must not touch keeps 0xEE.
    std::vector<std::uint8_t> texture(kW * kH, 0xEE);
    PeakStripPainter::PaintPeaks(history, live != 0, texture.data(), kW);
    const float columns = PeakStripPainter::ColumnCount(live != 0, history);
    // Columns from the count up to the texture's width belong to nobody: with 629 columns, 629 to
    // kW - 1 must still hold the fill value in every row.
    for (int row = 0; row < kH; ++row)
      for (int x = static_cast<int>(columns); x < kW; ++x) ASSERT_EQ(texture[row * kW + x], 0xEE) << name;
    // The texture goes to the model with its untouched bytes as zero, so the fill value does not
    // count as a difference.
    std::replace(texture.begin(), texture.end(), std::uint8_t{0xEE}, std::uint8_t{0});
    kelvra::testkit::WriteFile(folder + "/t" + std::to_string(index) + ".bin",
                               std::string(texture.begin(), texture.end()));
    ++cases;
  }
  // Without this count, a script that printed nothing would let the loop run zero times and the
  // test pass.
  EXPECT_EQ(cases, 6);
  std::istringstream checked(kelvra::testkit::RunTool(run + " check " + kelvra::testkit::Quote(folder)));
  for (std::string line; std::getline(checked, line);) {
    // A line starts with the number of differing pixels, and stoi ignores whatever text follows
    // it.
    EXPECT_EQ(std::stoi(line), 0) << "pixels differ from the model: " << line;
    // Counting down catches both a missing line (the rest stays above 0) and a surplus one (it
    // falls below 0).
    --cases;
  }
  EXPECT_EQ(cases, 0) << "the model did not check every texture";
}

TEST(PeakStripPainter, ColumnsSpanTheHistoryOr629) {
  ClipAudioHistory history;
  EXPECT_EQ(PeakStripPainter::ColumnCount(false, history), 629.0f) << "an empty history";
  EXPECT_EQ(PeakStripPainter::ColumnCount(true, history), 629.0f);
  // The history's column count is a little-endian number starting at byte 8204: 44 + 1 * 256 =
  // 300.
  history.MutableBytes()[8204] = 44;
  history.MutableBytes()[8205] = 1;  // 300
  EXPECT_EQ(PeakStripPainter::ColumnCount(false, history), 300.0f);
  EXPECT_EQ(PeakStripPainter::ColumnCount(true, history), 629.0f) << "live shows the recent history";
  // The third byte adds 65,536, making 65,836, far more than the 1,024 columns a history can give.
  history.MutableBytes()[8206] = 1;
  EXPECT_EQ(PeakStripPainter::ColumnCount(false, history), 1024.0f) << "a count above the entries is cut";
}

TEST(PeakStripPainter, TimeMapping) {
  const double endSeconds = 100.0;
  // The last field is the column count. A recorded clip maps linearly, so 25 s of 100 s is a
  // quarter whatever the number of columns.
  Timeline clip{static_cast<std::int64_t>(endSeconds) * kSecond, kPalFrame, false, 300};
  EXPECT_DOUBLE_EQ(PeakStripPainter::TimeToFraction(25.0, clip), 0.25);
  Timeline empty = clip;
  empty.endTime = 0;
  EXPECT_EQ(PeakStripPainter::TimeToFraction(25.0, empty), 0.0) << "no end time never divides";

  // Live: frames back from the end, 64 columns per group, each group twice
  // the frames of the next newer one.
  Timeline live{static_cast<std::int64_t>(endSeconds) * kSecond, kPalFrame, true, 629};
  struct Case {
    double framesBack;
    int column;
  };
  // Group g starts 64 * (2^g - 1) frames back, at 0, 64, 192 and 448, and one of its columns holds
  // 2^g frames. For 191 frames back: group 1, (191 - 64) / 2 = 63 columns into it, so 629 - 64 -
  // 63 = 502. The last case starts group 10, 640 columns back, and so lies left of the strip.
  const Case cases[] = {{0, 629},   {63, 566},  {64, 565},  {65, 565},  {66, 564},
                        {191, 502}, {192, 501}, {447, 438}, {448, 437}, {64 * 1023, 629 - 640}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.framesBack);
    EXPECT_DOUBLE_EQ(PeakStripPainter::TimeToFraction(endSeconds - c.framesBack / 25.0, live),
                     c.column / 629.0);
  }
  // The right side is clamped but the left is not: a time too old for the strip keeps a negative
  // fraction.
  EXPECT_EQ(PeakStripPainter::TimeToFraction(endSeconds + 1, live), 1.0) << "past the live end";
  EXPECT_LT(PeakStripPainter::TimeToFraction(-1e12, live), 0.0);
  // No frame duration yet: NTSC frames.
  Timeline ntsc = live;
  ntsc.frameDuration = 0;
  // The 64 NTSC frames last about 2.14 s. Counted as PAL frames that would be some 53 frames back,
  // near column 576 instead of 565.
  EXPECT_DOUBLE_EQ(PeakStripPainter::TimeToFraction(endSeconds - 64 * 1.001 / 30, ntsc), 565 / 629.0);
}

TEST(PeakStripPainter, MarkColumns) {
  // 300 columns over 10 s make 30 columns per second, the factor behind the numbers below.
  const Timeline clip{10 * kSecond, kPalFrame, false, 300};
  struct Case {
    const char* name;
    std::int64_t start, duration;
    bool open;
    int x, width;
  };
  // A width is at least 3 columns, then cut at the right edge: one PAL frame is 1.2 columns,
  // raised to 3, and from column 299 only 1 is left. A negative duration counts as open even
  // without the flag. A negative start moves to column 0 but keeps its full width of 30.
  const Case cases[] = {
      {"a second", 2 * kSecond, kSecond, false, 60, 30},
      {"shorter than a column", 5 * kSecond, 1, false, 150, 3},
      {"starts at the very end", 10 * kSecond, kPalFrame, false, 300, 0},
      {"near the end keeps inside", 299 * kSecond / 30, kPalFrame, false, 299, 1},
      {"open reaches the right edge", 4 * kSecond, -1, true, 120, 180},
      {"still open by its end time", 4 * kSecond, -1, false, 120, 180},
      {"negative start", -kSecond, kSecond, false, 0, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PeakStripMark mark;
    mark.start = c.start;
    mark.duration = c.duration;
    mark.open = c.open;
    PeakStripPainter::LayoutMark(mark, clip);
    EXPECT_EQ(mark.x, c.x);
    EXPECT_EQ(mark.width, c.width);
  }
  // A dragged marker moves with every mark in its column, within 0..W.
  PeakStripMark mark;
  mark.start = 5 * kSecond;
  // The mark at 5 s lies in column 150, the column being dragged, so it goes to 400 and is held at
  // 300. It keeps its width of 3 there, unlike a mark whose own start is the very end.
  PeakStripPainter::LayoutMark(mark, clip, 150, 400);
  EXPECT_EQ(mark.x, 300);
  EXPECT_EQ(mark.width, 3);
  PeakStripPainter::LayoutMark(mark, clip, 149, 400);
  EXPECT_EQ(mark.x, 150) << "another column does not move";
}

TEST(PeakStripPainter, LanesFromTheTop) {
  struct Case {
    std::uint32_t type;
    int firstRow;
    std::uint32_t colour;
  };
  // Comment markers 0-4 (drawn as icons), clipping 1 6-10, noise 1 11-15,
  // too bright 17-21, too dark 22-26, noise 2 27-31, clipping 2 33-37,
  // dropped frames 38-42.
  const Case cases[] = {{12, 0, 0xFFFF00FF}, {2, 6, 0xFFFF0000},  {6, 11, 0xFFFFFF00}, {1, 17, 0xE0FFFFFF},
                        {0, 22, 0xE0FFFFFF}, {7, 27, 0xFFFFFF00}, {3, 33, 0xFFFF0000}, {13, 38, 0xFFFF8000}};
  // Rows are fixed pixels from the top, so a taller window must not stretch or shift the lanes.
  for (float windowHeight : {44.0f, 64.0f, 400.0f}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "type " << c.type << " in a window " << windowHeight << " high");
      PeakStripMark mark;
      mark.type = c.type;
      PeakStripPainter::PlaceMarkLane(mark, windowHeight, 5.5f);
      EXPECT_EQ(mark.y, c.firstRow);
      EXPECT_EQ(mark.height, 5);
      EXPECT_EQ(mark.colour, c.colour);
    }
  }
  // Types without a lane answer -1, and so must a number far beyond the known types.
  for (std::uint32_t hidden : {4u, 5u, 8u, 9u, 10u, 11u, 14u, 0xFFFFFFFFu})
    EXPECT_EQ(PeakStripPainter::StyleOf(hidden).lane, -1) << hidden;
}

TEST(PeakStripPainter, AlertsPaintTheirRectanglesAndNothingOutside) {
  // A texture of exactly 1024 x 44 words: ASan reports any write outside.
  std::vector<std::uint8_t> texture(4 * kW * kH, 0xEE);
  std::vector<PeakStripMark> closed(1), open(1), wild(4);
  // Painting goes by the column, row, width and height (10, 6, 3, 5 here); the zero start and
  // duration play no part.
  closed[0] = {0, 0, 10, 6, 3, 5, 0xFFFF0000, false, u"", 2};
  open[0] = {0, 0, 20, 33, 1004, 5, 0xFFFFFF00, true, u"", 7};
  // Marks pushed past the edges: at column W with the least width, rows
  // below the texture (a tall window's lanes) and above it.
  wild[0] = {0, 0, kW, 6, 3, 5, 0xFF00FF00, false, u"", 2};
  // Only column 1023 and rows 40 to 43 of this one lie inside the texture.
  wild[1] = {0, 0, kW - 1, 40, 3, 12, 0xFF00FF00, false, u"", 3};
  // Cut at the top left, this leaves columns 0 to 4 and rows 0 to 8.
  wild[2] = {0, 0, -5, -3, 10, 12, 0xFF00FF00, false, u"", 12};
  wild[3] = {0, 0, 500, 200, 3, 5, 0xFF00FF00, false, u"", 3};
  PeakStripPainter::PaintAlerts({&closed, &open, &wild}, kW, texture.data(), 4 * kW);
  auto pixel = [&](int x, int y) {
    std::uint32_t v;
    std::memcpy(&v, &texture[4 * (y * kW + x)], 4);
    return v;
  };
  EXPECT_EQ(pixel(10, 6), 0xFFFF0000u);
  EXPECT_EQ(pixel(12, 10), 0xFFFF0000u);
  // One column right of the mark: zero rather than 0xEE, because painting first clears the area it
  // covers.
  EXPECT_EQ(pixel(13, 6), 0u);
  EXPECT_EQ(pixel(10, 11), 0u);
  EXPECT_EQ(pixel(1023, 37), 0xFFFFFF00u) << "the open alert reaches the right edge";
  EXPECT_EQ(pixel(1023, 43), 0xFF00FF00u);
  EXPECT_EQ(pixel(0, 0), 0xFF00FF00u);

  // Only W columns are cleared and painted; the rest stays as it was.
  std::vector<std::uint8_t> narrow(4 * kW * kH, 0xEE);
  // The open mark spans columns 20 to 1023, so a width of 300 must cut it after column 299.
  PeakStripPainter::PaintAlerts({&open}, 300, narrow.data(), 4 * kW);
  std::uint32_t v;
  std::memcpy(&v, &narrow[4 * (33 * kW + 299)], 4);
  EXPECT_EQ(v, 0xFFFFFF00u);
  std::memcpy(&v, &narrow[4 * (33 * kW + 300)], 4);
  EXPECT_EQ(v, 0xEEEEEEEEu);
}

}  // namespace
