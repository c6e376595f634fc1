/*
 * Checks how still images are keyed, cached and conformed to the shape asked for. The provider is
 * asked for an image once; its frame, or a placeholder, becomes the base in the shared cache, and
 * other shapes are made from that base. The registered provider and the cache are both shared by
 * the whole process, so the fixture resets them around each test and entry counts are taken
 * relative to a starting value.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "Pictline/SharedVideoFrameCache.h"
#include "framesmith/Inc/StaticImageFactory.h"
#include "framesmith/tests/TestFrames.h"

namespace {

using framesmith_test::Fill;
using framesmith_test::MakeFrame;
using framesmith_test::Row;
using QV::StaticImageFactory;
using namespace yulmediatypes;

int gProviderCalls = 0;

// Image 7 is a 64 x 32 BGRA picture of one colour; other ids have none.
KWB::InterfaceRef<YW::IVideoFrame> Provide(std::int32_t id) {
  // Counted before the id is looked at, so asking for a picture that does not exist counts too;
  // the placeholder test relies on this.
  ++gProviderCalls;
  if (id != 7) return {};
  YW::VideoFrameRef frame = MakeFrame(kPixelFormat_BGRA_4444_8u, 64, 32);
  // The samples are in B, G, R, A order, so 30 is the one at offset 2.
  Fill(frame, {10, 20, 30, 255});
  return frame;
}

class StillImages : public ::testing::Test {
 protected:
  void SetUp() override {
    // A base left over from an earlier test would be found in the cache, and the provider would
    // not be called as the counts expect. Entries still held elsewhere survive this.
    PQ::SharedVideoFrameCache::PurgeUnused();
    gProviderCalls = 0;
    StaticImageFactory::Register(&Provide);
  }
  // Later tests in the process must not meet this provider.
  void TearDown() override { StaticImageFactory::Register(nullptr); }
};

// Compares the cache key with one computed independently in Python, so a change in field order,
// width or sign shows up as a different key.
TEST(StillImageKey, MatchesPythonXxhash) {
  // Tried first, so that a missing module gives a clear message instead of a failing judge script.
  int status = 0;
  kelvra::testkit::RunTool("/usr/bin/python3 -c 'import xxhash'", &status);
  ASSERT_EQ(status, 0) << "python3-xxhash is missing (scripts/install-deps installs it)";
  struct Row {
    // The rows include negative ids, the largest width, a negative aspect and a quality of -1,
    // where signed and unsigned packing could be confused.
    std::int32_t id;
    std::uint32_t width, height;
    PixelFormat format;
    PixelAspectRatio aspect;
    std::int32_t quality;
  } const rows[] = {
      {7, 720, 480, kPixelFormat_BGRA_4444_8u, kPixelAspectRatio_DVNTSC, 4},
      {1, 0, 0, kPixelFormat_Any, kPixelAspectRatio_Any, -1},
      {-2, 0xFFFFFFFFu, 1, kPixelFormat_VUYA_4444_16u, {-1, 0}, 3},
  };
  // Mixes a name prefix and then each field as little-endian 32-bit values in argument order.
  // `v[0]` to `v[7]` are the numbers of one input line, so this and the loop writing `lines` must
  // change together.
  const char* const judge = R"(import sys, os, struct
sys.path.insert(0, os.path.join(os.environ['KELVRA_SOURCE_DIR'], 'framesmith', 'tests'))
from hash_state import mix, guid
for line in open(sys.argv[1]):
    v = [int(x) for x in line.split()]
    w = [0, 0, 0, 0]
    mix(w, b'QV::StaticImageFactory::MakeImageCacheKey')
    mix(w, struct.pack('<i', v[0])); mix(w, struct.pack('<I', v[1])); mix(w, struct.pack('<I', v[2]))
    mix(w, struct.pack('<II', v[3], v[4])); mix(w, struct.pack('<ii', v[5], v[6])); mix(w, struct.pack('<i', v[7]))
    print(guid(w))
)";
  std::string lines;
  for (const Row& r : rows) {
    lines += std::to_string(r.id) + " " + std::to_string(r.width) + " " + std::to_string(r.height) + " " +
             std::to_string(r.format.fourCC) + " " + std::to_string(r.format.properties) + " " +
             std::to_string(r.aspect.numerator) + " " + std::to_string(r.aspect.denominator) + " " +
             std::to_string(r.quality) + "\n";
  }
  std::istringstream out(framesmith_test::RunPythonJudge("stillkey", judge, lines, &status));
  ASSERT_EQ(status, 0);
  for (const Row& r : rows) {
    std::string expected;
    // The judge prints one key per row in the same order; output that is too short fails here.
    ASSERT_TRUE(out >> expected);
    EXPECT_EQ(StaticImageFactory::MakeImageCacheKey(r.id, r.width, r.height, r.format, r.aspect, r.quality)
                  .ToString(),
              expected)
        << r.id;
  }
}

TEST_F(StillImages, BaseShapeIsTheBaseFrameAndOtherShapesAreConformedOncePerQuality) {
  // Entries other cases of the same process still hold stay in the cache.
  const std::size_t held = PQ::SharedVideoFrameCache::GetEntryCount();
  const YW::VideoFrameRef base = StaticImageFactory::LoadImage(7, 64, 32, kPixelFormat_BGRA_4444_8u,
                                                               kPixelAspectRatio_Square, kRenderQuality_High);
  ASSERT_TRUE(base);
  EXPECT_EQ(gProviderCalls, 1);
  EXPECT_TRUE(base->IsCached());
  // The base frame alone is cached: the same shape makes no second entry.
  EXPECT_EQ(PQ::SharedVideoFrameCache::GetEntryCount(), held + 1u);
  // Asks for another quality than before, yet gets the same object: when the shape is the base's
  // own, quality plays no part.
  EXPECT_EQ(StaticImageFactory::LoadImage(7, 64, 32, kPixelFormat_BGRA_4444_8u, kPixelAspectRatio_Square,
                                          kRenderQuality_Full)
                .Get(),
            base.Get());

  const YW::VideoFrameRef half = StaticImageFactory::LoadImage(7, 32, 16, kPixelFormat_BGRA_4444_8u,
                                                               kPixelAspectRatio_Square, kRenderQuality_High);
  ASSERT_TRUE(half);
  EXPECT_NE(half.Get(), base.Get());
  EXPECT_EQ(half->GetWidth(), 32);
  EXPECT_EQ(half->GetHeight(), 16);
  // Pixel 16 of row 8, the middle of the picture: byte 16 * 4 + 2 = 66 is its third sample. The
  // image has one colour, so scaling must leave it at 30.
  EXPECT_EQ(Row(half, 8)[16 * 4 + 2], 30);
  EXPECT_EQ(StaticImageFactory::LoadImage(7, 32, 16, kPixelFormat_BGRA_4444_8u, kPixelAspectRatio_Square,
                                          kRenderQuality_High)
                .Get(),
            half.Get());
  // The quality is part of the key: another one is conformed again.
  const YW::VideoFrameRef other = StaticImageFactory::LoadImage(
      7, 32, 16, kPixelFormat_BGRA_4444_8u, kPixelAspectRatio_Square, kRenderQuality_Medium);
  ASSERT_TRUE(other);
  EXPECT_NE(other.Get(), half.Get());
  // The three are the base and the half-size frame at two qualities. The provider count stays at 1
  // because both were conformed from the cached base.
  EXPECT_EQ(PQ::SharedVideoFrameCache::GetEntryCount(), held + 3u);
  EXPECT_EQ(gProviderCalls, 1);
}

TEST_F(StillImages, WithoutAnImageThePlaceholderOfTheFirstRequestIsTheBase) {
  // Takes away the provider SetUp registered, so image 3 can only be a placeholder.
  StaticImageFactory::Register(nullptr);
  const YW::VideoFrameRef first = StaticImageFactory::LoadImage(
      3, 40, 30, kPixelFormat_BGRA_4444_8u, kPixelAspectRatio_Square, kRenderQuality_High);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->GetWidth(), 40);
  EXPECT_EQ(Row(first, 29)[39 * 4], 0);
  // Size, format and aspect all differ from the 40 x 30 base, and the answer still has to come in
  // the shape asked for.
  const YW::VideoFrameRef second = StaticImageFactory::LoadImage(
      3, 80, 60, kPixelFormat_VUYA_4444_8u, kPixelAspectRatio_DVPAL, kRenderQuality_High);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->GetWidth(), 80);
  EXPECT_EQ(second->GetPixelFormat(), kPixelFormat_VUYA_4444_8u);
  EXPECT_EQ(second->GetPixelAspectRatio(), kPixelAspectRatio_DVPAL);

  // A provider registered later is not asked for an id whose base is cached,
  // and an id it has no picture for is a placeholder too.
  StaticImageFactory::Register(&Provide);
  EXPECT_EQ(StaticImageFactory::LoadImage(3, 40, 30, kPixelFormat_BGRA_4444_8u, kPixelAspectRatio_Square,
                                          kRenderQuality_High)
                .Get(),
            first.Get());
  EXPECT_EQ(gProviderCalls, 0);
  // The provider is asked for 9 and has nothing, which counts as one call and still gives a frame.
  EXPECT_TRUE(StaticImageFactory::LoadImage(9, 8, 8, kPixelFormat_BGRA_4444_8u, kPixelAspectRatio_Square,
                                            kRenderQuality_High));
  EXPECT_EQ(gProviderCalls, 1);
}

TEST_F(StillImages, AShapeNoFrameCanTakeGivesNoFrame) {
  // The base frame comes, but no conformed frame can be made of these: the
  // answer is empty, not an exception.
  struct Case {
    const char* name;
    std::uint32_t width, height;
    PixelFormat format;
  } const cases[] = {
      {"too wide", 100000, 32, kPixelFormat_BGRA_4444_8u},
      {"no height", 64, 0, kPixelFormat_BGRA_4444_8u},
      {"past 32 bits", 0x80000000u, 32, kPixelFormat_BGRA_4444_8u},
      {"unknown format", 64, 32, {0x12345678u, 0}},
  };
  // In the third case 0x80000000 pixels of 4 bytes are 2^33 bytes, which wraps to 0 in 32-bit
  // arithmetic, so such a width must not pass for a small one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop, so each case is judged on its own answer.
    YW::VideoFrameRef frame;
    EXPECT_NO_THROW(frame = StaticImageFactory::LoadImage(7, c.width, c.height, c.format,
                                                          kPixelAspectRatio_Square, kRenderQuality_High));
    EXPECT_FALSE(frame);
  }
  StaticImageFactory::Register(nullptr);
  // With no provider the base would take the shape of this first request, and at 0 x 0 even the
  // placeholder cannot be made.
  EXPECT_FALSE(StaticImageFactory::LoadImage(11, 0, 0, kPixelFormat_BGRA_4444_8u, kPixelAspectRatio_Square,
                                             kRenderQuality_High));
}

}  // namespace
