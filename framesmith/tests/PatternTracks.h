#pragma once

#include <cstdint>
#include <vector>

#include "KWBFoundation/InterfaceRef.h"
#include "Pictline/VideoFrames.h"
#include "Tapewell/CountedObject.h"
#include "framesmith/Inc/IntrinsicParameterProvider.h"
#include "framesmith/Inc/RenderableNodeProducer.h"
#include "framesmith/tests/TestFrames.h"
#include "yulmediatypes/FrameRate.h"

// Tracks of a test sequence whose pictures the render graph composites: a
// pattern per track that moves with the frame.
namespace framesmith_test {

// The tracks' frame: one NTSC frame.
inline const yulmediatypes::TickTime kPatternFrame = yulmediatypes::kFrameRate_VideoNTSC.GetTicksPerFrame();

// A track's picture: a pattern that moves with the frame, opaque on the
// bottom track and translucent above, turned and faded by its motion.
// One frame of a track.
class PatternProducer
    : public YW::CountedObject<QV::IRenderableNodeProducer, QV::kIID_IRenderableNodeProducer> {
 public:
  explicit PatternProducer(std::uint32_t track) : track_(track) {}
  std::int32_t Render(const YW::TickTimeRange& times, const QV::RenderParams& params,
                      YW::VideoFrameRef& frame) override {
    const auto w = static_cast<std::int32_t>(params.width), h = static_cast<std::int32_t>(params.height);
    // Made here, not by MakeFrame: the benchmarks use these tracks too.
    PQ::CreateVideoFrame(frame, yulmediatypes::kPixelFormat_BGRA_4444_8u, w, h, params.pixelAspectRatio);
    if (!frame) return -1;
    auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(frame.Get(), YW::kIID_IVideoFrameBuffer);
    auto layout = YW::QueryFrameInterface<YW::IVideoFrameLayout>(frame.Get(), YW::kIID_IVideoFrameLayout);
    const auto n = static_cast<std::int32_t>(times.first / kPatternFrame);
    for (std::int32_t y = 0; y < h; ++y)
      for (std::int32_t x = 0; x < w; ++x) {
        std::uint8_t* p =
            buffer->GetPixels() + static_cast<std::ptrdiff_t>(y) * layout->GetRowBytes() + x * 4;
        p[0] = static_cast<std::uint8_t>(x + 7 * n + 40 * track_);
        p[1] = static_cast<std::uint8_t>(y * (track_ + 1) + 3 * n);
        p[2] = static_cast<std::uint8_t>((x ^ y) + 60 * track_);
        p[3] = static_cast<std::uint8_t>(track_ % 3 == 0 ? 255 : 120 + 40 * (track_ % 3));
      }
    frame->SetAlphaChannel(yulmediatypes::kAlphaChannel_Straight);
    frame->SetFieldType(static_cast<yulmediatypes::FieldType>(params.fieldType));
    frame->SetPixelAspectRatio(params.pixelAspectRatio);
    return 0;
  }
  com::GUID GetFrameHash(const YW::TickTimeRange& times, const QV::RenderParams& params) override {
    com::GUID hash;
    hash.data1 = 0x5A000000u + track_;
    hash.data2 = static_cast<std::uint16_t>(times.first / kPatternFrame);
    hash.data3 = static_cast<std::uint16_t>(params.width);
    return hash;
  }

 private:
  std::uint32_t track_;
};

// Track `track` of three (opaque when track % 3 is 0), turned and faded
// from the second track up.
class PatternTrack : public framesmith_test::TestNode, public QV::IRenderableNodeIntrinsicParameterProvider {
 public:
  explicit PatternTrack(std::uint32_t track) : TestNode(true, false), track_(track) {}
  std::int32_t AddRef() override { return TestNode::AddRef(); }
  std::int32_t Release() override { return TestNode::Release(); }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    if (iid == QV::kIID_IRenderableNodeIntrinsicParameterProvider) {
      *object = static_cast<QV::IRenderableNodeIntrinsicParameterProvider*>(this);
      AddRef();
      return 0;
    }
    return TestNode::QueryInterface(iid, object);
  }
  com::GUID GetNodeID() const override {
    com::GUID id;
    id.data1 = 0x7A000000u + track_;
    return id;
  }
  std::uint32_t GetNodeFlags() const override { return 0x54; }
  std::int32_t CreateProducer(QV::RenderableNodeProducerRef& producer, const YW::TickTimeRange&,
                              const QV::RenderParams&) override {
    producer = QV::RenderableNodeProducerRef(new PatternProducer(track_));
    return 0;
  }
  std::int32_t Prefetch(const YW::TickTimeRange&, const QV::RenderParams&,
                        std::vector<KWB::InterfaceRef<KWB::KWBUnknown>>&) override {
    return 0;
  }
  std::int32_t GetIntrinsicParameters(const yulmediatypes::TickTime& time,
                                      QV::IntrinsicParameters& out) override {
    out = QV::IntrinsicParameters{};
    if (track_ % 3 != 0) {
      out.rotation = 4.0 * track_ + static_cast<double>(time / kPatternFrame);
      out.scaleX = out.scaleY = 0.6f + 0.1f * static_cast<float>(track_);
      out.opacity = 0.8f;
    }
    return 0;
  }

 private:
  std::uint32_t track_;
};

}  // namespace framesmith_test
