/*
 * Checks the hashes that identify rendered frames, the shared black frame, the caching of producer
 * frames and the lookup of a cutlist's node at a time. Hashes are compared with those of a
 * separate python implementation. The fakes pass a key through: a node makes a producer, the
 * producer returns its key as its hash, and a test reads from the hash which producer answered.
 * The frame cache is shared by the whole process, so the tests that use it purge it first and
 * compare entry counts with one taken earlier.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <string>
#include <vector>

#include "Pictline/SharedVideoFrameCache.h"
#include "Tapewell/CountedObject.h"
#include "framesmith/Inc/CutlistRenderer.h"
#include "framesmith/tests/TestFrames.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

using framesmith_test::Fill;
using framesmith_test::MakeFrame;
using framesmith_test::Request;
using framesmith_test::Row;
using QV::RenderParams;
using namespace yulmediatypes;

// python3-xxhash's own reading of the hash: the seed text, then width,
// height, pixel aspect and pixel format as little-endian 32-bit words, each
// counted in word 3 before it is mixed; the GUID of the four words.
const char* const kJudge = R"(import sys, os, struct
sys.path.insert(0, os.path.join(os.environ['KELVRA_SOURCE_DIR'], 'framesmith', 'tests'))
from hash_state import mix, guid, guid_bytes, guid_text
for line in open(sys.argv[1]):
    v = [int(x) for x in line.split()]
    w = [0, 0, 0, 0]
    mix(w, b'BlackVideoFrame from RenderFrameFromCutlist')
    mix(w, struct.pack('<I', v[0]))
    mix(w, struct.pack('<I', v[1]))
    mix(w, struct.pack('<ii', v[2], v[3]))
    mix(w, struct.pack('<II', v[4], v[5]))
    print(guid(w))
print('seed', guid([0, 0, 0, 0]), end=' ')
w = [0, 0, 0, 0]; mix(w, b''); print(guid(w), end=' ')
w = [0, 0, 0, 0]; mix(w, b'ClipNodeProducer'); print(guid(w))
)";

// Each request but the last changes the base in at most one field, so a field left out of the hash
// would make two of them equal and the caller's pairwise check would notice.
std::vector<RenderParams> HashRequests() {
  std::vector<RenderParams> requests;
  const RenderParams base = Request();
  requests.push_back(base);
  RenderParams p = base;
  p.width += 1;
  requests.push_back(p);
  p = base;
  p.height -= 1;
  requests.push_back(p);
  p = base;
  p.pixelAspectRatio = {1, 2};
  requests.push_back(p);
  p = base;
  p.pixelAspectRatio = {2, 1};
  requests.push_back(p);
  p = base;
  p.pixelFormat = kPixelFormat_VUYA_4444_8u;
  requests.push_back(p);
  p = base;
  p.pixelFormat.properties += 1;
  requests.push_back(p);
  p = base;
  p.width = 0xFFFFFFFFu;
  p.height = 0;
  p.pixelFormat = kPixelFormat_Invalid;
  requests.push_back(p);
  return requests;
}

TEST(FrameHash, BlackFrameHashAndSeedsMatchPythonXxhash) {
  int status = 0;
  // Looks for the module before the judge runs, so that a missing install is reported by its own
  // message and not as a failed judge.
  kelvra::testkit::RunTool("/usr/bin/python3 -c 'import xxhash'", &status);
  ASSERT_EQ(status, 0) << "python3-xxhash is missing (scripts/install-deps installs it)";
  const std::vector<RenderParams> requests = HashRequests();
  std::string lines;
  for (const RenderParams& p : requests) {
    // The six fields have to follow the order in which the script reads v[0] to v[5].
    lines += std::to_string(p.width) + " " + std::to_string(p.height) + " " +
             std::to_string(p.pixelAspectRatio.numerator) + " " +
             std::to_string(p.pixelAspectRatio.denominator) + " " + std::to_string(p.pixelFormat.fourCC) +
             " " + std::to_string(p.pixelFormat.properties) + "\n";
  }
  std::istringstream out(framesmith_test::RunPythonJudge("black", kJudge, lines, &status));
  ASSERT_EQ(status, 0);
  std::vector<std::string> seen;
  for (const RenderParams& p : requests) {
    std::string expected;
    ASSERT_TRUE(out >> expected);
    const std::string mine = QV::BlackFrameHash(p).ToString();
    EXPECT_EQ(mine, expected) << p.width << " x " << p.height;
    for (const std::string& other : seen) EXPECT_NE(mine, other);
    seen.push_back(mine);
  }
  std::string word, missing, empty, named;
  // After one hash per request the script prints a last line: the word seed, then the hashes for
  // no name, for an empty name and for a given one.
  ASSERT_TRUE(out >> word >> missing >> empty >> named);
  EXPECT_EQ(QV::SeedHash(nullptr).AsGuid().ToString(), missing);
  EXPECT_EQ(QV::SeedHash(nullptr), KWB::HashValue());
  EXPECT_EQ(QV::SeedHash("").AsGuid().ToString(), empty);
  // Word 3 counts the bytes mixed in, so an empty name goes through the mixer and still leaves it
  // at 0.
  EXPECT_EQ(QV::SeedHash("").words[3], 0u);
  EXPECT_EQ(QV::SeedHash("ClipNodeProducer").AsGuid().ToString(), named);
}

TEST(FrameHash, BlackFrameIgnoresTimeQualityAndFields) {
  const RenderParams base = Request();
  RenderParams other = base;
  // Requests that differ only in these fields must share a hash, so that they can share one cached
  // frame.
  other.frameStart = 123456789;
  other.frameEnd = 987654321;
  other.quality = kRenderQuality_Reduced;
  other.fieldType = 2;
  other.fieldPass = 1;
  other.deinterlaceQuality = 7;
  other.sequenceWidth = 720;
  other.serviceWord2 = 8;
  EXPECT_EQ(QV::BlackFrameHash(base), QV::BlackFrameHash(other));
}

class BlackFrame : public ::testing::Test {
 protected:
  // Entries still held elsewhere may survive the purge, which is why the tests compare counts with
  // an earlier one instead of with zero.
  void SetUp() override { PQ::SharedVideoFrameCache::PurgeUnused(); }
};

TEST_F(BlackFrame, OneCachedReadOnlyFramePerShape) {
  struct Case {
    const char* name;
    PixelFormat format;
    // Samples in memory order, without alpha. For VUYA these are V, U and Y, where black is
    // neutral chroma 128 and luma 16.
    std::uint8_t black[3];
  } const cases[] = {
      {"BGRA", kPixelFormat_BGRA_4444_8u, {0, 0, 0}},
      {"VUYA 601", kPixelFormat_VUYA_4444_8u, {128, 128, 16}},
      {"VUYA 709", kPixelFormat_VUYA_4444_8u_709, {128, 128, 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderParams p = Request();
    p.width = 96;
    p.height = 54;
    p.pixelFormat = c.format;
    YW::VideoFrameRef first = QV::GetBlackFrame(p);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->IsReadOnly());
    EXPECT_EQ(first->GetBounds(), (YW::Rect{0, 0, 96, 54}));
    EXPECT_EQ(first->GetPixelFormat(), c.format);
    // Looks at the last pixel of the first and last rows, where a fill that stops short would
    // show.
    for (std::int32_t y : {0, 53})
      for (int s = 0; s < 3; ++s) EXPECT_EQ(Row(first, y)[95 * 4 + s], c.black[s]) << "sample " << s;
    p.frameStart = 1000;
    p.quality = kRenderQuality_Full;
    // Time and quality are no part of the frame's identity, so the same object comes back. One
    // more line of height is another shape and gives another frame.
    EXPECT_EQ(QV::GetBlackFrame(p).Get(), first.Get());
    p.height = 55;
    EXPECT_NE(QV::GetBlackFrame(p).Get(), first.Get());
  }
  RenderParams impossible = Request();
  impossible.width = 0;
  const std::size_t entries = PQ::SharedVideoFrameCache::GetEntryCount();
  EXPECT_FALSE(QV::GetBlackFrame(impossible));
  EXPECT_EQ(PQ::SharedVideoFrameCache::GetEntryCount(), entries);
}

// A producer whose frames are BGRA 8u filled with one value; its hash is its
// key.
class FakeProducer : public YW::CountedObject<QV::IRenderableNodeProducer, QV::kIID_IRenderableNodeProducer> {
 public:
  explicit FakeProducer(std::uint32_t key, std::int32_t result = 0) : key_(key), result_(result) {}
  std::int32_t Render(const YW::TickTimeRange& times, const RenderParams& params,
                      YW::VideoFrameRef& frame) override {
    ++renders;
    lastTimes = times;
    if (result_ < 0) return result_;
    // The frame is BGRA whatever format the params name, which is what makes a VUYA request need a
    // conversion.
    frame = MakeFrame(kPixelFormat_BGRA_4444_8u, static_cast<std::int32_t>(params.width),
                      static_cast<std::int32_t>(params.height));
    Fill(frame, {40, 50, 60, 255});
    return 0;
  }
  // Times and params take no part, so requests to producers with one key meet the same cache
  // entry. Tests that must not see each other's frames need different keys.
  com::GUID GetFrameHash(const YW::TickTimeRange&, const RenderParams&) override {
    com::GUID hash;
    hash.data1 = key_;
    hash.data2 = 0xF00D;
    return hash;
  }
  int renders = 0;
  YW::TickTimeRange lastTimes;

 private:
  std::uint32_t key_;
  std::int32_t result_;
};

TEST_F(BlackFrame, RenderProducerFrameCached) {
  RenderParams p = Request();
  p.width = 64;
  p.height = 36;
  const YW::TickTimeRange times{10, 20};
  auto* raw = new FakeProducer(0x1001);
  QV::RenderableNodeProducerRef producer(raw);

  // Not inserted: rendered each time, the cache unchanged.
  const std::size_t before = PQ::SharedVideoFrameCache::GetEntryCount();
  YW::VideoFrameRef loose = QV::RenderProducerFrameCached(producer, p, times, {}, false);
  ASSERT_TRUE(loose);
  EXPECT_FALSE(loose->IsReadOnly());
  EXPECT_EQ(PQ::SharedVideoFrameCache::GetEntryCount(), before);
  EXPECT_EQ(raw->lastTimes, times);

  // Inserted once, then served from the cache without rendering.
  YW::VideoFrameRef first = QV::RenderProducerFrameCached(producer, p, times, {}, true);
  // The loose frame was not kept, so this call had to render again. The next one is served from
  // the cache and the count stays at 2.
  EXPECT_EQ(raw->renders, 2);
  EXPECT_TRUE(first->IsReadOnly());
  EXPECT_EQ(QV::RenderProducerFrameCached(producer, p, times, {}, true).Get(), first.Get());
  EXPECT_EQ(raw->renders, 2);
  EXPECT_EQ(PQ::SharedVideoFrameCache::GetEntryCount(), before + 1);

  // A request in another format converts the cached frame each time and
  // caches no conversion.
  RenderParams vuya = p;
  vuya.pixelFormat = kPixelFormat_VUYA_4444_8u;
  YW::VideoFrameRef converted = QV::RenderProducerFrameCached(producer, vuya, times, {}, true);
  ASSERT_TRUE(converted);
  EXPECT_EQ(converted->GetPixelFormat(), kPixelFormat_VUYA_4444_8u);
  // The first conversion is still held, so a different address means a second conversion and not
  // reused memory.
  EXPECT_NE(QV::RenderProducerFrameCached(producer, vuya, times, {}, true).Get(), converted.Get());
  EXPECT_EQ(raw->renders, 2);
  EXPECT_EQ(PQ::SharedVideoFrameCache::GetEntryCount(), before + 1);
  // The cached frame was never written.
  EXPECT_EQ(Row(first, 0)[0], 40);

  // A failing producer gives nothing and caches nothing.
  QV::RenderableNodeProducerRef failing(new FakeProducer(0x1002, -7));
  // Has a key of its own; with 0x1001 the cached frame could answer in place of the failing
  // render.
  EXPECT_FALSE(QV::RenderProducerFrameCached(failing, p, times, {}, true));
  EXPECT_EQ(PQ::SharedVideoFrameCache::GetEntryCount(), before + 1);
  // No producer: the black frame.
  EXPECT_EQ(QV::RenderProducerFrameCached({}, p, times, {}, true).Get(), QV::GetBlackFrame(p).Get());
}

// A node answering the producer and prefetch provider faces.
class FakeNode : public framesmith_test::TestNode {
 public:
  using TestNode::TestNode;
  std::int32_t CreateProducer(QV::RenderableNodeProducerRef& producer, const YW::TickTimeRange&,
                              const RenderParams&) override {
    producer = QV::RenderableNodeProducerRef(new FakeProducer(0x2002));
    return 0;
  }
  // Adds nothing to the list of prefetchers and notes the times, which the test expects in node
  // time, not cutlist time.
  std::int32_t Prefetch(const YW::TickTimeRange& times, const RenderParams&,
                        std::vector<KWB::InterfaceRef<KWB::KWBUnknown>>&) override {
    prefetched.push_back(times);
    return 0;
  }
  std::vector<YW::TickTimeRange> prefetched;
};

// One segment [100, 200) showing `node` from node time 1000; `result` a
// failing lookup.
class FakeCutlist : public framesmith_test::TestCutlist {
 public:
  FakeCutlist(YW::IRenderableNode* node, std::int32_t result) : node_(node), result_(result) {}
  std::int32_t GetNodeAtTime(const YW::TickTimeRange& times, YW::RenderableNodeRef& node,
                             YW::TickTimeRange& nodeTimes) const override {
    // Cleared first, so a failed lookup and a gap both leave the caller without a node; the return
    // value tells them apart.
    node.Reset();
    if (result_ < 0) return result_;
    // The smaller end places the range, so a reversed one is found by its earlier time. The
    // segment's own end, 200, is outside it.
    const yulmediatypes::TickTime t = std::min(times.first, times.second);
    if (t < 100 || t >= 200) return 0;
    // Keeps the distance from the segment's start: 150 becomes 1000 + 150 - 100 = 1050, and 155
    // becomes 1055.
    nodeTimes = {1000 + times.first - 100, 1000 + times.second - 100};
    node = node_;
    return 0;
  }

 private:
  YW::RenderableNodeRef node_;
  std::int32_t result_;
};

TEST(FrameHash, ProducerHashAndPrefetchOfTheNodeAtTime) {
  struct Case {
    const char* name;
    bool makesProducers, prefetches;
    std::int32_t lookup;
    yulmediatypes::TickTime at;
    // This and the next two are expectations: whether a producer is held afterwards, the call's
    // result, and whether the node was prefetched.
    bool producer;
    std::int32_t result;
    bool prefetched;
  } const cases[] = {
      {"node with both faces", true, true, 0, 150, true, 0, true},
      {"no node there", true, true, 0, 250, false, 0, false},
      {"lookup fails", true, true, -3, 150, true, -3, false},
      {"node without faces", false, false, 0, 150, true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* node = new FakeNode(c.makesProducers, c.prefetches);
    YW::RenderableNodeRef keep(node);
    YW::RenderableCutlistRef cutlist(new FakeCutlist(node, c.lookup));
    RenderParams p = Request();
    p.frameStart = c.at;
    p.frameEnd = c.at + 5;
    // A producer already held stays unless the cutlist says there is no node
    // or the node makes one.
    QV::RenderableNodeProducerRef producer(new FakeProducer(0x3003));
    YW::TickTimeRange times{-1, -1};
    EXPECT_EQ(QV::GetProducerForNode(cutlist, p, producer, times), c.result);
    EXPECT_EQ(static_cast<bool>(producer), c.producer);
    // Enough to tell whether the node is shown, because the times in the table are 150 and 250,
    // none below the segment's start.
    const bool shown = c.lookup >= 0 && c.at < 200;
    if (producer) {
      // The key tells whose producer is held: 0x2002 comes from the node, 0x3003 is the one passed
      // in.
      EXPECT_EQ(producer->GetFrameHash(times, p).data1, c.makesProducers && shown ? 0x2002u : 0x3003u);
    }
    if (shown) {
      // The times are translated once a node is found, even when it makes no producer.
      EXPECT_EQ(times, (YW::TickTimeRange{1050, 1055}));
    }

    const com::GUID hash = QV::NodeFrameHash(cutlist, p);
    if (c.makesProducers && shown) {
      EXPECT_EQ(hash.data1, 0x2002u);
    } else {
      // Falls back to the black frame's hash, matching the black frame that is rendered when there
      // is no producer.
      EXPECT_EQ(hash, QV::BlackFrameHash(p));
    }
    std::vector<KWB::InterfaceRef<KWB::KWBUnknown>> prefetchers;
    QV::PrefetchNodeAtTime(cutlist, p, prefetchers);
    EXPECT_EQ(node->prefetched.size(), c.prefetched ? 1u : 0u);
    if (c.prefetched) {
      EXPECT_EQ(node->prefetched[0], (YW::TickTimeRange{1050, 1055}));
    }
  }
  std::vector<KWB::InterfaceRef<KWB::KWBUnknown>> prefetchers;
  // Prefetching from an empty cutlist passes quietly, while looking up a producer in one throws.
  QV::PrefetchNodeAtTime({}, Request(), prefetchers);
  QV::RenderableNodeProducerRef producer;
  YW::TickTimeRange times;
  EXPECT_THROW(QV::GetProducerForNode({}, Request(), producer, times), KWB::NullInterfaceException);
}

class FakeKind : public YW::CountedObject<QV::IKindValue, QV::kIID_IKindValue> {
 public:
  explicit FakeKind(std::int32_t kind) : kind_(kind) {}
  std::int32_t GetKindValue(std::int32_t* kind) const override {
    *kind = kind_;
    return 0;
  }

 private:
  std::int32_t kind_;
};

TEST(FrameHash, QueryKindEqualsOne) {
  // Kind 2 below shows that the value is compared with 1 and not merely tested for being nonzero.
  EXPECT_TRUE(QV::QueryKindEqualsOne(KWB::InterfaceRef<QV::IKindValue>(new FakeKind(1))));
  EXPECT_FALSE(QV::QueryKindEqualsOne(KWB::InterfaceRef<QV::IKindValue>(new FakeKind(0))));
  EXPECT_FALSE(QV::QueryKindEqualsOne(KWB::InterfaceRef<QV::IKindValue>(new FakeKind(2))));
  EXPECT_THROW(QV::QueryKindEqualsOne({}), KWB::NullInterfaceException);
}

}  // namespace
