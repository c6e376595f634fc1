/*
 * Makes a synthetic picture that depends only on frame number, size and pixel format, and offers
 * it as video segments a player can render. PatternPixel sets the bytes; PatternFrame fills a
 * whole frame with them directly, while PatternProducer does so when a cutlist is rendered. The
 * segments classes build one PatternNode and one cutlist in their constructors and later only hand
 * out that cutlist. As the white column's place follows from the frame number, a test can read
 * from the pixels which frame it got, within one picture width of frames.
 */
#pragma once

#include <cstdint>
#include <cstring>

#include "KWBFoundation/HashValue.h"
#include "KWBFoundation/RefCounted.h"
#include "Pictline/VideoFrames.h"
#include "Stackroot/VideoSegments.h"
#include "Tapewell/RenderableCutlistProvider.h"
#include "Tapewell/VideoFrame.h"
#include "framesmith/Inc/CutlistRenderer.h"
#include "framesmith/Inc/MutableCutlist.h"
#include "framesmith/Inc/RenderableNodeCommonImpl.h"

namespace playstage_test {

// The pattern's BGRA pixel at (x, y) of frame n of a picture `width` wide:
// eight colour bars with a white column that moves one pixel a frame.
inline void PatternPixel(std::int64_t n, std::int32_t x, std::int32_t width, std::uint8_t* out) {
  // The bytes are in blue, green, red order, so {0, 191, 191} is yellow. No bar goes above 191,
  // which leaves the column's 255 the brightest value in each colour byte.
  static const std::uint8_t bars[8][3] = {{191, 191, 191}, {0, 191, 191}, {191, 191, 0}, {0, 191, 0},
                                          {191, 0, 191},   {0, 0, 191},   {191, 0, 0},   {0, 0, 0}};
  // Needs 0 <= x < width to keep the index within 0 to 7: at width 320, x = 100 gives 800 / 320 =
  // 2, the third bar. The product is taken in 64 bits so that it cannot overflow.
  const std::uint8_t* bar = bars[static_cast<std::int64_t>(x) * 8 / width];
  // The column wraps at the right edge: at width 320, frame 330 has it at x = 10, just as frame 10
  // does.
  const bool column = x == n % width;
  out[0] = column ? 255 : bar[0];
  out[1] = column ? 255 : bar[1];
  out[2] = column ? 255 : bar[2];
  out[3] = 255;
}

// A BGRA frame of the pattern, as a host puts it.
inline YW::VideoFrameRef PatternFrame(std::int64_t n, std::int32_t width, std::int32_t height) {
  YW::VideoFrameRef frame;
  // A failed creation gives an empty reference, which the caller has to check for.
  if (PQ::CreateVideoFrame(frame, yulmediatypes::kPixelFormat_BGRA_4444_8u, width, height,
                           yulmediatypes::kPixelAspectRatio_Square) < 0)
    return {};
  auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(frame.Get(), YW::kIID_IVideoFrameBuffer);
  auto layout = YW::QueryFrameInterface<YW::IVideoFrameLayout>(frame.Get(), YW::kIID_IVideoFrameLayout);
  // Rows are found through GetRowBytes, not width * 4, so a layout with padded rows is filled
  // correctly.
  for (std::int32_t y = 0; y < height; ++y)
    for (std::int32_t x = 0; x < width; ++x)
      PatternPixel(n, x, width,
                   buffer->GetPixels() + static_cast<std::ptrdiff_t>(y) * layout->GetRowBytes() +
                       static_cast<std::ptrdiff_t>(x) * 4);
  return frame;
}

// Draws frame n of the pattern at the request's size (8-bit BGRA; 8-bit
// VUYA takes the same bytes, other colours with the same white column).
class PatternProducer final : public KWB::RefCounted<QV::IRenderableNodeProducer> {
 public:
  std::int32_t QueryInterface(const com::GUID&, void** object) override {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  std::int32_t Render(const YW::TickTimeRange& times, const QV::RenderParams& params,
                      YW::VideoFrameRef& frame) override {
    // Both formats take four bytes a pixel, which the pixel offsets and the row copy below count
    // on. Any other format is an error.
    if (params.pixelFormat != yulmediatypes::kPixelFormat_BGRA_4444_8u &&
        params.pixelFormat != yulmediatypes::kPixelFormat_VUYA_4444_8u)
      return -1;
    const auto width = static_cast<std::int32_t>(params.width);
    const auto height = static_cast<std::int32_t>(params.height);
    if (PQ::CreateVideoFrame(frame, params.pixelFormat, width, height, params.pixelAspectRatio) < 0)
      return -1;
    auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(frame.Get(), YW::kIID_IVideoFrameBuffer);
    auto layout = YW::QueryFrameInterface<YW::IVideoFrameLayout>(frame.Get(), YW::kIID_IVideoFrameLayout);
    // GetFrameHash takes its number from the same helper, so a frame and its hash agree on which
    // frame is meant.
    const std::int64_t n = Frame(times, params);
    std::uint8_t* row0 = buffer->GetPixels();
    for (std::int32_t x = 0; x < width; ++x) PatternPixel(n, x, width, row0 + x * 4);
    // The pattern varies only along x, so the first row is computed and the others are copies of
    // it. The copy covers width * 4 bytes and leaves any row padding alone.
    for (std::int32_t y = 1; y < height; ++y) {
      std::memcpy(row0 + static_cast<std::ptrdiff_t>(y) * layout->GetRowBytes(), row0,
                  static_cast<std::size_t>(width) * 4);
    }
    return 0;
  }
  // Mixes in the frame number rather than the time, so two times that fall on the same frame hash
  // alike. Whatever else comes to change the drawn bytes has to be mixed in here as well.
  com::GUID GetFrameHash(const YW::TickTimeRange& times, const QV::RenderParams& params) override {
    KWB::HashValue hash = QV::SeedHash("PatternSegments frame");
    const std::int64_t n = Frame(times, params);
    QV::MixHashBytes(hash, &n, sizeof n);
    QV::MixHashBytes(hash, &params.width, sizeof params.width);
    QV::MixHashBytes(hash, &params.height, sizeof params.height);
    QV::MixHashBytes(hash, &params.pixelFormat, sizeof params.pixelFormat);
    return hash.AsGuid();
  }
  // Only the start of the range counts. At 25 frames a second, a start of 12 * kTicksPerSecond /
  // 25 is frame 12.
  static std::int64_t Frame(const YW::TickTimeRange& times, const QV::RenderParams& params) {
    // A request without a rate is counted at PAL's 25 frames a second, as a zero rate gives no
    // frame number.
    const auto rate = params.frameRate == yulmediatypes::kFrameRate_Zero ? yulmediatypes::kFrameRate_VideoPAL
                                                                         : params.frameRate;
    return yulmediatypes::ToFrame64(times.first, rate);
  }
};

// Holds no state: CreateProducer ignores the range and parameters because the producer receives
// them again with each Render.
class PatternNode final : public QV::ProducingNodeImpl {
 public:
  KWB::ImmutableString GetNodeType() const override { return KWB::ImmutableString("PatternNode"); }
  std::uint32_t ComputeNodeFlags() const override { return 0; }
  std::int32_t CreateProducer(QV::RenderableNodeProducerRef& producer, const YW::TickTimeRange&,
                              const QV::RenderParams&) override {
    producer = QV::RenderableNodeProducerRef(new PatternProducer);
    return 0;
  }
};

// A sequence of `width` x `height` showing the pattern from 0 to `end`
// (from its time `from` on).
class PatternSegments final : public KWB::RefCounted<JQ::IVideoSegments> {
 public:
  PatternSegments(std::int32_t width, std::int32_t height, yulmediatypes::TickTime end,
                  yulmediatypes::TickTime from = 0)
      : width_(width), height_(height) {
    auto node = QV::MakeNode<PatternNode>();
    // The node is finalized before the cutlist refers to it, and the cutlist only after its
    // segment is added.
    node->Finalize();
    QV::MutableCutlistRef cutlist;
    QV::CreateMutableCutlist(cutlist);
    // `from` is the place in the pattern where the segment starts: with `from` at 100 frames, time
    // 0 shows frame 100 and the next frame 101.
    cutlist->AddSegment(0, end, from, YW::RenderableNodeRef(node.Get()));
    cutlist->Finalize();
    cutlist_ = QV::AsCutlist(cutlist);
  }
  // Answers as segments, so that it can be put as a segment.
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    if (iid != KWB::kIID_KWBUnknown && iid != JQ::kIID_IVideoSegments) {
      *object = nullptr;
      return KWB::kResult_NoInterface;
    }
    *object = static_cast<JQ::IVideoSegments*>(this);
    // The caller gets a reference of its own and must release it.
    AddRef();
    return 0;
  }
  JQ::FrameRect GetBounds() override { return {0, 0, width_, height_}; }
  YW::RenderableCutlistRef GetRenderableCutlist() override { return cutlist_; }

 private:
  std::int32_t width_, height_;
  YW::RenderableCutlistRef cutlist_;
};

// A small timeline of `width` x `height`: the pattern from 0 to `cut`, then
// from `cut` to `end` the pattern again from its frame `jump`; it offers
// its cutlists, as a sequence's video does.
class TimelineSegments final : public KWB::RefCounted<JQ::IVideoSegments>,
                               public YW::IRenderableCutlistProvider {
 public:
  TimelineSegments(std::int32_t width, std::int32_t height, yulmediatypes::TickTime cut,
                   yulmediatypes::TickTime end, yulmediatypes::TickTime jump)
      : width_(width), height_(height) {
    auto node = QV::MakeNode<PatternNode>();
    node->Finalize();
    QV::MutableCutlistRef cutlist;
    QV::CreateMutableCutlist(cutlist);
    cutlist->AddSegment(0, cut, 0, YW::RenderableNodeRef(node.Get()));
    // Both segments share one node and differ only in where they start in it. With `cut` at frame
    // 10 and `jump` at 100, timeline frame 12 shows pattern frame 100 + (12 - 10) = 102.
    cutlist->AddSegment(cut, end, jump, YW::RenderableNodeRef(node.Get()));
    cutlist->Finalize();
    cutlist_ = QV::AsCutlist(cutlist);
  }
  // Both bases declare AddRef and Release; these overrides send either one's calls to the single
  // count in RefCounted.
  std::int32_t AddRef() override { return KWB::RefCounted<JQ::IVideoSegments>::AddRef(); }
  std::int32_t Release() override { return KWB::RefCounted<JQ::IVideoSegments>::Release(); }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    // Each interface is a separate base, so the pointer must be cast to the one asked for before
    // it becomes void*. The unknown interface is answered through IVideoSegments, which gives the
    // object one identity.
    if (iid == KWB::kIID_KWBUnknown || iid == JQ::kIID_IVideoSegments) {
      *object = static_cast<JQ::IVideoSegments*>(this);
    } else if (iid == YW::kIID_IRenderableCutlistProvider) {
      *object = static_cast<YW::IRenderableCutlistProvider*>(this);
    } else {
      *object = nullptr;
      return KWB::kResult_NoInterface;
    }
    AddRef();
    return 0;
  }
  JQ::FrameRect GetBounds() override { return {0, 0, width_, height_}; }
  YW::RenderableCutlistRef GetRenderableCutlist() override { return cutlist_; }
  // The first and second cutlist are the same here, whatever the flag says.
  std::int32_t GetCutlist(YW::RenderableCutlistRef& cutlist, bool) override {
    cutlist = cutlist_;
    return 0;
  }
  std::int32_t GetSecondCutlist(YW::RenderableCutlistRef& cutlist, bool) override {
    cutlist = cutlist_;
    return 0;
  }

 private:
  std::int32_t width_, height_;
  YW::RenderableCutlistRef cutlist_;
};

}  // namespace playstage_test
