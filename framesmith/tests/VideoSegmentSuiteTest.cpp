/*
 * Drives the video segment suite through its function table, as a plug-in would: a timeline id
 * leads to segment lists, a segment's hash leads to a node, and the node leads to its inputs,
 * operators, properties and keyframes. The fixture builds one small sequence whose numbers the
 * tests read back, and it registers the suite before each test and shuts it down after. Handles
 * count from 1 in each life of the suite, so the tests that rely on handle 1 acquire a list before
 * anything else. Ids that name nothing are expected to give kUnknown, null pointers and zero ids
 * kBadArgument.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Heapwell/Heapwell.h"
#include "Hookwell/CallbackInstanceID.h"
#include "Hookwell/Conversions.h"
#include "Hookwell/TimelineSuiteObject.h"
#include "Stackroot/MediaTypes.h"
#include "Stackroot/Sequence.h"
#include "Stackroot/testing/KeyframeTracks.h"
#include "Stackroot/testing/ProjectModelFakes.h"
#include "framesmith/Inc/VideoSegmentSuite.h"
#include "framesmith/Src/SuiteObjectRegistry.h"
#include "framesmith/tests/SuiteTimeline.h"
#include "framesmith/tests/TestNodes.h"
#include "yulmediatypes/OpenTime.h"

namespace {

using namespace yulmediatypes;
using JQ::testing::KeyframeTrack;
using JQ::testing::OneKeyTrack;

constexpr std::int32_t kBadArgument = CV_SUITE_BAD_ARGUMENT;
constexpr std::int32_t kUnknown = CV_SUITE_UNKNOWN_ID;

// A node of any type name.
class NamedNode : public QV::RenderableNodeCommonImpl {
 public:
  // The name is passed in at run time so that a test can pick its exact length, which the fixed
  // class names of the real nodes don't allow.
  explicit NamedNode(std::string type) : type_(std::move(type)) {}
  KWB::ImmutableString GetNodeType() const override { return KWB::ImmutableString(type_); }
  // An arbitrary but recognizable value: the type name test expects the same 0x41 back from
  // GetNodeInfo.
  std::uint32_t ComputeNodeFlags() const override { return 0x41; }

 private:
  std::string type_;
};

std::string Text(const cvPluginID& id) { return std::string(id.text); }
// Despite its name this returns the id without braces: it skips the first character of ToString
// and keeps the next 36, which are 32 hex digits and 4 hyphens. That is the form the suite writes
// into a cvPluginID, so the two strings compare directly.
std::string Braced(const com::GUID& id) { return id.ToString().substr(1, 36); }

// Members are built before SetUp runs, so the suite table is fetched before the suite is
// registered, and the tracks exist by the time SetUp hangs them on the clip. The tests address
// segments, parameters and inputs by position, so a change to the order or numbers here has to be
// carried into their expectations.
class VideoSegmentSuiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QV::RegisterVideoSegmentSuite();
    // A clip (time doubled, one effect, keyframed parameters) over a media
    // node, then a plain media node.
    auto clip = QV::MakeNode<QV::RenderableNodeClipImpl>(YW::CreateTimeTransform(0, 2.0, 500, kTime_Max),
                                                         false, 0xFFu);
    // 1234 is the offset that AcquireInputNode must hand back with this input. It differs from the
    // other numbers of the fixture, so a mix-up shows.
    clip->AddInput(1234, framesmith_test::Leaf("media"));
    auto effect = QV::MakeNode<QV::RenderableNodeEffectImpl>("Blur", false);
    effect->Finalize();
    clip->AddOperator(YW::RenderableNodeRef(effect.Get()));
    // The two parameters differ in the last argument, hashed and unhashed. They are set in reverse
    // name order, so the properties test can tell sorting from insertion order.
    clip->SetParameter(KWB::ImmutableString("ClipNode::TrackID"), "3", true);
    clip->SetParameter(KWB::ImmutableString("ClipNode::ClipSpeed"), "2.0", false);
    // The position in tracks becomes the parameter index that GetParamValue and FindParamKeyframe
    // take.
    for (auto& track : tracks) clip->AddKeyframedParameter(track);
    clip->Finalize();
    clipNode = YW::RenderableNodeRef(clip.Get());
    mediaNode = framesmith_test::Leaf("second");
    using framesmith_test::Seg;
    // Each entry is start, end, source offset and node. The first list puts the clip at 0 to 1000
    // with offset 100 and the media node at 1000 to 3000; the three lists differ in length or
    // content, so a call that returned the wrong list would fail the comparison.
    sequence->video->lists[0] =
        framesmith_test::MakeCutlist({{0, 1000, 100, clipNode}, {1000, 3000, 0, mediaNode}});
    sequence->video->lists[1] = framesmith_test::MakeCutlist({{0, 500, 0, mediaNode}});
    sequence->video->lists[2] = framesmith_test::MakeCutlist({{0, 700, 0, clipNode}});
  }
  void TearDown() override { QV::ShutdownVideoSegmentSuite(); }
  // The clip node of the first list's first segment.
  std::int32_t ClipHandle() {
    // Uses EXPECT rather than ASSERT because ASSERT returns without a value and so compiles only
    // in void functions. If a step fails the handle may still be 0, which the suite refuses. The
    // list handle is not released here: it stays live until the suite shuts down, and as the first
    // handle of the test it is 1, which NullsAndZerosAreRefused builds on.
    std::int32_t list = 0, node = 0;
    EXPECT_EQ(suite.AcquireSegmentsFirst(timelineID, &list), 0);
    std::int64_t start, end, offset;
    cvPluginID hash;
    EXPECT_EQ(suite.GetSegmentDetails(list, 0, &start, &end, &offset, &hash), 0);
    EXPECT_EQ(suite.AcquireNodeForSegment(list, &hash, &node), 0);
    return node;
  }

  // The reference outlives a shutdown: HandlesEndWithTheSuite goes on calling through it after the
  // suite has ended.
  const CvVideoSegmentSuite& suite = *QV::GetVideoSegmentSuite();
  // Has to stay above sequence and timelineID, whose initializers read it; members are initialized
  // in declaration order.
  framesmith_test::SuiteTimeline named;
  framesmith_test::TimelineSequence* sequence = named.sequence.Get();
  const std::int32_t timelineID = named.id;
  YW::RenderableNodeRef clipNode, mediaNode;
  // Indices 0 to 14 hold one track for each value type, in the same order as the cases of
  // KeyframeValuesOfEveryType. Index 15 has two keyframes for the search test, and 16 to 18 report
  // the type codes -1, 0 and 16. That makes 19 tracks, so 19 is the first index out of range. New
  // tracks in the middle would shift all of these.
  std::vector<YW::KeyframedParameterRef> tracks{
      OneKeyTrack<char>('a'),
      OneKeyTrack<unsigned char>(200),
      OneKeyTrack<short>(-2),
      OneKeyTrack<unsigned short>(60000),
      OneKeyTrack<int>(-70000),
      OneKeyTrack<unsigned int>(3000000000u),
      OneKeyTrack<std::int64_t>(-(std::int64_t{1} << 40)),
      OneKeyTrack<std::uint64_t>(0x0102030405060708ull),
      OneKeyTrack<float>(1.5f),
      OneKeyTrack<double>(-2.25),
      OneKeyTrack<std::u16string>(u"Title"),
      OneKeyTrack<bool>(true),
      OneKeyTrack<com::GUID>(com::GUID{0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}}),
      OneKeyTrack<YW::ArbData>(YW::ArbData{9, 8, 7}),
      OneKeyTrack<YW::KeyframePoint>(YW::KeyframePoint{0.5, -4.0}),
      // Keyframes at 100 (mode 3) and 400 (mode 7).
      YW::KeyframedParameterRef(
          static_cast<YW::IKeyframedParameter*>(new KeyframeTrack<double>({{100, 1.0, 3}, {400, 2.0, 7}}))),
      // Tracks that report no value type, and none the suite knows.
      YW::KeyframedParameterRef(
          static_cast<YW::IKeyframedParameter*>(new KeyframeTrack<int>({{0, 1, 0}}, -1))),
      YW::KeyframedParameterRef(
          static_cast<YW::IKeyframedParameter*>(new KeyframeTrack<int>({{0, 1, 0}}, 0))),
      YW::KeyframedParameterRef(
          static_cast<YW::IKeyframedParameter*>(new KeyframeTrack<int>({{0, 1, 0}}, 16))),
  };
};

// Checks each list against the cutlist it came from instead of against literals, then follows one
// segment to its node and goes through the ways a handle, hash or timeline id can fail to name
// something.
TEST_F(VideoSegmentSuiteTest, WalksTheSegmentListsOfASequence) {
  std::int32_t first = 0, second = 0, third = 0;
  ASSERT_EQ(suite.AcquireSegmentsFirst(timelineID, &first), 0);
  EXPECT_EQ(first, 1);  // the first handle of the suite's life
  ASSERT_EQ(suite.AcquireSegmentsSecond(timelineID, &second), 0);
  ASSERT_EQ(suite.AcquireSegmentsThird(timelineID, &third), 0);

  const YW::RenderableCutlistRef* lists = sequence->video->lists;
  const std::int32_t handles[3] = {first, second, third};
  for (int i = 0; i < 3; ++i) {
    cvPluginID hash{};
    ASSERT_EQ(suite.GetSegmentsHash(handles[i], &hash), 0);
    EXPECT_EQ(Text(hash), Braced(lists[i]->GetHash()));
    // Starts at -1 so that a call that returned success without writing the count would be caught.
    std::int32_t count = -1;
    ASSERT_EQ(suite.GetSegmentCount(handles[i], &count), 0);
    const auto expected = framesmith_test::Segments(lists[i]);
    ASSERT_EQ(count, static_cast<std::int32_t>(expected.size()));
    for (std::int32_t s = 0; s < count; ++s) {
      std::int64_t start = 0, end = 0, offset = 0;
      ASSERT_EQ(suite.GetSegmentDetails(handles[i], s, &start, &end, &offset, &hash), 0);
      EXPECT_EQ(start, expected[s].start);
      EXPECT_EQ(end, expected[s].end);
      EXPECT_EQ(offset, expected[s].sourceStart);
      EXPECT_EQ(Text(hash), Braced(expected[s].id));
    }
    std::int64_t t;
    // An index equal to the count is one past the end. The three times share one variable because
    // their values don't matter here.
    EXPECT_EQ(suite.GetSegmentDetails(handles[i], count, &t, &t, &t, &hash), kUnknown);
  }

  // The node of the second segment of the first list.
  std::int64_t t;
  cvPluginID hash{};
  // Index 1 is the segment from 1000 to 3000, which holds the media node. Only the hash is used
  // from this call; it is the key that AcquireNodeForSegment looks for within the list.
  ASSERT_EQ(suite.GetSegmentDetails(first, 1, &t, &t, &t, &hash), 0);
  std::int32_t node = 0;
  ASSERT_EQ(suite.AcquireNodeForSegment(first, &hash, &node), 0);
  char type[CV_NODE_TYPE_NAME_BYTES];
  std::int32_t flags = 0;
  ASSERT_EQ(suite.GetNodeInfo(node, type, &hash, &flags), 0);
  EXPECT_STREQ(type, "RenderableNodeMediaImpl");
  EXPECT_EQ(Text(hash), Braced(mediaNode->GetNodeID()));
  EXPECT_EQ(flags, static_cast<std::int32_t>(mediaNode->GetNodeFlags()));

  // A hash no segment has, and text that is no id.
  cvPluginID other{};
  // Well-formed id text that matches no segment, so the lookup itself has to fail and not the
  // parsing.
  QV::GuidToPluginID(com::GUID{1, 2, 3, {}}, &other);
  EXPECT_EQ(suite.AcquireNodeForSegment(first, &other, &node), kUnknown);
  // Fills the whole array, the place of the ending null included, so the suite is given text that
  // is neither an id nor terminated.
  std::memset(other.text, 'Z', sizeof other.text);
  EXPECT_EQ(suite.AcquireNodeForSegment(first, &other, &node), kUnknown);

  // Handles go once; a node handle is no segment list.
  EXPECT_EQ(suite.GetSegmentCount(node, &flags), kUnknown);
  // The first release succeeds and ends the handle; the second release and the count query then
  // both find nothing under that number.
  EXPECT_EQ(suite.ReleaseSegments(first), 0);
  EXPECT_EQ(suite.ReleaseSegments(first), kUnknown);
  EXPECT_EQ(suite.GetSegmentCount(first, &flags), kUnknown);
  // The node was acquired from the list that has just been released, yet its handle still works: a
  // node doesn't depend on the list it was found in.
  EXPECT_EQ(suite.ReleaseNode(node), 0);

  // A provider without a third list, a timeline without a sequence, and
  // ids that name no timeline.
  sequence->video->third = false;
  EXPECT_EQ(suite.AcquireSegmentsThird(timelineID, &third), kUnknown);
  auto empty = QV::TimelineSuiteObject::Create();
  // The id is registered by hand, so it is also removed by hand. The same number is tried before
  // and after the removal: first it names a timeline with no sequence, then no timeline at all,
  // and both give kUnknown.
  const std::int32_t emptyID =
      QV::CreateUniqueCallbackInstanceID(KWB::InterfaceRef<KWB::KWBUnknown>(empty.Get()));
  EXPECT_EQ(suite.AcquireSegmentsFirst(emptyID, &third), kUnknown);
  QV::RemoveIDFromInstanceIDMap(emptyID);
  EXPECT_EQ(suite.AcquireSegmentsFirst(emptyID, &third), kUnknown);
  // Zero is refused as an argument before it counts as an id that isn't found.
  EXPECT_EQ(suite.AcquireSegmentsFirst(0, &third), kBadArgument);
}

// Reads the clip built in SetUp: its input is the media leaf and its operator the Blur effect.
// Both lists have one entry, so index 1 is the first out of range.
TEST_F(VideoSegmentSuiteTest, ReadsANodeTree) {
  const std::int32_t clip = ClipHandle();
  char type[CV_NODE_TYPE_NAME_BYTES];
  cvPluginID hash{};
  std::int32_t flags = 0, count = 0;
  ASSERT_EQ(suite.GetNodeInfo(clip, type, &hash, &flags), 0);
  EXPECT_STREQ(type, "RenderableNodeClipImpl");
  EXPECT_EQ(Text(hash), Braced(clipNode->GetNodeID()));
  EXPECT_EQ(flags, static_cast<std::int32_t>(clipNode->GetNodeFlags()));

  ASSERT_EQ(suite.GetNodeInputCount(clip, &count), 0);
  EXPECT_EQ(count, 1);
  std::int64_t offset = 0;
  std::int32_t input = 0;
  ASSERT_EQ(suite.AcquireInputNode(clip, 0, &offset, &input), 0);
  EXPECT_EQ(offset, 1234);
  ASSERT_EQ(suite.GetNodeInfo(input, type, &hash, &flags), 0);
  EXPECT_STREQ(type, "RenderableNodeMediaImpl");
  EXPECT_EQ(suite.AcquireInputNode(clip, 1, &offset, &input), kUnknown);
  // A negative input index counts as not found, whereas GetParamValue answers kBadArgument for a
  // parameter index of -1.
  EXPECT_EQ(suite.AcquireInputNode(clip, -1, &offset, &input), kUnknown);

  ASSERT_EQ(suite.GetNodeOperatorCount(clip, &count), 0);
  EXPECT_EQ(count, 1);
  std::int32_t op = 0;
  ASSERT_EQ(suite.AcquireOperatorNode(clip, 0, &op), 0);
  ASSERT_EQ(suite.GetNodeInfo(op, type, &hash, &flags), 0);
  EXPECT_STREQ(type, "RenderableNodeEffectImpl");
  EXPECT_EQ(suite.AcquireOperatorNode(clip, 1, &op), kUnknown);

  // Releasing the clip leaves what was taken from it.
  EXPECT_EQ(suite.ReleaseNode(clip), 0);
  // The operator's handle keeps its node reachable on its own; only the clip's own handle has
  // ended.
  EXPECT_EQ(suite.GetNodeInfo(op, type, &hash, &flags), 0);
  EXPECT_EQ(suite.GetNodeInfo(clip, type, &hash, &flags), kUnknown);
}

// Tries both sides of the limit: 255 characters and the ending null take 256 bytes, while 256
// characters would take 257. A name that is too long has to be refused, not cut short.
TEST_F(VideoSegmentSuiteTest, TypeNamesFitTheirBufferOrAreRefused) {
  auto registry = QV::AcquireVideoSegmentRegistry();
  for (const std::size_t length : {std::size_t{255}, std::size_t{256}}) {
    auto named = QV::MakeNode<NamedNode>(std::string(length, 'T'));
    named->Finalize();
    // Registers the node directly, since no segment of the sequence holds it and the suite could
    // not reach it otherwise. The inner cast picks the path to KWBUnknown through IRenderableNode.
    const std::int32_t handle = registry->Register(KWB::InterfaceRef<KWB::KWBUnknown>(
        static_cast<KWB::KWBUnknown*>(static_cast<YW::IRenderableNode*>(named.Get()))));
    char type[CV_NODE_TYPE_NAME_BYTES];
    // The fill makes writes visible: after the refused call the first byte must still be 'x'.
    std::memset(type, 'x', sizeof type);
    cvPluginID hash{};
    std::int32_t flags = 0;
    if (length == 255) {
      ASSERT_EQ(suite.GetNodeInfo(handle, type, &hash, &flags), 0);
      EXPECT_EQ(std::string(type), std::string(255, 'T'));
      EXPECT_EQ(flags, 0x41);
    } else {
      EXPECT_EQ(suite.GetNodeInfo(handle, type, &hash, &flags), CV_SUITE_OUT_OF_MEMORY);
      EXPECT_EQ(type[0], 'x');
    }
  }
}

// Records the pairs a property walk reports and ends the walk by returning 1 once stopAfter pairs
// are in. The default of 100 is far above the two properties of the clip, so it lets them all
// through.
struct SeenProperties {
  std::vector<std::pair<std::string, std::string>> seen;
  std::size_t stopAfter = 100;
  static std::int32_t Callback(void* context, const char* name, const char* value) {
    auto* self = static_cast<SeenProperties*>(context);
    // The strings are copied, so the record doesn't depend on how long the suite keeps name and
    // value alive.
    self->seen.emplace_back(name, value);
    return self->seen.size() >= self->stopAfter ? 1 : 0;
  }
};

TEST_F(VideoSegmentSuiteTest, PropertiesComeInNameOrderAndTheCallbackStopsThem) {
  const std::int32_t clip = ClipHandle();
  SeenProperties all;
  ASSERT_EQ(suite.IterateNodeProperties(clip, SeenProperties::Callback, &all), 0);
  // Hashed and unhashed parameters as one map, in name order.
  const std::vector<std::pair<std::string, std::string>> expected{{"ClipNode::ClipSpeed", "2.0"},
                                                                  {"ClipNode::TrackID", "3"}};
  EXPECT_EQ(all.seen, expected);
  SeenProperties one;
  one.stopAfter = 1;
  // Stopping early is no error: the walk still returns 0. With stopAfter at 1 the first pair
  // already makes the callback return 1, so the second property must not arrive.
  ASSERT_EQ(suite.IterateNodeProperties(clip, SeenProperties::Callback, &one), 0);
  EXPECT_EQ(one.seen.size(), 1u);

  char* value = nullptr;
  ASSERT_EQ(suite.GetNodeProperty(clip, "ClipNode::TrackID", &value), 0);
  EXPECT_STREQ(value, "3");
  // The block holds the character '3' and its ending null, hence 2 bytes. It belongs to the
  // caller, who frees it with CvDisposePtr.
  EXPECT_EQ(CvGetPtrSize(value), 2);
  CvDisposePtr(value);
  value = nullptr;
  EXPECT_EQ(suite.GetNodeProperty(clip, "ClipNode::Nothing", &value), kUnknown);
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(suite.IterateNodeProperties(clip, nullptr, &all), kBadArgument);
}

// Reads each track through GetParamValue and compares the kind and the leading bytes of the value.
// Signed and unsigned types of one width share a kind, so only the bytes tell -2 from 60000.
// Strings and arbitrary bytes both come as kind 10, a pointer to a block, and are looked at
// separately after the loop.
TEST_F(VideoSegmentSuiteTest, KeyframeValuesOfEveryType) {
  const std::int32_t clip = ClipHandle();
  std::int32_t count = 0;
  ASSERT_EQ(suite.GetParamCount(clip, &count), 0);
  // The count covers the tracks whose type can't be read as well, so indices 16 to 18 are valid
  // even though they yield no value.
  ASSERT_EQ(count, static_cast<std::int32_t>(tracks.size()));

  struct Case {
    std::int32_t kind;
    std::vector<std::uint8_t> bytes;  // the value's first bytes
  };
  auto bytesOf = [](const auto& value) {
    std::vector<std::uint8_t> out(sizeof value);
    std::memcpy(out.data(), &value, sizeof value);
    return out;
  };
  // In track order from index 0. The empty byte lists leave the content unchecked in the loop: two
  // stand for pointers that can't be known beforehand, one for the id text, and all three are
  // compared further down.
  const std::vector<Case> cases{
      {1, {'a'}},
      {1, {200}},
      {2, bytesOf(std::int16_t{-2})},
      {2, bytesOf(std::uint16_t{60000})},
      {3, bytesOf(std::int32_t{-70000})},
      {3, bytesOf(std::uint32_t{3000000000u})},
      {4, bytesOf(-(std::int64_t{1} << 40))},
      {4, {8, 7, 6, 5, 4, 3, 2, 1}},  // low word first
      {5, bytesOf(1.5f)},
      {6, bytesOf(-2.25)},
      {10, {}},
      {7, {1}},
      {9, {}},
      {10, {}},
      {8, bytesOf(std::array<double, 2>{0.5, -4.0})},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The trace is one higher than the index: a failure on the string track at index 10 prints 11.
    SCOPED_TRACE(i + 1);
    CvKeyframeValue value{};
    ASSERT_EQ(suite.GetParamValue(clip, static_cast<std::int32_t>(i), 10, &value), 0);
    EXPECT_EQ(value.kind, cases[i].kind);
    // Compares only as many bytes as the case lists, so what follows a short value in the buffer
    // is ignored.
    EXPECT_EQ(std::vector<std::uint8_t>(value.value, value.value + cases[i].bytes.size()), cases[i].bytes);
  }
  // The blocks of the string and the bytes belong to the plug-in.
  CvKeyframeValue text{}, arb{}, guid{};
  ASSERT_EQ(suite.GetParamValue(clip, 10, 0, &text), 0);
  char16_t* units = nullptr;
  // The value field is a plain byte array holding the pointer, so the pointer is copied out rather
  // than read through a cast.
  std::memcpy(&units, text.value, sizeof units);
  EXPECT_EQ(std::u16string(units), u"Title");
  // Five UTF-16 units and the ending null are 6 units of 2 bytes, 12 in all.
  EXPECT_EQ(CvGetPtrSize(units), 12);
  CvDisposePtr(units);
  ASSERT_EQ(suite.GetParamValue(clip, 13, 0, &arb), 0);
  char* bytes = nullptr;
  std::memcpy(&bytes, arb.value, sizeof bytes);
  // Exactly the 3 data bytes: unlike the string block, this one has no terminator. The size is
  // asserted because the next line reads 3 bytes from it.
  ASSERT_EQ(CvGetPtrSize(bytes), 3);
  EXPECT_EQ(std::vector<char>(bytes, bytes + 3), (std::vector<char>{9, 8, 7}));
  CvDisposePtr(bytes);
  ASSERT_EQ(suite.GetParamValue(clip, 12, 0, &guid), 0);
  // The id text sits in the value itself with its ending null, so there is no block to free.
  EXPECT_STREQ(reinterpret_cast<const char*>(guid.value), "01234567-89AB-CDEF-0102-030405060708");

  // Tracks without a value type, or one outside the table; indices out of
  // range.
  CvKeyframeValue untouched{};
  // 77 is none of the kinds expected above, so it shows whether a call wrote to the struct.
  untouched.kind = 77;
  EXPECT_EQ(suite.GetParamValue(clip, 16, 0, &untouched), CV_SUITE_GENERAL_ERROR);
  // Type codes 0 and 16 return success yet write no kind. A caller can't take 0 to mean that a
  // value arrived and has to preset kind to notice the difference; only -1, at index 16, is an
  // error.
  EXPECT_EQ(suite.GetParamValue(clip, 17, 0, &untouched), 0);
  EXPECT_EQ(suite.GetParamValue(clip, 18, 0, &untouched), 0);
  EXPECT_EQ(untouched.kind, 77);
  EXPECT_EQ(suite.GetParamValue(clip, count, 0, &untouched), kUnknown);
  EXPECT_EQ(suite.GetParamValue(clip, -1, 0, &untouched), kBadArgument);
  // A media node has no keyframed parameters.
  std::int64_t offset;
  std::int32_t media = 0;
  ASSERT_EQ(suite.AcquireInputNode(clip, 0, &offset, &media), 0);
  // The media node answers kUnknown rather than success with a count of 0.
  EXPECT_EQ(suite.GetParamCount(media, &count), kUnknown);
}

TEST_F(VideoSegmentSuiteTest, FindsKeyframesAndMapsNodeTime) {
  const std::int32_t clip = ClipHandle();
  std::int64_t at = 0;
  std::int32_t mode = 0;
  // The search goes forward from the given time: between the keyframes at 100 and 400, time 150
  // finds 400 with mode 7, and time 0 finds 100 with mode 3. At 401 the last keyframe is past,
  // which has its own result code, distinct from that of an unknown parameter.
  ASSERT_EQ(suite.FindParamKeyframe(clip, 15, 150, &at, &mode), 0);
  EXPECT_EQ(at, 400);
  EXPECT_EQ(mode, 7);
  ASSERT_EQ(suite.FindParamKeyframe(clip, 15, 0, &at, &mode), 0);
  EXPECT_EQ(at, 100);
  EXPECT_EQ(mode, 3);
  EXPECT_EQ(suite.FindParamKeyframe(clip, 15, 401, &at, &mode), CV_SUITE_NO_KEYFRAME);
  EXPECT_EQ(suite.FindParamKeyframe(clip, 19, 0, &at, &mode), kUnknown);

  // The clip doubles its time from 500 on; a node without a transform keeps
  // the time, and holds negative ones at 0.
  std::int64_t mapped = 0;
  // 100 times 2.0 plus 500 gives 700.
  ASSERT_EQ(suite.TransformNodeTime(clip, 100, &mapped), 0);
  EXPECT_EQ(mapped, 700);
  std::int64_t offset;
  std::int32_t media = 0;
  ASSERT_EQ(suite.AcquireInputNode(clip, 0, &offset, &media), 0);
  ASSERT_EQ(suite.TransformNodeTime(media, 250, &mapped), 0);
  EXPECT_EQ(mapped, 250);
  ASSERT_EQ(suite.TransformNodeTime(media, -5, &mapped), 0);
  EXPECT_EQ(mapped, 0);
  std::int32_t list = 0;
  ASSERT_EQ(suite.AcquireSegmentsFirst(timelineID, &list), 0);
  // A live handle of the wrong kind is treated like one that doesn't exist.
  EXPECT_EQ(suite.TransformNodeTime(list, 1, &mapped), kUnknown);
}

TEST_F(VideoSegmentSuiteTest, SequenceVideoProperties) {
  std::int32_t rect[4] = {};
  // -9 is a start value that lets the field comparison below fail if the call writes nothing.
  std::int32_t num = 0, den = 0, field = -9;
  std::int64_t ticks = 0;
  ASSERT_EQ(suite.GetSequenceVideoProperties(timelineID, &rect, &num, &den, &ticks, &field), 0);
  EXPECT_EQ(std::vector<std::int32_t>(rect, rect + 4), (std::vector<std::int32_t>{0, 0, 1920, 1080}));
  EXPECT_EQ(num, 4);
  EXPECT_EQ(den, 3);
  EXPECT_EQ(ticks, kFrameRate_VideoNTSC.GetTicksPerFrame());
  EXPECT_EQ(field, QV::JQToSDKFieldType(kFieldType_UpperFirst));
  EXPECT_EQ(suite.GetSequenceVideoProperties(timelineID, &rect, &num, nullptr, &ticks, &field), kBadArgument);
  // Far enough from the one id the fixture made to name no timeline, yet not zero, so it passes
  // the argument check and fails in the lookup.
  EXPECT_EQ(suite.GetSequenceVideoProperties(timelineID + 1000, &rect, &num, &den, &ticks, &field), kUnknown);
}

// A timeline that names bare segments (no sequence): the lists are those
// of the segments' cutlist provider, the frame theirs, the rate the one the
// timeline was given with them.
TEST_F(VideoSegmentSuiteTest, ATimelineOfBareSegmentsReadsItsCutlistProvider) {
  KWB::InterfaceRef<framesmith_test::TimelineVideo> video(new framesmith_test::TimelineVideo);
  // Only the second list is filled, and with two segments where the fixture's second list has one,
  // so a count of 2 can only come from this provider.
  video->lists[1] = framesmith_test::MakeCutlist({{0, 500, 0, mediaNode}, {500, 900, 40, clipNode}});
  auto timeline = QV::TimelineSuiteObject::Create();
  timeline->SetCutlistProvider(KWB::InterfaceRef<YW::IRenderableCutlistProvider>(
                                   static_cast<YW::IRenderableCutlistProvider*>(video.Get())),
                               kFrameRate_VideoPAL);
  const std::int32_t id =
      QV::CreateUniqueCallbackInstanceID(KWB::InterfaceRef<KWB::KWBUnknown>(timeline.Get()));

  std::int32_t list = 0, count = 0;
  ASSERT_EQ(suite.AcquireSegmentsSecond(id, &list), 0);
  ASSERT_EQ(suite.GetSegmentCount(list, &count), 0);
  EXPECT_EQ(count, 2);
  std::int32_t rect[4] = {};
  std::int32_t num = 0, den = 0, field = -9;
  std::int64_t ticks = 0;
  ASSERT_EQ(suite.GetSequenceVideoProperties(id, &rect, &num, &den, &ticks, &field), 0);
  EXPECT_EQ(std::vector<std::int32_t>(rect, rect + 4), (std::vector<std::int32_t>{0, 0, 1920, 1080}));
  EXPECT_EQ(num, 4);
  // The sequence of the fixture runs at the NTSC rate, so the PAL value shows that the rate came
  // from SetCutlistProvider.
  EXPECT_EQ(ticks, kFrameRate_VideoPAL.GetTicksPerFrame());

  // A timeline that names neither has nothing to read.
  timeline->SetCutlistProvider({}, kFrameRate_Zero);
  EXPECT_EQ(suite.AcquireSegmentsSecond(id, &list), kUnknown);
  EXPECT_EQ(suite.GetSequenceVideoProperties(id, &rect, &num, &den, &ticks, &field), kUnknown);
  QV::RemoveIDFromInstanceIDMap(id);
}

TEST_F(VideoSegmentSuiteTest, NullsAndZerosAreRefused) {
  const std::int32_t clip = ClipHandle();
  std::int32_t i = 0;
  std::int64_t t = 0;
  cvPluginID hash{};
  char type[CV_NODE_TYPE_NAME_BYTES];
  CvKeyframeValue value{};
  // The calls run while the vector is built and the loop only compares results. Each entry has a
  // null pointer or a zero handle at fault. Handle 1 is the list that ClipHandle acquired, so in
  // those entries the refusal comes from the null and not from the handle.
  const std::vector<std::pair<const char*, std::int32_t>> calls{
      {"AcquireSegmentsSecond", suite.AcquireSegmentsSecond(timelineID, nullptr)},
      {"ReleaseSegments", suite.ReleaseSegments(0)},
      {"GetSegmentsHash", suite.GetSegmentsHash(1, nullptr)},
      {"GetSegmentCount", suite.GetSegmentCount(0, &i)},
      {"GetSegmentDetails", suite.GetSegmentDetails(1, 0, &t, nullptr, &t, &hash)},
      {"AcquireNodeForSegment", suite.AcquireNodeForSegment(1, nullptr, &i)},
      {"ReleaseNode", suite.ReleaseNode(0)},
      {"GetNodeInfo", suite.GetNodeInfo(clip, type, nullptr, &i)},
      {"GetNodeInputCount", suite.GetNodeInputCount(clip, nullptr)},
      {"AcquireInputNode", suite.AcquireInputNode(clip, 0, &t, nullptr)},
      {"GetNodeOperatorCount", suite.GetNodeOperatorCount(0, &i)},
      {"AcquireOperatorNode", suite.AcquireOperatorNode(clip, 0, nullptr)},
      {"GetNodeProperty", suite.GetNodeProperty(clip, nullptr, nullptr)},
      {"GetParamCount", suite.GetParamCount(clip, nullptr)},
      {"GetParamValue", suite.GetParamValue(clip, 0, 0, nullptr)},
      {"FindParamKeyframe", suite.FindParamKeyframe(clip, 0, 0, &t, nullptr)},
      {"TransformNodeTime", suite.TransformNodeTime(clip, 0, nullptr)},
  };
  for (const auto& [name, result] : calls) EXPECT_EQ(result, kBadArgument) << name;
  // Forged handles name nothing.
  EXPECT_EQ(suite.GetNodeInfo(0x7FFF0000, type, &hash, &i), kUnknown);
  EXPECT_EQ(suite.GetParamValue(0x7FFF0000, 0, 0, &value), kUnknown);
}

TEST_F(VideoSegmentSuiteTest, HandlesEndWithTheSuite) {
  const std::int32_t clip = ClipHandle();
  QV::ShutdownVideoSegmentSuite();
  std::int32_t count = 0;
  EXPECT_EQ(suite.GetNodeInputCount(clip, &count), kUnknown);
  // The timeline id is still registered, so this fails because the suite has ended and not because
  // the timeline is gone.
  EXPECT_EQ(suite.AcquireSegmentsFirst(timelineID, &count), kUnknown);
  EXPECT_EQ(suite.ReleaseNode(clip), kUnknown);
  // A new life starts from handle 1 again.
  QV::RegisterVideoSegmentSuite();
  std::int32_t list = 0;
  ASSERT_EQ(suite.AcquireSegmentsFirst(timelineID, &list), 0);
  EXPECT_EQ(list, 1);
}

}  // namespace
