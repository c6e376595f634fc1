#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Pictline/VideoFrames.h"
#include "Stackroot/testing/TestingCounted.h"
#include "Tapewell/CountedObject.h"
#include "Tapewell/RenderableCutlist.h"
#include "Tapewell/VideoFrame.h"
#include "framesmith/Inc/RenderParams.h"
#include "framesmith/Inc/RenderableNodeProducer.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace framesmith_test {

// The output of python3 running `script` (its text, saved as `name`.py)
// over `input` (saved beside it); the exit status in `status`.
inline std::string RunPythonJudge(const std::string& name, const std::string& script,
                                  const std::string& input, int* status) {
  const std::string scriptPath = kelvra::testkit::TempPath(name + ".py");
  const std::string inputPath = kelvra::testkit::TempPath(name + ".in");
  kelvra::testkit::WriteFile(scriptPath, script);
  kelvra::testkit::WriteFile(inputPath, input);
  // The input path is the script's one argument, which it reads as sys.argv[1]. Both paths are
  // quoted because they pass through a command line.
  return kelvra::testkit::RunTool(
      "/usr/bin/python3 " + kelvra::testkit::Quote(scriptPath) + " " + kelvra::testkit::Quote(inputPath),
      status);
}

inline YW::VideoFrameRef MakeFrame(
    yulmediatypes::PixelFormat format, std::int32_t width, std::int32_t height,
    yulmediatypes::PixelAspectRatio aspect = yulmediatypes::kPixelAspectRatio_Square) {
  YW::VideoFrameRef frame;
  // EXPECT rather than ASSERT, since ASSERT returns from the function without a value and can't be
  // used here. After a failure the frame is returned as it stands.
  EXPECT_EQ(PQ::CreateVideoFrame(frame, format, width, height, aspect), 0);
  return frame;
}

// The pointer holds no reference to the frame, so the caller must keep the frame alive while using
// it.
inline std::uint8_t* Row(const YW::VideoFrameRef& frame, std::int32_t y) {
  auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(frame.Get(), YW::kIID_IVideoFrameBuffer);
  auto layout = YW::QueryFrameInterface<YW::IVideoFrameLayout>(frame.Get(), YW::kIID_IVideoFrameLayout);
  // Widened before multiplying, so a tall frame's offset can't overflow 32 bits. The type is
  // signed, which also leaves room for a negative row pitch.
  return buffer->GetPixels() + static_cast<std::ptrdiff_t>(y) * layout->GetRowBytes();
}

// Every pixel of an 8-bit 4:4:4:4 frame set to `pixel`.
inline void Fill(const YW::VideoFrameRef& frame, const std::uint8_t (&pixel)[4]) {
  // Writes width * 4 bytes per row, leaving any padding at the row's end as it was.
  for (std::int32_t y = 0; y < frame->GetHeight(); ++y) {
    std::uint8_t* row = Row(frame, y);
    for (std::int32_t x = 0; x < frame->GetWidth(); ++x)
      for (int c = 0; c < 4; ++c) row[x * 4 + c] = pixel[c];
  }
}

// The rows of a 4-byte-a-pixel frame, packed.
inline std::string Packed(const YW::VideoFrameRef& frame) {
  // Padding is left out, so a 48 x 20 frame gives 48 * 4 * 20 = 3840 bytes whatever its row pitch.
  std::string out;
  for (std::int32_t y = 0; y < frame->GetHeight(); ++y)
    out.append(reinterpret_cast<const char*>(Row(frame, y)), static_cast<std::size_t>(frame->GetWidth()) * 4);
  return out;
}

// Packed B, G, R, A bytes as ffmpeg's planes G, B, R, A (its own bgra
// conversion rounds alpha).
inline std::string ToGbrap(const std::string& packed) {
  const std::size_t n = packed.size() / 4;
  std::string planes(packed.size(), '\0');
  // For each output plane, the byte to take from a pixel. Two pixels 1 2 3 4 and 5 6 7 8 come out
  // as 2 6, 1 5, 3 7, 4 8.
  const int order[4] = {1, 0, 2, 3};
  for (int plane = 0; plane < 4; ++plane)
    for (std::size_t i = 0; i < n; ++i) planes[plane * n + i] = packed[i * 4 + order[plane]];
  return planes;
}

// A 1280 x 720 BGRA request of a 1920 x 1080 sequence, square pixels.
inline QV::RenderParams Request() {
  QV::RenderParams p;
  // Both axes shrink by the same 2/3 (1280 / 1920 and 720 / 1080), so with square pixels on both
  // sides the picture keeps its shape. Fields not set here keep the defaults of RenderParams.
  p.width = 1280;
  p.height = 720;
  p.pixelAspectRatio = yulmediatypes::kPixelAspectRatio_Square;
  p.pixelFormat = yulmediatypes::kPixelFormat_BGRA_4444_8u;
  p.quality = yulmediatypes::kRenderQuality_High;
  p.sequenceWidth = 1920;
  p.sequenceHeight = 1080;
  p.sequencePixelAspectRatio = yulmediatypes::kPixelAspectRatio_Square;
  return p;
}

// A counted node answering the node face and, as its flags say, the producer
// and prefetch provider faces; tests override what they need.
class TestNode : public YW::IRenderableNode,
                 public QV::IRenderableNodeProducerProvider,
                 public QV::IRenderableNodePrefetchProvider {
 public:
  TestNode(bool makesProducers, bool prefetches) : makesProducers_(makesProducers), prefetches_(prefetches) {}
  JQ_TESTING_COUNTED
  void* Face(const com::GUID& iid) {
    // The base identity is answered with the node face, so repeated queries for it give one and
    // the same pointer.
    if (iid == YW::kIID_IRenderableNode || iid == KWB::kIID_KWBUnknown) {
      return static_cast<YW::IRenderableNode*>(this);
    } else if (iid == QV::kIID_IRenderableNodeProducerProvider && makesProducers_) {
      return static_cast<QV::IRenderableNodeProducerProvider*>(this);
    } else if (iid == QV::kIID_IRenderableNodePrefetchProvider && prefetches_) {
      return static_cast<QV::IRenderableNodePrefetchProvider*>(this);
    }
    // A face switched off in the constructor ends up here too, so callers see it as not supported.
    return nullptr;
  }
  // Nodes that don't override this share one id. Override it where a cutlist has to tell nodes
  // apart.
  com::GUID GetNodeID() const override { return {}; }
  KWB::ImmutableString GetNodeType() const override { return KWB::ImmutableString("TestNode"); }
  std::uint32_t GetNodeFlags() const override { return 0; }
  std::int32_t GetParameters(YW::NodeParameterMap&) const override { return 0; }
  std::int32_t GetParameter(const KWB::ImmutableString&, std::string&) const override { return kNotFound; }
  std::uint32_t GetInputCount() const override { return 0; }
  // Agrees with the input count of 0: every index is refused and the output arguments are left
  // untouched.
  std::int32_t GetInput(std::uint32_t, yulmediatypes::TickTime&, YW::RenderableNodeRef&) const override {
    return kNotFound;
  }
  std::uint32_t GetOperatorNodeCount() const override { return 0; }
  std::int32_t GetOperatorNode(std::uint32_t, YW::RenderableNodeRef&) const override { return kNotFound; }
  void MixNodeTypeHash(KWB::HashValue&) const override {}
  std::uint32_t ComputeNodeFlags() const override { return 0; }
  YW::TimeTransformRef GetTimeTransform() const override { return {}; }
  std::uint32_t Finalize() override { return 0; }
  // Fills the caller's reference and returns that same one, so the result lives as long as the
  // caller's variable.
  YW::RenderableNodeRef& GetSelfReference(YW::RenderableNodeRef& self) override {
    self = YW::RenderableNodeRef(this);
    return self;
  }
  // The value doesn't fit a positive int32, hence the unsigned literal and the cast. The result is
  // negative, so it differs from the 0 that means success.
  static constexpr std::int32_t kNotFound = static_cast<std::int32_t>(0xA00F0001u);

 private:
  bool makesProducers_;
  bool prefetches_;
};

// A cutlist whose only answer is GetNodeAtTime; tests give that one.
class TestCutlist : public YW::CountedObject<YW::IRenderableCutlist, YW::kIID_IRenderableCutlist> {
 public:
  // Agrees with GetSegment, which refuses every index, so a loop that runs until the first failure
  // sees an empty cutlist.
  std::uint32_t GetSegmentCount() const override { return 0; }
  com::GUID GetHash() const override { return {}; }
  std::int32_t GetSegment(std::uint32_t, yulmediatypes::TickTime&, yulmediatypes::TickTime&,
                          yulmediatypes::TickTime&, com::GUID&) const override {
    return TestNode::kNotFound;
  }
  std::int32_t GetNode(const com::GUID&, YW::RenderableNodeRef&) const override {
    return TestNode::kNotFound;
  }
  std::int32_t GetSegmentAtTime(yulmediatypes::TickTime, std::uint32_t&, yulmediatypes::TickTime&,
                                yulmediatypes::TickTime&, yulmediatypes::TickTime&,
                                com::GUID&) const override {
    return TestNode::kNotFound;
  }
};

}  // namespace framesmith_test
