/*
 * Renders a nested cutlist as if it were a single source. Create takes two cutlists and the field
 * type from a provider, and the render parameters decide per request which cutlist is used.
 * Prefetching and rendering both pass their parameters through SegmentParams first, so they ask
 * the chosen cutlist for the same thing. Render then finds the node at the requested time and
 * draws its frame through the cached producer path.
 */
#include "Stackroot/VideoSegments.h"
#include "framesmith/Inc/CutlistRenderer.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/Src/RenderableSourceBase.h"

namespace QV {
namespace {

using yulmediatypes::FrameRate;

class CutlistSource final
    : public source_detail::RenderableSourceBase<CutlistSource, RenderableCutlistSource::kClassID> {
 public:
  YW::RenderableCutlistProviderRef provider;
  YW::RenderableCutlistRef first;
  YW::RenderableCutlistRef second;
  FrameRate frameRate = yulmediatypes::kFrameRate_Zero;
  std::uint32_t fieldType = 0;

  // Releases the cutlists before the provider they were obtained from.
  ~CutlistSource() override {
    second.Reset();
    first.Reset();
    provider.Reset();
  }

  FrameRate& GetFrameRate(FrameRate& out) override {
    out = frameRate;
    return out;
  }
  FrameRate& GetFieldRate(FrameRate& out) override {
    // Field types 1 and 2 carry two fields per frame, hence the doubled rate; other types use the
    // frame rate unchanged.
    out = (fieldType == 1 || fieldType == 2) ? yulmediatypes::TwiceFrameRate(frameRate) : frameRate;
    return out;
  }

  void GetFieldTimes(const YW::TickTimeRange& requested, const RenderParams& /*params*/,
                     YW::TickTimeRange& out) override {
    // Type 4 has no direction of its own here, so it is taken from the order of the requested
    // times.
    const std::uint32_t mode = fieldType == 4 ? YW::TickTimeRange::Direction(requested) : fieldType;
    FrameRate fieldRate = frameRate;
    GetFieldRate(fieldRate);
    out = AlignFieldTimes(source_detail::Earlier(requested), frameRate, mode, fieldRate);
  }

  // Returns a reference to a member, valid for as long as this source lives.
  const YW::RenderableCutlistRef& Chosen(const RenderParams& params) const {
    return params.cutlistSelector() ? second : first;
  }

  void GetPrefetches(const YW::TickTimeRange& times, const RenderParams& params,
                     std::vector<KWB::InterfaceRef<KWB::KWBUnknown>>& out) override {
    const RenderParams segment =
        RenderableCutlistSource::SegmentParams(params, times, frameRate, fieldType, provider);
    PrefetchNodeAtTime(Chosen(params), segment, out);
  }

  void Render(const YW::TickTimeRange& times, const RenderParams& params,
              YW::VideoFrameRef& outFrame) override {
    outFrame.Reset();
    const RenderParams segment =
        RenderableCutlistSource::SegmentParams(params, times, frameRate, fieldType, provider);
    RenderableNodeProducerRef producer;
    YW::TickTimeRange nodeTimes{};
    // Besides the producer this yields nodeTimes, the request in the node's own time, which is
    // what the producer must be given.
    const std::int32_t result = GetProducerForNode(Chosen(params), segment, producer, nodeTimes);
    if (result < 0) throw RenderRequestException(result);
    outFrame = RenderProducerFrameCached(producer, segment, nodeTimes, {yulmediatypes::kPixelFormat_Any},
                                         (segment.flags() & 8u) != 0);
  }
};

}  // namespace

// Works on a copy, so the caller's parameters stay as they were. Sizes change only for field types
// 1 and 2.
RenderParams RenderableCutlistSource::SegmentParams(const RenderParams& params,
                                                    const YW::TickTimeRange& times,
                                                    const FrameRate& frameRate, std::uint32_t fieldType,
                                                    const YW::RenderableCutlistProviderRef& provider) {
  RenderParams segment = params;
  segment.setFieldTimes(times);
  segment.frameRate = frameRate;
  segment.fieldType = fieldType;
  segment.segments = KWB::InterfaceRef<KWB::KWBUnknown>(provider.Get());
  segment.fieldPass = 0;
  if (fieldType == 1 || fieldType == 2) {
    if (params.quality >= 3) {
      // An interlaced nested sequence renders at full size, scaled later.
      segment.serviceValue1 = 1.0;
      segment.serviceValue2 = 1.0;
      segment.width = params.fullWidth();
      segment.height = params.fullHeight();
      segment.pixelAspectRatio = params.fullPixelAspectRatio();
    } else if (params.height % 2 != 0) {
      // Two fields need an even number of lines, so an odd height grows by one and the vertical
      // scale is worked out again to match. A height of 135 with a full height of 1080 becomes 136
      // and a scale of 136/1080, about 0.126.
      segment.height = params.height + 1;
      segment.serviceValue2 = static_cast<double>(segment.height) / static_cast<double>(params.fullHeight());
    }
  }
  return segment;
}

// The provider must not be null and must also implement IVideoSegments, since the field type is
// read through that interface.
void RenderableCutlistSource::Create(RenderableSourceRef& out,
                                     const YW::RenderableCutlistProviderRef& provider,
                                     const FrameRate& frameRate) {
  CutlistSource::Create(out, [&](CutlistSource& s) {
    s.provider = provider;
    provider->GetCutlist(s.first, true);
    provider->GetSecondCutlist(s.second, true);
    s.frameRate = frameRate;
    s.fieldType = RequireAs<JQ::IVideoSegments>(provider.Get(), JQ::kIID_IVideoSegments)->GetFieldType();
  });
}

}  // namespace QV
