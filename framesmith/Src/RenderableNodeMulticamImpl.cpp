/*
 * Renders several camera angles into one picture, or a plain picture in non-multicam mode. The
 * node turns its inputs into a producer holding one entry per input, each with its own time offset
 * and optional child producer. Creating, rendering, hashing and prefetching all derive the angle
 * parameters through the same helper, so a child is asked for the same size and quality on each
 * path. The position of an input is its angle number, which the selected track is compared with.
 */
#include <atomic>

#include "KWBFoundation/HashValue.h"
#include "Pictline/Multicam.h"
#include "Tapewell/CountedObject.h"
#include "Tapewell/RenderableCutlistProvider.h"
#include "framesmith/Inc/CutlistRenderer.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/Inc/RenderableNodeCommonImpl.h"
#include "framesmith/Src/NodeHashing.h"
#include "yulmediatypes/OpenTime.h"

namespace QV {
namespace {

using node_detail::MixHashFlag;
using node_detail::MixHashGuid;
using node_detail::MixHashWide;
using node_detail::MixHashWord;
using node_detail::ShiftTimes;
using yulmediatypes::TickTime;

// The two service values carry the horizontal and vertical scale. Fields not named here, such as
// the segments, do not make the trip.
PQ::MultiCamRenderParams ToMultiCamRenderParams(const RenderParams& p) {
  PQ::MultiCamRenderParams m;
  m.width = p.width;
  m.height = p.height;
  m.pixelAspectRatio = p.pixelAspectRatio;
  m.pixelFormat = p.pixelFormat;
  m.deinterlaceOption = p.deinterlaceQuality;
  m.horizontalScale = p.serviceValue1;
  m.verticalScale = p.serviceValue2;
  m.fullWidth = p.sequenceWidth;
  m.fullHeight = p.sequenceHeight;
  m.fullPixelAspectRatio = p.sequencePixelAspectRatio;
  m.fieldType = p.fieldType;
  m.quality = p.quality;
  return m;
}

// The reverse mapping overwrites just these twelve fields and leaves the rest of p alone, so p
// must already hold a full set of parameters. A field added to one direction needs adding to the
// other as well.
void FromMultiCamRenderParams(const PQ::MultiCamRenderParams& m, RenderParams& p) {
  p.width = m.width;
  p.height = m.height;
  p.pixelAspectRatio = m.pixelAspectRatio;
  p.pixelFormat = m.pixelFormat;
  p.deinterlaceQuality = m.deinterlaceOption;
  p.serviceValue1 = m.horizontalScale;
  p.serviceValue2 = m.verticalScale;
  p.sequenceWidth = m.fullWidth;
  p.sequenceHeight = m.fullHeight;
  p.sequencePixelAspectRatio = m.fullPixelAspectRatio;
  p.fieldType = m.fieldType;
  p.quality = m.quality;
}

struct AngleParams {
  RenderParams selected;
  RenderParams other;
  // A selected track beyond the last angle matches nothing, so each angle then gets the unselected
  // parameters.
  const RenderParams& For(std::size_t angle, std::uint32_t selectedTrack) const {
    return angle == selectedTrack ? selected : other;
  }
};

AngleParams MakeAngleParams(const RenderParams& params, bool showProgram, bool nonMulticam,
                            const KWB::InterfaceRef<KWB::KWBUnknown>& source) {
  // Both sets start as copies of the request, which keeps the fields that the multicam conversion
  // does not carry.
  AngleParams out{params, params};
  auto provider = QueryAs<YW::IRenderableCutlistProvider>(source.Get(), YW::kIID_IRenderableCutlistProvider);
  // The segments come from the node's source and replace those of the request in both sets.
  const KWB::InterfaceRef<KWB::KWBUnknown> segments(provider.Get());
  out.other.segments = segments;
  FromMultiCamRenderParams(PQ::UnSelectedRenderParams(ToMultiCamRenderParams(params), showProgram),
                           out.other);
  out.selected.segments = segments;
  FromMultiCamRenderParams(PQ::SelectedRenderParams(ToMultiCamRenderParams(params), showProgram),
                           out.selected);
  // Outside multicam mode no angle is singled out, so For gives the same answer for each index.
  if (nonMulticam) out.other = out.selected;
  return out;
}

struct Angle {
  RenderableNodeProducerRef producer;
  TickTime offset = 0;
};

// The grid's angles are the first four inputs; later ones are hashed (they
// are the node's) but never drawn, so never rendered.
constexpr std::size_t kGridAngles = 4;

// Its public fields are filled by CreateProducer before the object is handed out, and rendering
// and hashing only read them.
class MulticamNodeProducer final
    : public YW::CountedObject<IRenderableNodeProducer, kIID_IRenderableNodeProducer> {
 public:
  std::int32_t Render(const YW::TickTimeRange& times, const RenderParams& params,
                      YW::VideoFrameRef& out) override {
    out.Reset();
    const AngleParams angleParams = MakeAngleParams(params, showProgram, nonMulticam, source);
    // There are four slots whatever the number of inputs, and a slot without a producer stays
    // empty. With two inputs slots 2 and 3 are empty; with six, inputs 4 and 5 are not rendered.
    std::vector<YW::VideoFrameRef> frames(kGridAngles);
    for (std::size_t i = 0; i < std::min(angles.size(), kGridAngles); ++i) {
      if (!angles[i].producer) continue;
      angles[i].producer->Render(ShiftTimes(times, angles[i].offset), angleParams.For(i, selectedTrack),
                                 frames[i]);
    }
    // The selected track and the recording flag matter to the multicam picture alone; the other
    // branch passes the hash of a black frame instead.
    if (!nonMulticam) {
      out = PQ::RenderMulticam(frames, selectedTrack, showProgram, recording, ToMultiCamRenderParams(params),
                               false);
    } else {
      out = PQ::RenderNonMulticam(frames, showProgram, ToMultiCamRenderParams(params), BlackFrameHash(params),
                                  false);
    }
    return 0;
  }

  com::GUID GetFrameHash(const YW::TickTimeRange& times, const RenderParams& params) override {
    const AngleParams angleParams = MakeAngleParams(params, showProgram, nonMulticam, source);
    KWB::HashValue hash = SeedHash("RenderableNodeMulticamImpl");
    for (std::size_t i = 0; i < angles.size(); ++i) {
      // A missing producer contributes an empty GUID rather than being skipped, so the same frames
      // at different angle positions feed the hash differently.
      const com::GUID frame = angles[i].producer
                                  ? angles[i].producer->GetFrameHash(ShiftTimes(times, angles[i].offset),
                                                                     angleParams.For(i, selectedTrack))
                                  : com::GUID{};
      MixHashGuid(hash, frame);
      // The offset is mixed in beside the frame hash, which makes a moved input change the result
      // even when its frame hash stays equal.
      MixHashWide(hash, static_cast<std::uint64_t>(angles[i].offset));
    }
    // These settings change the composed picture without necessarily changing an angle's frame, so
    // they must be hashed separately.
    MixHashWord(hash, selectedTrack);
    for (bool flag : {showProgram, recording, nonMulticam}) MixHashFlag(hash, flag);
    return hash.AsGuid();
  }

  std::vector<Angle> angles;
  KWB::InterfaceRef<KWB::KWBUnknown> source;
  std::uint32_t selectedTrack = 0;
  bool showProgram = false;
  bool recording = false;
  bool nonMulticam = false;
};

}  // namespace

std::int32_t RenderableNodeMulticamImpl::CreateProducer(RenderableNodeProducerRef& producer,
                                                        const YW::TickTimeRange& nodeTimes,
                                                        const RenderParams& params) {
  KWB::InterfaceRef<MulticamNodeProducer> made(new MulticamNodeProducer());
  made->source = mSource;
  made->selectedTrack = mSelectedTrack;
  made->nonMulticam = mNonMulticam;
  made->showProgram = mShowProgram;
  made->recording = mRecording;
  // Uses the node's own flags, the same values just copied to the producer, so children are
  // created with the parameters they are later rendered with when the request is the same.
  const AngleParams angleParams = MakeAngleParams(params, mShowProgram, mNonMulticam, mSource);
  made->angles.reserve(Inputs().size());
  for (std::size_t i = 0; i < Inputs().size(); ++i) {
    const NodeInput& input = Inputs()[i];
    Angle angle;
    angle.offset = input.offset;
    if (auto provider =
            QueryAs<IRenderableNodeProducerProvider>(input.node.Get(), kIID_IRenderableNodeProducerProvider))
      provider->CreateProducer(angle.producer, ShiftTimes(nodeTimes, input.offset),
                               angleParams.For(i, mSelectedTrack));
    // The entry is added even when the input offers no producer. Skipping it would shift later
    // angles to the wrong grid slot and compare them with the wrong track number.
    made->angles.push_back(std::move(angle));
  }
  producer = RenderableNodeProducerRef(made.Get());
  return 0;
}

std::int32_t RenderableNodeMulticamImpl::Prefetch(const YW::TickTimeRange& times, const RenderParams& params,
                                                  PrefetcherList& prefetchers) {
  // The prefetch requests must use the per-angle parameters, since the request's own size can
  // differ from what Render asks of an angle.
  const AngleParams angleParams = MakeAngleParams(params, mShowProgram, mNonMulticam, mSource);
  std::int32_t result = 0;
  for (std::size_t i = 0; i < Inputs().size(); ++i) {
    const NodeInput& input = Inputs()[i];
    if (auto prefetch =
            QueryAs<IRenderableNodePrefetchProvider>(input.node.Get(), kIID_IRenderableNodePrefetchProvider))
      result = prefetch->Prefetch(ShiftTimes(times, input.offset), angleParams.For(i, mSelectedTrack),
                                  prefetchers);
  }
  return result;
}

}  // namespace QV
