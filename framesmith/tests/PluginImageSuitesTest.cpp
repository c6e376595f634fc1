/*
 * Checks two plug-in suites that hand images out as CPix handles: stock stills chosen by a kind
 * number, and information and frames from a clip's roll/crawl source. The first test registers
 * Still with the factory, so the grey level of a returned pixel tells which still was served. The
 * second puts a RollCrawlSource into a fake clip's stream; the suite gets just the clip's id and
 * reaches the RollCrawl through the source's QueryInterface. That test steers the fakes between
 * calls through their public fields. Handles that are obtained are disposed here, and refused
 * calls must leave the handle null.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "Pictline/CPix.h"
#include "Pictline/PixelFormatMaps.h"
#include "Pictline/SharedVideoFrameCache.h"
#include "framesmith/Inc/PluginImageSuites.h"
#include "framesmith/Inc/StaticImageFactory.h"
#include "framesmith/tests/ClipSuiteFakes.h"
#include "framesmith/tests/TestFrames.h"

namespace {

using namespace yulmediatypes;

const std::uint32_t kBGRA = PQ::JQToSDKPixelFormat(kPixelFormat_BGRA_4444_8u);
const std::uint32_t kVUYA = PQ::JQToSDKPixelFormat(kPixelFormat_VUYA_4444_8u);

// Each still image is a 2 x 2 BGRA frame grey at the level of its id.
std::vector<std::int32_t> gAsked;
YW::VideoFrameRef Still(std::int32_t id) {
  gAsked.push_back(id);
  YW::VideoFrameRef frame = framesmith_test::MakeFrame(kPixelFormat_BGRA_4444_8u, 2, 2);
  // With ids 1 to 6 the levels are 10 to 60, so each still has its own level and none overflows a
  // byte.
  const std::uint8_t pixel[4] = {static_cast<std::uint8_t>(id * 10), static_cast<std::uint8_t>(id * 10),
                                 static_cast<std::uint8_t>(id * 10), 255};
  framesmith_test::Fill(frame, pixel);
  return frame;
}

TEST(StockImageSuite, KindsServeTheirStillImagesAndBadArgumentsAreRefused) {
  // The registration is shared by the whole process, so it is undone with nullptr at the end of
  // the test.
  QV::StaticImageFactory::Register(Still);
  // Unused cached frames are dropped first, so that an earlier picture cannot be served in place
  // of one made by Still.
  PQ::SharedVideoFrameCache::PurgeUnused();
  const CvStockImageSuite& suite = *QV::GetStockImageSuite();
  // Indexed by kind; entry 0 is a filler, as kinds start at 1. Kind 1 takes still 3 and so must
  // show level 30, kind 5 takes still 1 and shows 10.
  const std::int32_t stillOf[] = {0, 3, 4, 5, 6, 1, 2};
  for (std::int32_t kind = 1; kind <= 6; ++kind) {
    CPix** pix = nullptr;
    ASSERT_EQ(suite.GetStockImage(&pix, kind, 8, 6, kBGRA, 1, 1), 0) << kind;
    YW::Rect bounds;
    cpixGetBounds(pix, &bounds);
    // The still is 2 x 2 but 8 x 6 was asked for, so the picture has to be scaled. Being one flat
    // grey, it keeps its exact level.
    EXPECT_EQ(bounds.right - bounds.left, 8);
    EXPECT_EQ(cpixGetPixels(pix)[0], stillOf[kind] * 10) << "kind " << kind;
    cpixDispose(pix);
  }
  CPix** pix = nullptr;
  // Each row spoils one argument of an otherwise good call: a kind just outside 1 to 6, an empty
  // side, an unknown format, or no place for the result.
  struct Case {
    std::int32_t kind, width, height;
    std::uint32_t format;
    bool out;
  } bad[] = {{0, 8, 6, kBGRA, true}, {7, 8, 6, kBGRA, true},      {1, 0, 6, kBGRA, true},
             {1, 8, 0, kBGRA, true}, {1, 8, 6, 0xDEADBEEF, true}, {1, 8, 6, kBGRA, false}};
  for (const Case& c : bad) {
    EXPECT_EQ(suite.GetStockImage(c.out ? &pix : nullptr, c.kind, c.width, c.height, c.format, 1, 1),
              CV_SUITE_BAD_ARGUMENT)
        << c.kind << " " << c.width << "x" << c.height;
  }
  EXPECT_EQ(pix, nullptr);
  QV::StaticImageFactory::Register(nullptr);
}

// A source of rolling titles beside the clip's video source.
class RollCrawl : public YW::CountedObject<JQ::Deprecated::IRollCrawlVideoSource,
                                           JQ::Deprecated::kIID_IRollCrawlVideoSource> {
 public:
  std::uint32_t flags = 0;
  // A value other than 0 is returned by both calls below, but at different points: the information
  // call then writes nothing, while the render call has already noted its position and painted the
  // frame.
  std::int32_t failWith = 0;
  std::int32_t lastPosition = -1;
  bool IsRollCrawl() override { return true; }
  std::int32_t GetRollCrawlInfo(const YW::BinaryData&, std::uint32_t* out,
                                std::array<std::int32_t, 5>* values) override {
    if (failWith) return failWith;
    *out = flags;
    *values = {10, 20, 30, 40, 50};
    return 0;
  }
  std::int32_t RenderRollCrawlFrame(const YW::BinaryData&, const KWB::InterfaceRef<YW::IVideoFrame>& frame,
                                    std::int32_t position) override {
    lastPosition = position;
    // Four different bytes, so that a test can tell the channels apart: byte 3, the alpha, reads
    // 4.
    const std::uint8_t pixel[4] = {1, 2, 3, 4};
    if (frame->GetPixelFormat() == kPixelFormat_BGRA_4444_8u) framesmith_test::Fill(frame, pixel);
    return failWith;
  }
};

class RollCrawlSource : public framesmith_test::SuiteSource {
 public:
  RollCrawl* rollCrawl = new RollCrawl;
  // Holds the reference that keeps the fake alive, while the plain pointer gives the tests its
  // fields. It is initialised from rollCrawl and so must be declared after it.
  KWB::InterfaceRef<JQ::Deprecated::IRollCrawlVideoSource> keep{rollCrawl};
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    // The roll/crawl interface is served by a separate object. Other interface ids go to
    // SuiteSource, so the source still works as a video source.
    if (iid == JQ::Deprecated::kIID_IRollCrawlVideoSource) return rollCrawl->QueryInterface(iid, object);
    return SuiteSource::QueryInterface(iid, object);
  }
};

TEST(RollCrawlSuite, InformationAndFramesOfTheClipsRollCrawlSource) {
  // Keeps the source it was made with, which has no roll/crawl interface; the error cases below
  // use it.
  framesmith_test::SuiteClip plain;
  framesmith_test::SuiteClip clip;
  auto* source = new RollCrawlSource;
  KWB::InterfaceRef<JQ::Deprecated::IVideoSource> keep(source);
  clip.stream->source = KWB::InterfaceRef<KWB::KWBUnknown>(source);
  const CvRollCrawlSuite& suite = *QV::GetRollCrawlSuite();

  // The four flags (true, false, true, false) read 3; the values in order.
  source->rollCrawl->flags = 0b0101;
  RollCrawlInfo info{};
  ASSERT_EQ(suite.GetRollCrawlInfo(clip.id, &info), 0);
  EXPECT_EQ(info.flags, 3);
  EXPECT_EQ(info.values[4], 50);
  // Source bits 0 and 2 arrive in the suite's bits 0 and 1, source bits 1 and 3 in its bits 2 and
  // 3. So 0b1010 becomes 0b1100, which is 12.
  source->rollCrawl->flags = 0b1010;
  ASSERT_EQ(suite.GetRollCrawlInfo(clip.id, &info), 0);
  EXPECT_EQ(info.flags, 12);
  EXPECT_EQ(suite.GetRollCrawlInfo(clip.id, nullptr), CV_SUITE_BAD_ARGUMENT);
  EXPECT_EQ(suite.GetRollCrawlInfo(clip.id + 100000, &info), CV_SUITE_UNKNOWN_ID);
  EXPECT_EQ(suite.GetRollCrawlInfo(plain.id, &info), CV_SUITE_GENERAL_ERROR) << "no roll/crawl source";
  source->rollCrawl->failWith = -2;
  // A marker: a failing source must leave the caller's structure as it was, and its own code -2 is
  // turned into the suite's general error.
  info.flags = 77;
  EXPECT_EQ(suite.GetRollCrawlInfo(clip.id, &info), CV_SUITE_GENERAL_ERROR);
  EXPECT_EQ(info.flags, 77);
  source->rollCrawl->failWith = 0;

  // The source's order picks among the formats the plug-in takes.
  source->formats = {kPixelFormat_VUYA_4444_8u, kPixelFormat_BGRA_4444_8u};
  // This list stays the same for both renderings below; just the source's order changes, so the
  // source's order must be what decides.
  const std::uint32_t both[] = {kVUYA, kBGRA};
  CPix** pix = nullptr;
  ASSERT_EQ(suite.RenderRollCrawlFrame(clip.id, 17, 16, 8, both, 2, 1, 1, &pix), 0);
  EXPECT_EQ(source->rollCrawl->lastPosition, 17);
  EXPECT_EQ(PQ::GetVideoFrameFromCPix(pix)->GetPixelFormat(), kPixelFormat_VUYA_4444_8u);
  cpixDispose(pix);
  source->formats = {kPixelFormat_BGRA_4444_8u, kPixelFormat_VUYA_4444_8u};
  ASSERT_EQ(suite.RenderRollCrawlFrame(clip.id, 18, 16, 8, both, 2, 1, 1, &pix), 0);
  // BGRA now comes first in the source's list, and the fake paints BGRA frames, so the alpha byte
  // 4 shows that its picture reached the handle.
  EXPECT_EQ(cpixGetPixels(pix)[3], 4);
  cpixDispose(pix);
  // The variable still holds the disposed handle. It is cleared so that the check after the cases
  // can show that no refused call set it.
  pix = nullptr;
  // The rows with one shared format matter most: VUYA is offered and accepted, yet refused because
  // the accepted list has to end in BGRA. In the first row BGRA is accepted but not offered, and
  // the suite reports that rather than converting.
  struct Case {
    const char* what;
    std::vector<PixelFormat> offered;
    std::vector<std::uint32_t> accepted;
    std::uint32_t numerator, denominator;
    std::int32_t expected;
  } cases[] = {
      {"nothing the plug-in takes", {kPixelFormat_VUYA_4444_8u}, {kBGRA}, 1, 1, CV_SUITE_BAD_PIXEL_FORMAT},
      {"a source that lists none", {}, {kBGRA}, 1, 1, CV_SUITE_BAD_PIXEL_FORMAT},
      {"a list not ending in BGRA", {kPixelFormat_VUYA_4444_8u}, {kVUYA}, 1, 1, CV_SUITE_BAD_PIXEL_FORMAT},
      {"an unknown format",
       {kPixelFormat_BGRA_4444_8u},
       {0xDEADBEEF, kBGRA},
       1,
       1,
       CV_SUITE_BAD_PIXEL_FORMAT},
      {"no formats", {kPixelFormat_BGRA_4444_8u}, {}, 1, 1, CV_SUITE_BAD_ARGUMENT},
      {"aspect 0 over 1", {kPixelFormat_BGRA_4444_8u}, {kBGRA}, 0, 1, CV_SUITE_BAD_ARGUMENT},
      {"aspect 1 over 0", {kPixelFormat_BGRA_4444_8u}, {kBGRA}, 1, 0, CV_SUITE_BAD_ARGUMENT},
  };
  for (const Case& c : cases) {
    source->formats = c.offered;
    EXPECT_EQ(suite.RenderRollCrawlFrame(clip.id, 0, 16, 8, c.accepted.data(),
                                         static_cast<std::int32_t>(c.accepted.size()), c.numerator,
                                         c.denominator, &pix),
              c.expected)
        << c.what;
  }
  EXPECT_EQ(pix, nullptr);
  source->formats = {kPixelFormat_BGRA_4444_8u};
  EXPECT_EQ(suite.RenderRollCrawlFrame(clip.id, 0, 16, 8, both, 2, 1, 1, nullptr), CV_SUITE_BAD_ARGUMENT);
  EXPECT_EQ(suite.RenderRollCrawlFrame(plain.id, 0, 16, 8, both, 2, 1, 1, &pix), CV_SUITE_GENERAL_ERROR);
  // The fake paints the frame before it returns -1, so this also shows that a frame from a failed
  // rendering is not handed out.
  source->rollCrawl->failWith = -1;
  EXPECT_EQ(suite.RenderRollCrawlFrame(clip.id, 0, 16, 8, both, 2, 1, 1, &pix), CV_SUITE_GENERAL_ERROR);
  EXPECT_EQ(pix, nullptr);
}

}  // namespace
