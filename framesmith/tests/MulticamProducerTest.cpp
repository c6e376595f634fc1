/*
 * Checks the multicam node by building it over angle nodes that log the times and parameters they
 * receive. Make hands the angles to the node, a producer created from it renders or hashes, and
 * the tests read both the resulting picture and the logs in the angles. Producers write into a
 * vector owned by their angle node, so that node must outlive them. The full-size grid is compared
 * with one ffmpeg builds from the same generated pictures.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "Pictline/SharedVideoFrameCache.h"
#include "TestFrames.h"
#include "TestNodes.h"
#include "framesmith/Inc/CutlistRenderer.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/Inc/RenderableNodeCommonImpl.h"
#include "testing/TempFiles.h"

namespace {

using framesmith_test::MakeFrame;
using framesmith_test::Packed;
using framesmith_test::Request;
using framesmith_test::Row;
using QV::RenderParams;
using YW::TickTimeRange;

// Answers any time and size with the one frame it was given, so a test learns what the grid asked
// for from the logged parameters and not from the picture's size.
class AngleProducer
    : public YW::CountedObject<QV::IRenderableNodeProducer, QV::kIID_IRenderableNodeProducer> {
 public:
  AngleProducer(YW::VideoFrameRef frame, std::uint32_t id, std::vector<RenderParams>* seen)
      : frame_(std::move(frame)), id_(id), seen_(seen) {}
  std::int32_t Render(const TickTimeRange&, const RenderParams& params, YW::VideoFrameRef& frame) override {
    seen_->push_back(params);
    frame = frame_;
    // An angle built with a null frame reports failure, but the call has been logged by then.
    return frame ? 0 : -1;
  }
  com::GUID GetFrameHash(const TickTimeRange&, const RenderParams& params) override {
    com::GUID hash;
    // The hash is made from the id and the low 16 bits of the width; the time plays no part. Two
    // angles with the same picture but different ids therefore hash differently.
    hash.data1 = id_;
    hash.data2 = static_cast<std::uint16_t>(params.width);
    return hash;
  }

 private:
  YW::VideoFrameRef frame_;
  std::uint32_t id_;
  std::vector<RenderParams>* seen_;
};

// Logs the requests the multicam node passes on. Entries stand in call order, and all producers of
// one angle append to the same rendered vector, so its size counts renders per angle.
class AngleNode : public framesmith_test::TestNode {
 public:
  AngleNode(std::uint32_t id, YW::VideoFrameRef frame)
      : TestNode(true, true), id_(id), frame_(std::move(frame)) {}
  com::GUID GetNodeID() const override {
    com::GUID g;
    g.data1 = id_;
    return g;
  }
  std::int32_t CreateProducer(QV::RenderableNodeProducerRef& producer, const TickTimeRange& times,
                              const RenderParams& params) override {
    created.push_back(times);
    createdFor.push_back(params);
    producer = QV::RenderableNodeProducerRef(new AngleProducer(frame_, id_, &rendered));
    return 0;
  }
  std::int32_t Prefetch(const TickTimeRange& times, const RenderParams& params,
                        std::vector<KWB::InterfaceRef<KWB::KWBUnknown>>&) override {
    prefetched.push_back(times);
    prefetchedFor.push_back(params);
    return 0;
  }
  std::vector<TickTimeRange> created, prefetched;
  std::vector<RenderParams> createdFor, prefetchedFor, rendered;

 private:
  std::uint32_t id_;
  YW::VideoFrameRef frame_;
};

// The generator is seeded afresh on each call, so equal seed and size give equal bytes. The tests
// rely on this when they call Picture again for ffmpeg's input or for the expected image.
YW::VideoFrameRef Picture(unsigned seed, int width, int height) {
  YW::VideoFrameRef frame = MakeFrame(yulmediatypes::kPixelFormat_BGRA_4444_8u, width, height);
  // Smooth gradients with a little noise: what a camera shows.
  std::mt19937 random(seed);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = Row(frame, y);
    for (int x = 0; x < width; ++x) {
      // Sums wrap at 256. With seed 3 at the right edge of a 1920 wide row, 254 + 120 + noise of 0
      // to 7 comes out as 118 to 125.
      row[4 * x + 0] = static_cast<std::uint8_t>((x * 255 / width + seed * 40 + random() % 8) & 0xFF);
      row[4 * x + 1] = static_cast<std::uint8_t>((y * 255 / height + random() % 8) & 0xFF);
      row[4 * x + 2] = static_cast<std::uint8_t>(((x + y) * 127 / width + seed * 70) & 0xFF);
      row[4 * x + 3] = 255;
    }
  }
  frame->SetReadOnly(true);
  return frame;
}

struct Multicam {
  KWB::InterfaceRef<QV::RenderableNodeMulticamImpl> node;
  std::vector<KWB::InterfaceRef<AngleNode>> angles;
};
// Input i is added at tick 10 * i, and the angle sees the request time less that offset: a request
// at 100 reaches angle 2 as 80. Inputs go in before Finalize, and the vector is moved only after
// the loop has read it.
Multicam Make(std::vector<KWB::InterfaceRef<AngleNode>> angles, std::uint32_t selected, bool showProgram,
              bool recording, bool nonMulticam) {
  Multicam m;
  QV::CreateMulticamNode(m.node, selected, showProgram, recording, nonMulticam);
  for (std::size_t i = 0; i < angles.size(); ++i)
    m.node->AddInput(static_cast<yulmediatypes::TickTime>(i * 10), YW::RenderableNodeRef(angles[i].Get()));
  m.node->Finalize();
  m.angles = std::move(angles);
  return m;
}

RenderParams FullHd() {
  RenderParams p = Request();
  p.width = p.sequenceWidth = 1920;
  p.height = p.sequenceHeight = 1080;
  // Starting from 1.0 lets the grid test read the halving of serviceValue2 directly as 0.5.
  p.serviceValue1 = p.serviceValue2 = 1.0;
  p.quality = yulmediatypes::kRenderQuality_High;
  return p;
}

TEST(MulticamProducer, GridOfThreeAnglesMatchesFfmpegScaleAndXstack) {
  std::vector<KWB::InterfaceRef<AngleNode>> angles;
  for (unsigned i = 0; i < 3; ++i)
    angles.push_back(KWB::InterfaceRef<AngleNode>(new AngleNode(i + 1, Picture(i + 1, 1920, 1080))));
  const Multicam m = Make(angles, 1, false, false, false);
  const RenderParams p = FullHd();
  QV::RenderableNodeProducerRef producer;
  m.node->CreateProducer(producer, {100, 100}, p);
  YW::VideoFrameRef grid;
  ASSERT_EQ(producer->Render({100, 100}, p, grid), 0);
  ASSERT_TRUE(grid);
  ASSERT_EQ(grid->GetWidth(), 1920);
  // Angle 1 renders with the selected request, 0 and 2 with the others';
  // both halve the size unless the program is shown.
  for (std::size_t i = 0; i < 3; ++i) {
    // One render per angle, at 1920 / 2 = 960. The logged times are 100, 90 and 80 for angles 0, 1
    // and 2.
    ASSERT_EQ(angles[i]->rendered.size(), 1u);
    EXPECT_EQ(angles[i]->rendered[0].width, 960u);
    EXPECT_DOUBLE_EQ(angles[i]->rendered[0].serviceValue2, 0.5);
    EXPECT_EQ(angles[i]->created[0],
              (TickTimeRange{100 - 10 * static_cast<int>(i), 100 - 10 * static_cast<int>(i)}));
  }

  std::string command = "ffmpeg -v error -y";
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string path = kelvra::testkit::TempPath("angle" + std::to_string(i) + ".bgra");
    kelvra::testkit::WriteFile(path, Packed(Picture(static_cast<unsigned>(i + 1), 1920, 1080)));
    command += " -f rawvideo -pix_fmt bgra -s 1920x1080 -i " + kelvra::testkit::Quote(path);
  }
  const std::string out = kelvra::testkit::TempPath("grid.bgra");
  // Area scaling to exactly half averages blocks of 2x2 pixels. The layout puts the second cell
  // right of the first and the third below the first; the free lower right quarter is filled with
  // black.
  command +=
      " -filter_complex \"[0]scale=960:540:flags=area[a];[1]scale=960:540:flags=area[b];"
      "[2]scale=960:540:flags=area[c];[a][b][c]xstack=inputs=3:layout=0_0|w0_0|0_h0:fill=black,format=bgra\""
      " -f rawvideo -pix_fmt bgra " +
      kelvra::testkit::Quote(out);
  int status = -1;
  kelvra::testkit::RunTool(command, &status);
  ASSERT_EQ(status, 0);
  const std::string judged = kelvra::testkit::ReadFile(out);
  const std::string ours = Packed(grid);
  ASSERT_EQ(judged.size(), ours.size());
  int worst = 0, border = 0;
  for (int y = 0; y < 1080; ++y)
    for (int x = 0; x < 1920; ++x) {
      // Angle 1 fills the upper right cell. Its frame lies inside the cell, 4 pixels wide: columns
      // 960 to 963 and 1916 to 1919, rows 0 to 3 and 536 to 539. ffmpeg draws no frame, so these
      // pixels are held against a fixed colour instead.
      const bool inSelected = x >= 960 && y < 540;
      const bool onBorder = inSelected && (x < 964 || x >= 1916 || y < 4 || y >= 536);
      for (int c = 0; c < 3; ++c) {
        const std::size_t at = (static_cast<std::size_t>(y) * 1920 + x) * 4 + c;
        // Plain char may be signed, and then 255 against 0 would count as a difference of 1; the
        // casts keep it at 255.
        const int d = std::abs(static_cast<std::uint8_t>(ours[at]) - static_cast<std::uint8_t>(judged[at]));
        if (onBorder) {
          // Counts wrong channels; yellow in BGRA order is 0, 255, 255.
          border += (ours[at] == (c == 0 ? 0 : '\xff')) ? 0 : 1;
        } else {
          worst = std::max(worst, d);
        }
      }
    }
  EXPECT_LE(worst, 1);
  EXPECT_EQ(border, 0) << "the selected cell is framed in yellow";
}

TEST(MulticamProducer, RecordingSelectionAndNonMulticam) {
  auto angle = [](std::uint32_t id) {
    return KWB::InterfaceRef<AngleNode>(new AngleNode(id, Picture(id, 64, 36)));
  };
  RenderParams p = Request();
  p.width = p.sequenceWidth = 64;
  p.height = p.sequenceHeight = 36;
  const Multicam plain = Make({angle(1), angle(2)}, 0, false, false, false);
  const Multicam recording = Make({angle(1), angle(2)}, 0, false, true, false);
  // The angles carry the same ids in both nodes, so only the recording flag can tell them apart.
  // It has to enter the node id as well as the frame hash.
  EXPECT_NE(plain.node->GetNodeID(), recording.node->GetNodeID());
  QV::RenderableNodeProducerRef a, b;
  plain.node->CreateProducer(a, {0, 0}, p);
  recording.node->CreateProducer(b, {0, 0}, p);
  EXPECT_NE(a->GetFrameHash({0, 0}, p), b->GetFrameHash({0, 0}, p));
  YW::VideoFrameRef grid;
  b->Render({0, 0}, p, grid);
  ASSERT_TRUE(grid);
  EXPECT_EQ(Row(grid, 0)[0], 0);
  EXPECT_EQ(Row(grid, 0)[1], 0) << "red while recording";
  EXPECT_EQ(Row(grid, 0)[2], 255);
  // Cells are 32x18 here, so column 40 and row 30 fall in the fourth cell, which has no angle.
  EXPECT_EQ(Row(grid, 30)[4 * 40 + 0], 0) << "an empty cell is black";
  EXPECT_EQ(Row(grid, 30)[4 * 40 + 3], 255);

  // Not shown as multicam: no selection parameters, every angle with the
  // selected request, the first picture that rendered.
  const Multicam single = Make({angle(1), angle(2)}, 1, true, false, true);
  std::string value;
  EXPECT_LT(single.node->GetParameter(KWB::ImmutableString("MulticamNode::SelectedTrack"), value), 0);
  EXPECT_LT(single.node->GetParameter(KWB::ImmutableString("MulticamNode::Recording"), value), 0);
  QV::RenderableNodeProducerRef s;
  single.node->CreateProducer(s, {0, 0}, p);
  YW::VideoFrameRef picture;
  s->Render({0, 0}, p, picture);
  ASSERT_TRUE(picture);
  // Angle 0's picture comes back although angle 1 is selected. Both angles were rendered all the
  // same, as their logs show.
  EXPECT_EQ(Packed(picture), Packed(Picture(1, 64, 36)));
  EXPECT_EQ(single.angles[1]->rendered[0].width, 64u) << "showProgram: the selected request keeps its size";
  EXPECT_EQ(single.angles[0]->rendered[0].width, 64u);

  // Prefetch gives each angle its own request.
  std::vector<KWB::InterfaceRef<KWB::KWBUnknown>> prefetchers;
  const Multicam shown = Make({angle(1), angle(2)}, 1, true, false, false);
  shown.node->Prefetch({50, 50}, p, prefetchers);
  // Angle 0 is asked for half of 64. Angle 1 is selected and the program is shown, so it keeps 64;
  // its time is 50 less its offset of 10.
  EXPECT_EQ(shown.angles[0]->prefetchedFor[0].width, 32u);
  EXPECT_EQ(shown.angles[1]->prefetchedFor[0].width, 64u);
  EXPECT_EQ(shown.angles[1]->prefetched[0], (TickTimeRange{40, 40}));

  // No inputs: four empty cells.
  const Multicam none = Make({}, 0, false, false, false);
  QV::RenderableNodeProducerRef n;
  none.node->CreateProducer(n, {0, 0}, p);
  YW::VideoFrameRef empty;
  n->Render({0, 0}, p, empty);
  ASSERT_TRUE(empty);
  EXPECT_EQ(Row(empty, 30)[4 * 40 + 1], 0);
}

TEST(MulticamProducer, AnglesPastTheFourthAreHashedNotRendered) {
  std::vector<KWB::InterfaceRef<AngleNode>> angles;
  for (std::uint32_t i = 0; i < 5; ++i)
    angles.push_back(KWB::InterfaceRef<AngleNode>(new AngleNode(i + 1, Picture(i + 1, 32, 18))));
  const Multicam m = Make(angles, 0, false, false, false);
  RenderParams p = Request();
  p.width = 64;
  p.height = 36;
  QV::RenderableNodeProducerRef producer;
  m.node->CreateProducer(producer, {0, 0}, p);
  YW::VideoFrameRef grid;
  producer->Render({0, 0}, p, grid);
  EXPECT_EQ(angles[3]->rendered.size(), 1u);
  EXPECT_TRUE(angles[4]->rendered.empty());
  std::vector<KWB::InterfaceRef<AngleNode>> other = angles;
  // Only the id changes, from 5 to 99; the picture has the same seed. The other four angles are
  // the same objects in both nodes, so a different hash can only come from the fifth.
  other[4] = KWB::InterfaceRef<AngleNode>(new AngleNode(99, Picture(5, 32, 18)));
  const Multicam m2 = Make(other, 0, false, false, false);
  QV::RenderableNodeProducerRef producer2;
  m2.node->CreateProducer(producer2, {0, 0}, p);
  EXPECT_NE(producer->GetFrameHash({0, 0}, p), producer2->GetFrameHash({0, 0}, p));
}

}  // namespace
