#include <gtest/gtest.h>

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
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&c.frameHash);
    for (int i = 0; i < 16; ++i) lines += std::to_string(bytes[i]) + " ";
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
  const FrameRate ntsc = kFrameRate_VideoNTSC;
  const TickTime field = ntsc.GetTicksPerFrame() / 2;
  EXPECT_EQ(QV::MakeNodeTimes(100, ntsc, 1), (YW::TickTimeRange{100, 100 + field}));
  EXPECT_EQ(QV::MakeNodeTimes(100, ntsc, 2), (YW::TickTimeRange{100 + field, 100}));
  EXPECT_EQ(QV::MakeNodeTimes(100, ntsc, 0), (YW::TickTimeRange{100, 100}));
  EXPECT_EQ(QV::MakeNodeTimes(100, kFrameRate_Zero, 2), (YW::TickTimeRange{100, 100}));
}

}  // namespace
