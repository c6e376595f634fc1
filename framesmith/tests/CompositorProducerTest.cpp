/*
 * Checks how a composite node stacks its layers' pictures, filters and shifts them in time, names
 * its results and reports still ranges. Scripted layer nodes hand out fixed frames and log the
 * times they are asked for; helpers put them into a finalized composite and render it through a
 * fresh producer. Stacking, blending and range intersection are judged by independent models in
 * numpy, ffmpeg and plain Python, fed through files. The layers' logs are shared between a node
 * and its producers, so a layer has to outlive each producer made from it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>

#include "Pictline/SharedVideoFrameCache.h"
#include "TestFrames.h"
#include "TestNodes.h"
#include "framesmith/Inc/CutlistRenderer.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/Inc/RenderableNodeContracts.h"
#include "testing/TempFiles.h"

namespace {

using framesmith_test::MakeFrame;
using framesmith_test::Packed;
using framesmith_test::Request;
using framesmith_test::Row;
using framesmith_test::ToGbrap;
using QV::IntrinsicParameters;
using QV::RenderParams;
using yulmediatypes::TickTime;
using YW::TickTimeRange;

constexpr int kWidth = 64;
constexpr int kHeight = 36;

// Hands out one frame (or fails), hashed by the layer's name.
class FrameProducer
    : public YW::CountedObject<QV::IRenderableNodeProducer, QV::kIID_IRenderableNodeProducer> {
 public:
  // Keeps a bare pointer to the layer's log and doesn't own it, so the layer that made this
  // producer must still be alive at each Render.
  FrameProducer(YW::VideoFrameRef frame, std::uint32_t id, std::vector<TickTimeRange>* seen)
      : frame_(std::move(frame)), id_(id), seen_(seen) {}
  // Logs the time before looking for a picture, so a failed render is counted too. On failure the
  // caller's frame is left untouched.
  std::int32_t Render(const TickTimeRange& times, const RenderParams&, YW::VideoFrameRef& frame) override {
    seen_->push_back(times);
    if (!frame_) return -1;
    frame = frame_;
    return 0;
  }
  // Depends on the id and the low 16 bits of the start time alone. The render parameters are
  // ignored, so when a composite's hash changes with them, the change comes from the composite
  // itself.
  com::GUID GetFrameHash(const TickTimeRange& times, const RenderParams&) override {
    com::GUID hash;
    hash.data1 = id_;
    hash.data2 = static_cast<std::uint16_t>(times.first);
    return hash;
  }

 private:
  YW::VideoFrameRef frame_;
  std::uint32_t id_;
  std::vector<TickTimeRange>* seen_;
};

// A layer: its picture (none: its producer fails), its placement, and
// optionally still ranges.
class LayerNode : public framesmith_test::TestNode, public QV::IRenderableNodeIntrinsicParameterProvider {
 public:
  LayerNode(std::uint32_t id, YW::VideoFrameRef frame, IntrinsicParameters motion = {})
      : TestNode(true, true), id_(id), frame_(std::move(frame)), motion_(motion) {}
  // Both counting calls go to TestNode, so a reference taken through the parameter interface below
  // is given back to the same count.
  std::int32_t AddRef() override { return TestNode::AddRef(); }
  std::int32_t Release() override { return TestNode::Release(); }
  // Adds the placement interface to what TestNode answers. The cast matters because a second base
  // can sit at another address than the node, and the reference added here is the caller's to
  // release.
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    if (iid == QV::kIID_IRenderableNodeIntrinsicParameterProvider) {
      *object = static_cast<QV::IRenderableNodeIntrinsicParameterProvider*>(this);
      AddRef();
      return 0;
    }
    return TestNode::QueryInterface(iid, object);
  }
  // The id alone is the identity, so layers within one composite are given different ids.
  com::GUID GetNodeID() const override {
    com::GUID id;
    id.data1 = id_;
    return id;
  }
  std::uint32_t GetNodeFlags() const override { return 0x54; }
  // Succeeds even for a layer without a picture; the failure shows only when the producer renders.
  // The time logged here has already been moved into the layer's own time.
  std::int32_t CreateProducer(QV::RenderableNodeProducerRef& producer, const TickTimeRange& times,
                              const RenderParams&) override {
    created.push_back(times);
    producer = QV::RenderableNodeProducerRef(new FrameProducer(frame_, id_, &rendered));
    return 0;
  }
  std::int32_t Prefetch(const TickTimeRange&, const RenderParams&,
                        std::vector<KWB::InterfaceRef<KWB::KWBUnknown>>&) override {
    return 0;
  }
  // Gives the same placement at every time and logs the time asked, so a test can tell how often
  // and when the composite looked.
  std::int32_t GetIntrinsicParameters(const TickTime& time, IntrinsicParameters& out) override {
    asked.push_back(time);
    out = motion_;
    return 0;
  }
  // Clips each still range to the asked span and appends it, dropping those that only touch the
  // span. A still range of 0 to 1000 asked over 0 to 100 gives 0 to 100. What the list already
  // held stays.
  void GetUniformRanges(TickTime start, TickTime end, std::vector<TickTimeRange>& ranges) const override {
    for (const TickTimeRange& r : still)
      if (std::max(start, r.first) < std::min(end, r.second))
        ranges.push_back({std::max(start, r.first), std::min(end, r.second)});
  }
  // Logs and script open to the tests: created fills when a producer is made, rendered when it
  // renders, and still is set by the test beforehand.
  std::vector<TickTimeRange> created, rendered, still;
  std::vector<TickTime> asked;

 private:
  std::uint32_t id_;
  YW::VideoFrameRef frame_;
  IntrinsicParameters motion_;
};

// The render size equals the sequence size, so nothing is scaled and a placement given in whole
// pixels stays whole.
RenderParams Params(yulmediatypes::RenderQuality quality = yulmediatypes::kRenderQuality_Reduced) {
  RenderParams p = Request();
  p.width = p.sequenceWidth = kWidth;
  p.height = p.sequenceHeight = kHeight;
  p.serviceValue1 = p.serviceValue2 = 1.0;
  p.quality = quality;
  return p;
}

// The same seed and opaque flag give the same bytes every time, which lets a test rebuild a layer
// for its judge. An opaque layer draws no random number for its alpha bytes, so its colours differ
// from those of the translucent layer with the same seed.
YW::VideoFrameRef RandomLayer(unsigned seed, bool opaque) {
  std::mt19937 random(seed);
  YW::VideoFrameRef frame = MakeFrame(yulmediatypes::kPixelFormat_BGRA_4444_8u, kWidth, kHeight);
  // Here x counts bytes, four to a pixel, so a remainder of 3 is the alpha byte.
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth * 4; ++x)
      Row(frame, y)[x] = static_cast<std::uint8_t>(opaque && x % 4 == 3 ? 255 : random() % 256);
  frame->SetAlphaChannel(yulmediatypes::kAlphaChannel_Straight);
  // Comes last, after the pixels and the alpha kind have been written.
  frame->SetReadOnly(true);
  return frame;
}

// Holds the layers beside the composite so that their logs can be read after a render.
struct Built {
  KWB::InterfaceRef<QV::RenderableNodeCompositorImpl> node;
  std::vector<KWB::InterfaceRef<LayerNode>> layers;
};

// Stacks the layers from the bottom up in list order. Empty offsets mean 0 for each layer and
// empty tracks mean plain inputs; a list that is given needs an entry for each layer, since the
// indexing isn't checked.
Built Compositor(const std::vector<KWB::InterfaceRef<LayerNode>>& layers,
                 const std::vector<TickTime>& offsets = {}, const std::vector<std::uint32_t>& tracks = {}) {
  Built b;
  QV::RenderableNodeCompositorImpl::Create(b.node);
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const TickTime offset = offsets.empty() ? 0 : offsets[i];
    if (tracks.empty())
      b.node->AddInput(offset, YW::RenderableNodeRef(layers[i].Get()));
    else
      b.node->AddTrackInput(offset, YW::RenderableNodeRef(layers[i].Get()), tracks[i]);
  }
  // Follows the last input; the tests ask for ids, hashes and producers only after this.
  b.node->Finalize();
  b.layers = layers;
  return b;
}

// Makes a new producer for each call. The render status is handed out rather than checked, so a
// test can expect a failure; the returned frame is then empty.
YW::VideoFrameRef RenderOf(const Built& b, const RenderParams& p, const TickTimeRange& times = {0, 0},
                           std::int32_t* result = nullptr) {
  QV::RenderableNodeProducerRef producer;
  EXPECT_EQ(b.node->CreateProducer(producer, times, p), 0);
  YW::VideoFrameRef frame;
  const std::int32_t r = producer->Render(times, p, frame);
  if (result != nullptr) *result = r;
  return frame;
}

// Whole-pixel moves keep the bilinear sampling exact, so numpy's straight
// alpha "over" with opacity is the judge of the stacking itself.
TEST(CompositorProducer, ThreeLayersWithMotionAndOpacityMatchNumpy) {
  // The second layer has no motion: it is laid over the translucent first
  // directly; the third moves.
  IntrinsicParameters second;
  second.opacity = 0.6f;
  IntrinsicParameters third;
  // Positions are fractions of the frame with 0.5 as its centre. Here 0.5 - 5/64 is 0.421875, or
  // column 27 of 64, five left of 32; the next line gives row 21 of 36, three below 18. These are
  // the -5 and 3 that the model shifts by.
  third.positionX = 0.5f - 5.0f / kWidth;
  third.positionY = 0.5f + 3.0f / kHeight;
  third.opacity = 0.8f;
  const std::vector<KWB::InterfaceRef<LayerNode>> layers = {
      KWB::InterfaceRef<LayerNode>(new LayerNode(1, RandomLayer(1, false))),
      KWB::InterfaceRef<LayerNode>(new LayerNode(2, RandomLayer(2, false), second)),
      KWB::InterfaceRef<LayerNode>(new LayerNode(3, RandomLayer(3, false), third))};
  const Built b = Compositor(layers);
  const YW::VideoFrameRef frame = RenderOf(b, Params());
  ASSERT_TRUE(frame);
  std::string input;
  // The model reads four pictures of 64 x 36 x 4 = 9216 bytes: the layers by seed, then our
  // result. It finds them by position, so this order has to match its d[0] to d[3].
  for (unsigned seed = 1; seed <= 3; ++seed) input += Packed(RandomLayer(seed, false));
  input += Packed(frame);
  // The shift leaves uncovered pixels fully transparent: with dx = -5, columns 0 to 58 come from 5
  // to 63 and the last five are zero. Where the top layer has no alpha the lower pixel is kept as
  // it is, and each layer is rounded to 8 bits before the next goes on. The opacities are float32
  // to equal the C++ floats. It prints the largest difference.
  const std::string model = R"(
import sys, numpy as np
W, H = )" + std::to_string(kWidth) +
                            ", " + std::to_string(kHeight) + R"(
d = np.fromfile(sys.argv[1], np.uint8).reshape(4, H, W, 4).astype(np.float64)
def shift(img, dx, dy):
    out = np.zeros_like(img)
    ys, xs = slice(max(dy, 0), H + min(dy, 0)), slice(max(dx, 0), W + min(dx, 0))
    yt, xt = slice(max(-dy, 0), H + min(-dy, 0)), slice(max(-dx, 0), W + min(-dx, 0))
    out[ys, xs] = img[yt, xt]
    return out
def over(top, op, low):
    a = top[:, :, 3:4] / 255.0 * op
    below = low[:, :, 3:4] / 255.0
    outa = a + below * (1 - a)
    c = np.where(outa > 0, (top[:, :, :3] / 255.0 * a + low[:, :, :3] / 255.0 * below * (1 - a)) / np.maximum(outa, 1e-300), 0)
    out = low.copy()
    drawn = a[:, :, 0] > 0
    out[:, :, :3] = np.where(drawn[:, :, None], np.floor(np.clip(c, 0, 1) * 255 + 0.5), low[:, :, :3])
    out[:, :, 3] = np.where(drawn, np.floor(outa[:, :, 0] * 255 + 0.5), low[:, :, 3])
    return out
out = d[0]
out = over(d[1], np.float32(0.6), out)
out = over(shift(d[2], -5, 3), np.float32(0.8), out)
print(int(np.abs(out - d[3]).max()))
)";
  int status = -1;
  const std::string verdict =
      framesmith_test::RunPythonJudge("compositor_three_layers", model, input, &status);
  // Has to stop the test here, because stoi throws when a failed run printed no number.
  ASSERT_EQ(status, 0);
  EXPECT_LE(std::stoi(verdict), 1);
  // Each layer was asked for its placement at both instants of its time.
  EXPECT_EQ(layers[1]->asked, (std::vector<TickTime>{0, 0}));
}

TEST(CompositorProducer, TwoOpaqueLayersAtHalfOpacityMatchFfmpegBlend) {
  IntrinsicParameters half;
  half.opacity = 0.5f;
  const YW::VideoFrameRef bottom = RandomLayer(11, true);
  const YW::VideoFrameRef top = RandomLayer(12, true);
  const Built b = Compositor({KWB::InterfaceRef<LayerNode>(new LayerNode(1, bottom)),
                              KWB::InterfaceRef<LayerNode>(new LayerNode(2, top, half))});
  const YW::VideoFrameRef frame = RenderOf(b, Params(yulmediatypes::kRenderQuality_Full));
  ASSERT_TRUE(frame);
  const std::string lowPath = kelvra::testkit::TempPath("blend_bottom.gbrap");
  const std::string topPath = kelvra::testkit::TempPath("blend_top.gbrap");
  const std::string outPath = kelvra::testkit::TempPath("blend_out.gbrap");
  kelvra::testkit::WriteFile(lowPath, ToGbrap(Packed(bottom)));
  kelvra::testkit::WriteFile(topPath, ToGbrap(Packed(top)));
  const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
  int status = -1;
  kelvra::testkit::RunTool(
      "ffmpeg -v error -y -f rawvideo -pix_fmt gbrap -s " + size + " -i " + kelvra::testkit::Quote(topPath) +
          " -f rawvideo -pix_fmt gbrap -s " + size + " -i " + kelvra::testkit::Quote(lowPath) +
          " -filter_complex blend=all_mode=normal:all_opacity=0.5 -f rawvideo -pix_fmt gbrap " +
          kelvra::testkit::Quote(outPath),
      &status);
  ASSERT_EQ(status, 0);
  const std::string judged = kelvra::testkit::ReadFile(outPath);
  const std::string ours = ToGbrap(Packed(frame));
  ASSERT_EQ(judged.size(), ours.size());
  EXPECT_EQ(ToGbrap(Packed(bottom)), kelvra::testkit::ReadFile(lowPath))
      << "the layers' frames are not written";
  // Alpha is the last of the four planes, so the first 6912 of 9216 bytes are colour. The casts to
  // unsigned matter where char is signed: 127 and 128 would otherwise seem 255 apart.
  int worst = 0;
  for (std::size_t i = 0; i < ours.size() * 3 / 4; ++i)  // the colour planes
    worst =
        std::max(worst, std::abs(static_cast<std::uint8_t>(ours[i]) - static_cast<std::uint8_t>(judged[i])));
  EXPECT_LE(worst, 1);
}

TEST(CompositorProducer, TrackFilterOffsetsAndHashes) {
  const std::vector<KWB::InterfaceRef<LayerNode>> layers = {
      KWB::InterfaceRef<LayerNode>(new LayerNode(1, RandomLayer(1, true))),
      KWB::InterfaceRef<LayerNode>(new LayerNode(2, RandomLayer(2, false))),
      KWB::InterfaceRef<LayerNode>(new LayerNode(3, RandomLayer(3, false)))};
  const Built b = Compositor(layers, {0, 100, 250}, {0, 1, 2});
  RenderParams p = Params();
  // The limit is inclusive: 1 lets tracks 0 and 1 through, and 7 lies above the highest track and
  // so lets all three through. The list must end with a pass that renders every layer, because the
  // checks after the loop read the last log entries.
  for (const auto& [maxTrack, rendered] :
       std::vector<std::pair<std::uint32_t, std::size_t>>{{1, 2}, {0, 1}, {0xFFFFFFFFu, 3}, {7, 3}}) {
    // Each pass counts its own renders only. The created logs aren't cleared and go on growing.
    for (const auto& layer : layers) layer->rendered.clear();
    p.maxTrackIndex = maxTrack;
    ASSERT_TRUE(RenderOf(b, p, {1000, 1020}));
    std::size_t count = 0;
    for (const auto& layer : layers) count += layer->rendered.size();
    EXPECT_EQ(count, rendered) << maxTrack;
  }
  // The offset is subtracted from the composite's time: 1000 - 250 = 750 for the third layer, and
  // 1000 - 100 = 900 for the second.
  EXPECT_EQ(layers[2]->rendered.back(), (TickTimeRange{750, 770})) << "in the layer's own time";
  EXPECT_EQ(layers[1]->created.back(), (TickTimeRange{900, 920}));

  QV::RenderableNodeProducerRef producer;
  p.maxTrackIndex = 0xFFFFFFFFu;
  b.node->CreateProducer(producer, {0, 0}, p);
  const com::GUID hash = producer->GetFrameHash({0, 0}, p);
  EXPECT_EQ(hash, producer->GetFrameHash({0, 0}, p));
  // Each comparison starts from a copy of p and changes a single field, so a field that is left
  // out of the hash shows up by itself.
  RenderParams other = p;
  other.fieldPass = 1;
  EXPECT_NE(hash, producer->GetFrameHash({0, 0}, other));
  other = p;
  other.deinterlaceQuality = 2;
  EXPECT_NE(hash, producer->GetFrameHash({0, 0}, other));
  EXPECT_NE(hash, producer->GetFrameHash({1, 1}, p));
  // The same layers under another identity.
  Built renamed;
  // Built by hand because the name has to be set before Finalize. Offsets and tracks repeat those
  // above, leaving the name as the only difference.
  QV::RenderableNodeCompositorImpl::Create(renamed.node);
  for (std::size_t i = 0; i < layers.size(); ++i)
    renamed.node->AddTrackInput(i == 0   ? 0
                                : i == 1 ? 100
                                         : 250,
                                YW::RenderableNodeRef(layers[i].Get()), static_cast<std::uint32_t>(i));
  renamed.node->SetParameter(KWB::ImmutableString("Name"), "other", true);
  renamed.node->Finalize();
  QV::RenderableNodeProducerRef otherProducer;
  renamed.node->CreateProducer(otherProducer, {0, 0}, p);
  EXPECT_NE(hash, otherProducer->GetFrameHash({0, 0}, p));
}

TEST(CompositorProducer, NoLayersFailingLayersAndDisabledInputs) {
  // Layer ids 1 and 2 are used again here with other pictures, and at time 0 their hashes equal
  // those from the tests above, so unused cached frames are dropped first.
  PQ::SharedVideoFrameCache::PurgeUnused();
  const RenderParams p = Params();
  const Built none = Compositor({});
  EXPECT_EQ(none.node->GetNodeFlags(), 0x5Cu);
  QV::RenderableNodeProducerRef producer;
  none.node->CreateProducer(producer, {0, 0}, p);
  // With nothing to draw, the composite takes the hash of the black frame for these parameters.
  EXPECT_EQ(producer->GetFrameHash({0, 0}, p), QV::BlackFrameHash(p));
  YW::VideoFrameRef black = RenderOf(none, p);
  ASSERT_TRUE(black);
  EXPECT_EQ(black->GetWidth(), kWidth);
  std::vector<TickTimeRange> ranges = {{1, 2}};
  none.node->GetUniformRanges(0, 100, ranges);
  EXPECT_EQ(ranges, (std::vector<TickTimeRange>{{1, 2}})) << "left as it was";

  // Every layer fails: a failure, not a success without a frame.
  const Built failing = Compositor({KWB::InterfaceRef<LayerNode>(new LayerNode(1, {})),
                                    KWB::InterfaceRef<LayerNode>(new LayerNode(2, {}))});
  std::int32_t result = 0;
  EXPECT_FALSE(RenderOf(failing, p, {0, 0}, &result));
  // The code has its top bit set, so it is negative as a signed status.
  EXPECT_EQ(result, static_cast<std::int32_t>(0xA00F0001u));
  // One of two fails: the other alone.
  const YW::VideoFrameRef picture = RandomLayer(5, true);
  const Built oneFails = Compositor({KWB::InterfaceRef<LayerNode>(new LayerNode(1, picture)),
                                     KWB::InterfaceRef<LayerNode>(new LayerNode(2, {}))});
  const YW::VideoFrameRef alone = RenderOf(oneFails, p, {0, 0}, &result);
  EXPECT_EQ(result, 0);
  ASSERT_TRUE(alone);
  EXPECT_EQ(Packed(alone), Packed(picture));

  // A disabled input: the same picture, another identity, no still ranges.
  auto layer = KWB::InterfaceRef<LayerNode>(new LayerNode(1, picture));
  layer->still = {{0, 1000}};
  auto hidden = KWB::InterfaceRef<LayerNode>(new LayerNode(2, RandomLayer(6, true)));
  const Built plain = Compositor({layer});
  YW::RenderableNodeRef disabled;
  QV::CreateDisabledNode(disabled, YW::RenderableNodeRef(hidden.Get()));
  EXPECT_EQ(disabled->GetNodeFlags(), hidden->GetNodeFlags());
  // The wrapper keeps the flags of the node it hides but offers no way to get a producer, so the
  // composite can't draw it.
  EXPECT_FALSE(QV::QueryAs<QV::IRenderableNodeProducerProvider>(disabled.Get(),
                                                                QV::kIID_IRenderableNodeProducerProvider));
  KWB::InterfaceRef<QV::RenderableNodeCompositorImpl> withDisabled;
  QV::RenderableNodeCompositorImpl::Create(withDisabled);
  withDisabled->AddInput(0, YW::RenderableNodeRef(layer.Get()));
  withDisabled->AddInput(0, disabled);
  withDisabled->Finalize();
  EXPECT_NE(withDisabled->GetNodeID(), plain.node->GetNodeID());
  // Only wraps the node for RenderOf, which doesn't use the layers.
  Built wd;
  wd.node = withDisabled;
  EXPECT_EQ(Packed(RenderOf(wd, p)), Packed(RenderOf(plain, p)));
  ranges.clear();
  plain.node->GetUniformRanges(0, 100, ranges);
  EXPECT_EQ(ranges, (std::vector<TickTimeRange>{{0, 100}}));
  // The list still holds 0 to 100 from the call before, so this call must empty it. The composite
  // without inputs, above, leaves the list alone instead.
  withDisabled->GetUniformRanges(0, 100, ranges);
  EXPECT_TRUE(ranges.empty());
}

TEST(CompositorProducer, ShowFieldKeepsTheChosenField) {
  // Row 2 takes the other field's value only when both numbers are nonzero and differ. A 0 on
  // either side leaves the picture as it was.
  struct Case {
    std::uint32_t fieldType, showField;
    int row2;  // an upper-field row after the pass
  } const cases[] = {{1, 2, 200}, {2, 1, 200}, {1, 1, 10}, {2, 2, 10}, {0, 1, 10}, {0, 2, 10}, {1, 0, 10}};
  for (const Case& c : cases) {
    YW::VideoFrameRef frame = MakeFrame(yulmediatypes::kPixelFormat_BGRA_4444_8u, kWidth, kHeight);
    // Even rows are 10 and odd rows 200. Both neighbours of row 2 are 200, so it reads 200 whether
    // it is copied from one of them or averaged from both.
    for (int y = 0; y < kHeight; ++y) std::memset(Row(frame, y), y % 2 == 0 ? 10 : 200, kWidth * 4);
    frame->SetFieldType(static_cast<yulmediatypes::FieldType>(c.fieldType));
    const Built b = Compositor({KWB::InterfaceRef<LayerNode>(new LayerNode(1, frame))});
    RenderParams p = Params();
    p.fieldPass = c.showField;
    const YW::VideoFrameRef out = RenderOf(b, p);
    ASSERT_TRUE(out);
    EXPECT_EQ(Row(out, 2)[0], c.row2) << c.fieldType << " show " << c.showField;
  }
}

TEST(CompositorProducer, IntersectRangeListsMatchesIntervalIntersection) {
  // Overlaps that end at different times: the list ending first moves on.
  std::vector<TickTimeRange> out;
  // The second list's one range meets both of the first: 5 to 10 from 0 to 10, then 12 to 15 from
  // 12 to 20.
  QV::IntersectRangeLists({{0, 10}, {12, 20}}, {{5, 15}}, out);
  EXPECT_EQ(out, (std::vector<TickTimeRange>{{5, 10}, {12, 15}}));
  std::mt19937 random(222);
  std::ostringstream lines;
  // Makes up to seven ranges in rising order, none empty and none overlapping. A gap of 0 makes
  // two ranges touch, and a count of 0 gives an empty list. The fixed seed repeats the same cases
  // on every run.
  auto randomList = [&random]() {
    std::vector<TickTimeRange> list;
    TickTime t = 0;
    for (int n = static_cast<int>(random() % 8); n > 0; --n) {
      t += static_cast<TickTime>(random() % 20);
      const TickTime end = t + 1 + static_cast<TickTime>(random() % 30);
      list.push_back({t, end});
      t = end;
    }
    return list;
  };
  for (int i = 0; i < 500; ++i) {
    const std::vector<TickTimeRange> a = randomList(), b = randomList();
    // The out list is reused without clearing, so the call has to replace what the last round left
    // in it.
    QV::IntersectRangeLists(a, b, out);
    // The cast gives the three pointers one type, which the braced list needs: a and b are const,
    // out isn't.
    for (const std::vector<TickTimeRange>* list :
         {&a, &b, static_cast<const std::vector<TickTimeRange>*>(&out)}) {
      // A line looks like 0,10 12,20 ;5,15 ;5,10 12,15 ; with an empty list leaving only its
      // semicolon. The model takes the first three parts and ignores what follows the last
      // semicolon.
      for (const TickTimeRange& r : *list) lines << r.first << ',' << r.second << ' ';
      lines << ";";
    }
    lines << '\n';
  }
  // Intersects every pair by brute force. Touching results stay separate: 0 to 5 and 5 to 9
  // against 0 to 9 must give two ranges, not one.
  const std::string model = R"(
import sys
bad = 0
for line in open(sys.argv[1]):
    a, b, got = [[tuple(map(int, r.split(','))) for r in part.split()] for part in line.strip().split(';')[:3]]
    points = set()
    for lo, hi in a:
        for s, e in b:
            if max(lo, s) < min(hi, e): points.add((max(lo, s), min(hi, e)))
    if sorted(points) != got:
        bad += 1; print(a, b, got, sorted(points))
print('ok' if bad == 0 else 'bad')
)";
  int status = -1;
  // Each mismatch prints its lists before the verdict, so the output equals this text only when no
  // line differed.
  EXPECT_EQ(framesmith_test::RunPythonJudge("intersect_ranges", model, lines.str(), &status), "ok\n");
  EXPECT_EQ(status, 0);
}

}  // namespace
