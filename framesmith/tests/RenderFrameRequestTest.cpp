/*
 * Checks the key a render request gets from its parameters, the render scale and node times
 * computed for it, and the setups it refuses. Two of the tests write their cases as lines of
 * numbers, hand them to a Python script that works out the answers independently, and read the
 * replies back in the order the lines were written, so the loop that writes and the loop that
 * reads must walk the same list.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "framesmith/Inc/CutlistRenderer.h"
#include "framesmith/Inc/RenderFrameRequest.h"
#include "framesmith/tests/RenderQueueFixture.h"
#include "framesmith/tests/TestFrames.h"
#include "testing/Tools.h"

namespace {

using QV::RenderFrameRequest;
using namespace yulmediatypes;

// python3-xxhash's reading of a request key: the seed text, the 16 bytes of
// the frame hash, each format's two little-endian words, the composite byte
// and both qualities.
const char* const kKeyJudge = R"(import sys, os, struct
sys.path.insert(0, os.path.join(os.environ['KELVRA_SOURCE_DIR'], 'framesmith', 'tests'))
from hash_state import mix, guid
for line in open(sys.argv[1]):
    v = [int(x) for x in line.split()]
    w = [0, 0, 0, 0]
    mix(w, b'Hash Including Render Params')
    mix(w, bytes(v[:16]))
    n = v[16]
    for i in range(n):
        mix(w, struct.pack('<II', v[17 + 2 * i], v[18 + 2 * i]))
    rest = v[17 + 2 * n:]
    mix(w, bytes([rest[0]]))
    mix(w, struct.pack('<I', rest[1]))
    mix(w, struct.pack('<I', rest[2]))
    print(guid(w))
)";

struct KeyCase {
  com::GUID frameHash;
  std::vector<PixelFormat> formats;
  bool composite;
  std::uint32_t quality, deinterlace;
};

// Rows two to five each change one input of the first row: the composite flag, the quality, the
// deinterlace value, and an added format. Their keys must therefore differ from each other as well
// as match the script. The last row uses 0xFFFFFFFF values, which would reach the script as
// negative numbers and be refused by its unsigned packing if they were written as signed.
TEST(RenderRequestKey, MatchesPythonXxhashAndSeparatesWhatTheFrameShows) {
  const com::GUID hash{0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
  const std::vector<KeyCase> cases = {
      {hash, {kPixelFormat_BGRA_4444_8u}, false, 3, 3},
      {hash, {kPixelFormat_BGRA_4444_8u}, true, 3, 3},
      {hash, {kPixelFormat_BGRA_4444_8u}, false, 4, 3},
      {hash, {kPixelFormat_BGRA_4444_8u}, false, 3, 2},
      {hash, {kPixelFormat_BGRA_4444_8u, kPixelFormat_VUYA_4444_8u}, false, 3, 3},
      {com::GUID{0xFFFFFFFF, 0, 0, {}}, {PixelFormat{0xFFFFFFFF, 0x600}}, false, 0, 0xFFFFFFFF},
  };
  std::string lines;
  for (const KeyCase& c : cases) {
    // The hash goes out as its bytes in memory, since the script mixes raw bytes. On a
    // little-endian machine data1 0x01020304 is written as 4 3 2 1 and data2 0x0506 as 6 5.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&c.frameHash);
    for (int i = 0; i < 16; ++i) lines += std::to_string(bytes[i]) + " ";
    // The count comes before the pairs so the script can find what follows them: with one format
    // the pair fills positions 17 and 18 and the composite flag is at 19, with two formats it is
    // at 21.
    lines += std::to_string(c.formats.size());
    for (const PixelFormat& f : c.formats)
      lines += " " + std::to_string(f.fourCC) + " " + std::to_string(f.properties);
    lines += " " + std::to_string(c.composite ? 1 : 0) + " " + std::to_string(c.quality) + " " +
             std::to_string(c.deinterlace) + "\n";
  }
  int status = 0;
  std::istringstream out(framesmith_test::RunPythonJudge("requestkey", kKeyJudge, lines, &status));
  ASSERT_EQ(status, 0) << "python3-xxhash is missing (scripts/install-deps installs it)";
  std::vector<std::string> seen;
  for (const KeyCase& c : cases) {
    std::string expected;
    ASSERT_TRUE(out >> expected);
    const std::string mine =
        QV::MixRequestKey(c.frameHash, c.formats, c.composite, c.quality, c.deinterlace).ToString();
    EXPECT_EQ(mine, expected);
    for (const std::string& other : seen) EXPECT_NE(mine, other);
    seen.push_back(mine);
  }
}

// With no producer the request can only show black, so its key has to follow from the render
// parameters alone. The two requests ask for the same size and format and differ in their first
// two arguments, 1 and 910 against 2 and 100.
TEST(RenderRequestKey, WithoutAProducerTheBlackFrameKeyOfTheRenderFormat) {
  auto client = std::make_shared<framesmith_test::RecordingClient>();
  RenderFrameRequest a =
      framesmith_test::MakeRequest(1, 910, client, 640, 360, PixelFormat{0x32595559, 0x600});
  RenderFrameRequest b =
      framesmith_test::MakeRequest(2, 100, client, 640, 360, PixelFormat{0x32595559, 0x600});
  // Packed chroma cannot be rendered into: BGRA 8-bit is.
  EXPECT_EQ(a.GetRenderPixelFormat(), kPixelFormat_BGRA_4444_8u);
  EXPECT_EQ(a.key(), b.key()) << "priority and tag are not what the frame shows";
  QV::RenderParams params = a.MakeRenderParams();
  EXPECT_EQ(a.key(), QV::BlackFrameHash(params));
  EXPECT_EQ(params.width, 640u);
  EXPECT_EQ(params.pixelFormat, kPixelFormat_BGRA_4444_8u);
}

TEST(RenderRequest, RefusesEmptyRectanglesAndFormatLists) {
  RenderFrameRequest::Setup good;
  good.sourceRect = {0, 0, 10, 10};
  good.outputRect = {0, 0, 10, 10};
  good.requestedFormats = {kPixelFormat_BGRA_4444_8u};
  EXPECT_NO_THROW(RenderFrameRequest{good});
  struct Case {
    KWB::ParamRect source, output;
    bool formats;
    const char* message;
  };
  // Each row spoils one rule of the good setup. Rectangles are left, top, right, bottom, so {0, 5,
  // 10, 5} has height 5 - 5 = 0 and {3, 0, 2, 10} has width 2 - 3 = -1. Zero and negative extents
  // are both refused, and the exception text is the failed condition itself.
  const Case cases[] = {
      {{0, 5, 10, 5}, {0, 0, 10, 10}, true, "inSourceRect.Height() > 0"},
      {{3, 0, 2, 10}, {0, 0, 10, 10}, true, "inSourceRect.Width() > 0"},
      {{0, 0, 10, 10}, {0, 0, 10, -1}, true, "inOutputRect.Height() > 0"},
      {{0, 0, 10, 10}, {0, 0, 0, 10}, true, "inOutputRect.Width() > 0"},
      {{0, 0, 10, 10}, {0, 0, 10, 10}, false, "mRequestedFormats.size() > 0"},
  };
  for (const Case& c : cases) {
    RenderFrameRequest::Setup setup = good;
    setup.sourceRect = c.source;
    setup.outputRect = c.output;
    if (!c.formats) setup.requestedFormats.clear();
    try {
      RenderFrameRequest request(setup);
      ADD_FAILURE() << c.message;
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

TEST(RenderRequest, RenderScaleAndNodeTimes) {
  struct Case {
    KWB::ParamRect source;
    PixelAspectRatio sourceRatio;
    KWB::ParamRect output;
    PixelAspectRatio outputRatio;
    float scale;
  };
  const Case cases[] = {
      // The shapes agree within 0.025 and still the smaller ratio is taken.
      {{0, 0, 1920, 1080}, {1, 1}, {0, 0, 864, 480}, {1, 1}, 480.0f / 1080.0f},
      {{0, 0, 1920, 1080}, {1, 1}, {0, 0, 1280, 720}, {1, 1}, 1280.0f / 1920.0f},
      // Anamorphic DV widescreen: 720 x 576 at 64:45 is 1024 square pixels.
      {{0, 0, 720, 576}, {64, 45}, {0, 0, 1024, 576}, {1, 1}, 1.0f},
      // Different shapes: the smaller axis.
      {{0, 0, 1920, 1080}, {1, 1}, {0, 0, 720, 576}, {1, 1}, 720.0f / 1920.0f},
      // An odd square width stretched from a wider even one counts one more.
      {{0, 0, 720, 480}, {4095, 4096}, {0, 0, 1440, 960}, {1, 1}, 2.0f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(QV::ComputeRenderScale(c.source, c.sourceRatio, c.output, c.outputRatio), c.scale)
        << c.output.right;
  }
  // Field type 1 gives the frame's start and then the time half a frame later, type 2 the same two
  // times swapped, and type 0 the start twice. An NTSC frame is 8475667200 ticks, so type 1 at 100
  // gives 100 and 4237833700. A zero rate has no frame length, so both times stay at 100 even for
  // type 2.
  const FrameRate ntsc = kFrameRate_VideoNTSC;
  const TickTime field = ntsc.GetTicksPerFrame() / 2;
  EXPECT_EQ(QV::MakeNodeTimes(100, ntsc, 1), (YW::TickTimeRange{100, 100 + field}));
  EXPECT_EQ(QV::MakeNodeTimes(100, ntsc, 2), (YW::TickTimeRange{100 + field, 100}));
  EXPECT_EQ(QV::MakeNodeTimes(100, ntsc, 0), (YW::TickTimeRange{100, 100}));
  EXPECT_EQ(QV::MakeNodeTimes(100, kFrameRate_Zero, 2), (YW::TickTimeRange{100, 100}));
}

// The render scale and node times of many shapes and rates, judged by
// python's exact fractions: the square-pixel widths rounded half away from
// zero, the scales as the single-precision numbers nearest the exact
// quotients, the shape test on exact ratios, one field as half a frame of
// the rate's exact tick count.
TEST(RenderRequest, RenderScaleAndNodeTimesMatchAFractionsModel) {
  // When the two shapes differ by less than 1/40 the script takes the larger axis ratio, otherwise
  // the smaller, with 1920x1080 to 864x480 held to the smaller as a special case. For 1920x1080 to
  // 1280x725 the shapes are 1.7778 and 1.7655, so the answer is 725/1080 = 0.6713 rather than
  // 0.6667. Gaps within a billionth of 1/40 are answered with the word edge, because
  // floating-point rounding could put them on either side.
  const char* judge = R"(
import struct, sys
from fractions import Fraction as F
import numpy as np

def nearest32(q):
    x = np.float32(float(q))
    best = None
    for c in (np.nextafter(x, np.float32(-np.inf)), x, np.nextafter(x, np.float32(np.inf))):
        d = abs(F(float(c)) - q)
        bits = struct.unpack('<I', struct.pack('<f', float(c)))[0]
        if best is None or d < best[0] or (d == best[0] and bits % 2 == 0):
            best = (d, bits)
    return best[1]

def square(width, n, d):
    if n <= 0 or d <= 0:
        return width
    x = F(width) * n / d
    r = (abs(x) + F(1, 2)).numerator // (abs(x) + F(1, 2)).denominator
    return r if x >= 0 else -r

def scale(sw, sh, sn, sd, ow, oh, on, od):
    w1, h1, w2, h2 = square(sw, sn, sd), sh, square(ow, on, od), oh
    if w1 % 2 != 0 and w2 % 2 == 0 and w1 < sw and w1 < w2:
        w1 += 1
    if h1 <= 0 or h2 <= 0 or w1 <= 0:
        return '0'
    x, y = F(w2, w1), F(h2, h1)
    if (w1, h1, w2, h2) == (1920, 1080, 864, 480):
        return '%08x' % nearest32(min(x, y))
    gap = abs(F(w1, h1) - F(w2, h2))
    if abs(gap - F(1, 40)) < F(1, 10**9):
        return 'edge'
    return '%08x' % nearest32(max(x, y) if gap < F(1, 40) else min(x, y))

for line in open(sys.argv[1]):
    v = line.split()
    if v[0] == 's':
        print(scale(*map(int, v[1:])))
    else:
        t, num, den, field = map(int, v[1:])
        if num == 0:
            print(t, t)
            continue
        d = F(254016000000 * den, num) / 2
        assert d.denominator == 1
        d = d.numerator
        print(*((t, t + d) if field == 1 else (t + d, t) if field == 2 else (t, t)))
)";
  struct Shape {
    std::int32_t sw, sh;
    PixelAspectRatio sr;
    std::int32_t ow, oh;
    PixelAspectRatio orr;
  };
  // A zero or negative extent must give scale 0, and a pixel ratio with a zero in it leaves the
  // width as it is. At 1280x731 the shape gap is 0.0267 and the smaller ratio applies; at 1280x730
  // it is 0.0244 and the larger does.
  std::vector<Shape> shapes = {
      {1920, 1080, {1, 1}, 864, 480, {1, 1}},
      {720, 576, {64, 45}, 1024, 576, {1, 1}},
      {720, 480, {4095, 4096}, 1440, 960, {1, 1}},
      {1920, 0, {1, 1}, 1280, 720, {1, 1}},
      {1920, 1080, {1, 1}, 1280, -4, {1, 1}},
      {-720, 480, {1, 1}, 720, 480, {1, 1}},
      {720, 480, {0, 1}, 720, 480, {1, 0}},
      // Shapes on either side of the 0.025 the shape test allows.
      {1920, 1080, {1, 1}, 1280, 731, {1, 1}},
      {1920, 1080, {1, 1}, 1280, 725, {1, 1}},
      {1920, 1080, {1, 1}, 1280, 730, {1, 1}},
      {720, 576, {16, 15}, 768, 567, {1, 1}},
  };
  const PixelAspectRatio ratios[] = {{1, 1},   {64, 45}, {16, 15},     {8, 9}, {4, 3},
                                     {10, 11}, {40, 33}, {4095, 4096}, {2, 1}};
  const std::int32_t sizes[] = {1,   2,   352,  480,  575,  576,  639,  720,
                                721, 960, 1080, 1280, 1440, 1920, 2048, 4096};
  std::mt19937 random(65);
  const auto pick = [&](const auto& list) { return list[random() % std::size(list)]; };
  // The seed is fixed and a braced list is evaluated from left to right, so each run draws the
  // same 600 shapes. Passing the picks as plain function arguments would leave their order to the
  // compiler.
  for (int i = 0; i < 600; ++i)
    shapes.push_back({pick(sizes), pick(sizes), pick(ratios), pick(sizes), pick(sizes), pick(ratios)});
  struct Times {
    TickTime t;
    FrameRate rate;
    std::int32_t num, den;
    std::uint32_t field;
  };
  std::vector<Times> times;
  const std::pair<FrameRate, std::pair<std::int32_t, std::int32_t>> rates[] = {
      {kFrameRate_VideoNTSC, {30000, 1001}}, {kFrameRate_VideoPAL, {25, 1}},
      {kFrameRate_23976, {24000, 1001}},     {kFrameRate_VideoNTSC_HD, {60000, 1001}},
      {kFrameRate_Video60, {60, 1}},         {kFrameRate_Zero, {0, 1}}};
  for (const auto& [rate, fraction] : rates)
    for (std::uint32_t field = 0; field <= 4; ++field)
      for (const TickTime t : {TickTime{0}, TickTime{-8475667200}, TickTime{123456789012345}})
        times.push_back({t, rate, fraction.first, fraction.second, field});

  // The first letter of a line picks the script's branch. A shape line yields one word and a time
  // line two numbers, and the shapes go first, so the replies are read shapes first as well.
  std::string lines;
  for (const Shape& c : shapes) {
    lines += "s " + std::to_string(c.sw) + " " + std::to_string(c.sh) + " " + std::to_string(c.sr.numerator) +
             " " + std::to_string(c.sr.denominator) + " " + std::to_string(c.ow) + " " +
             std::to_string(c.oh) + " " + std::to_string(c.orr.numerator) + " " +
             std::to_string(c.orr.denominator) + "\n";
  }
  for (const Times& c : times) {
    lines += "t " + std::to_string(c.t) + " " + std::to_string(c.num) + " " + std::to_string(c.den) + " " +
             std::to_string(c.field) + "\n";
  }
  int status = 0;
  std::istringstream out(framesmith_test::RunPythonJudge("renderscale", judge, lines, &status));
  ASSERT_EQ(status, 0);
  int judged = 0;
  for (const Shape& c : shapes) {
    std::string expected;
    ASSERT_TRUE(out >> expected);
    if (expected == "edge") continue;
    const float scale = QV::ComputeRenderScale({0, 0, c.sw, c.sh}, c.sr, {0, 0, c.ow, c.oh}, c.orr);
    char bits[16];
    // Comparing bit patterns catches an error in the last place that printed decimals could hide;
    // 1.0 is 3f800000. Zero is compared as a plain 0, and since negative zero also equals 0.0f,
    // either sign passes.
    std::snprintf(bits, sizeof bits, "%08x", std::bit_cast<std::uint32_t>(scale));
    EXPECT_EQ(scale == 0.0f ? std::string("0") : std::string(bits), expected)
        << c.sw << "x" << c.sh << " " << c.sr.numerator << ":" << c.sr.denominator << " -> " << c.ow << "x"
        << c.oh << " " << c.orr.numerator << ":" << c.orr.denominator << " gave " << scale;
    ++judged;
  }
  // There are 611 shapes, 11 written out and 600 drawn, so at most 20 may be left out as edge
  // cases before this fails.
  EXPECT_GT(judged, 590);
  for (const Times& c : times) {
    TickTime first = 0, second = 0;
    ASSERT_TRUE(out >> first >> second);
    EXPECT_EQ(QV::MakeNodeTimes(c.t, c.rate, c.field), (YW::TickTimeRange{first, second}))
        << c.t << " at " << c.num << "/" << c.den << ", field type " << c.field;
  }
}

}  // namespace
