/*
 * Builds cutlists that show a single source: a clip item, a media object, an importer stream or a
 * preview. Each builder asks its input for the interfaces it needs, makes a node for the source
 * and works out a time range. OneSegment then wraps the node in a compositor and finishes the
 * cutlist. The builders differ mainly in where the end time comes from.
 */
#include "framesmith/Inc/SingleSourceCutlists.h"

#include "Stackroot/PreviewMedia.h"
#include "Tapewell/Source.h"
#include "framesmith/Inc/CutlistFactory.h"
#include "framesmith/Inc/MediaImporterNodeProducer.h"
#include "framesmith/Inc/MutableCutlist.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/Inc/RenderableNodeCommonImpl.h"
#include "framesmith/Inc/SegmentBuilder.h"
#include "yulmediatypes/OpenTime.h"

namespace QV {
namespace {

using yulmediatypes::TickTime;

// For interfaces the builders cannot do without: they use the result with no null test. Where an
// interface may be missing they call QueryAs instead.
template <class T>
KWB::InterfaceRef<T> Require(const JQ::UnknownRef& object, const com::GUID& iid) {
  return RequireAs<T>(object.Get(), iid);
}

std::int32_t OneSegment(const YW::RenderableNodeRef& node, TickTime start, TickTime end, TickTime nodeStart,
                        YW::RenderableCutlistRef& out) {
  YW::RenderableNodeRef compositor;
  WrapInCompositor(compositor, node);
  MutableCutlistRef cutlist;
  CreateMutableCutlist(cutlist);
  // An empty or reversed range adds nothing, so a source of length 0 gives a finished cutlist
  // without segments rather than an error.
  if (start < end) cutlist->AddSegment(start, end, nodeStart, compositor);
  cutlist->Finalize();
  out = AsCutlist(cutlist);
  return 0;
}

}  // namespace

std::int32_t BuildClipItemCutlist(const JQ::UnknownRef& clipItem, YW::RenderableCutlistRef& out) {
  const auto item = Require<JQ::ITrackItem>(clipItem, JQ::kIID_ITrackItem);
  const auto clip = Require<JQ::IClipTrackItem>(clipItem, JQ::kIID_IClipTrackItem);
  YW::RenderableNodeRef node;
  CreateClipNode(node, {}, JQ::UnknownRef(item.Get()), 0);
  const JQ::ClipRef clipObject = clip->GetClip();
  const JQ::ClipSourceRef source = clipObject->GetClipSource();
  const TickTime offset = source->GetSourceStartOffset();
  // The range is shifted so that cutlist time 0 falls on the source's start offset. With an offset
  // of 10 and a duration of 100 the segment runs from -10 to 90 and the node starts at 0. The
  // subtraction saturates because an extreme duration or offset could otherwise overflow.
  return OneSegment(node, yulmediatypes::SaturatingSubtract(0, offset),
                    yulmediatypes::SaturatingSubtract(source->GetSourceDuration(), offset), 0, out);
}

void CreateMediaNode(YW::RenderableNodeRef& out, const JQ::UnknownRef& media) {
  const auto object = Require<JQ::IMediaObject>(media, JQ::kIID_IMediaObject);
  auto node = MakeNode<RenderableNodeMediaImpl>(object->IsStill(), object->IsOpaque());
  node->SetParameter(KWB::ImmutableString("MediaNode::Source"), object->GetMediaName(), true);
  node->Finalize();
  out = YW::RenderableNodeRef(node.Get());
}

std::int32_t BuildMediaCutlist(const JQ::UnknownRef& media, YW::RenderableCutlistRef& out) {
  YW::RenderableNodeRef node;
  CreateMediaNode(node, media);
  TickTime end = yulmediatypes::kTime_Max;
  // An endless node runs to kTime_Max, and only media that ends is asked for IMediaDuration. The
  // node's own flags decide this, which is why it is made before the range.
  if ((node->GetNodeFlags() & YW::kNodeFlag_Endless) == 0)
    end = Require<JQ::IMediaDuration>(media, JQ::kIID_IMediaDuration)->GetMediaDuration();
  return OneSegment(node, 0, end, 0, out);
}

void CreateMediaImporterNode(YW::RenderableNodeRef& out, const JQ::UnknownRef& importerSource) {
  // The typed stream reference picks the overload that takes a stream, not this function again.
  CreateMediaImporterNode(out,
                          Require<ingesthub::IMediaStream>(importerSource, ingesthub::kIID_IMediaStream));
}

std::int32_t BuildMediaImporterCutlist(const JQ::UnknownRef& importerSource, YW::RenderableCutlistRef& out) {
  const auto stream = Require<ingesthub::IMediaStream>(importerSource, ingesthub::kIID_IMediaStream);
  YW::RenderableNodeRef node;
  CreateMediaImporterNode(node, stream);
  // An importer that does not (yet) know its stream's length is shown for
  // 30 seconds.
  TickTime end = 30 * yulmediatypes::kTicksPerSecond;
  const KWB::InterfaceRef<KWB::KWBUnknown> properties = stream->GetProperties();
  if (const auto timing = QueryAs<ingesthub::IMediaSourceProperties>(
          properties.Get(), ingesthub::kIID_IMediaSourceProperties)) {
    const ingesthub::MediaProperty<TickTime> duration = timing->GetDuration();
    // A valid duration of 0 counts as known and replaces the 30 seconds, which leaves the cutlist
    // without a segment.
    if (duration.IsValid()) end = duration.Value();
  }
  return OneSegment(node, 0, end, 0, out);
}

std::int32_t BuildPreviewSourceCutlist(const JQ::UnknownRef& input, YW::RenderableCutlistRef& out) {
  const auto source = Require<JQ::IPreviewSource>(input, JQ::kIID_IPreviewSource);
  // The length comes from the input itself, while the picture comes from the video stream of its
  // preview media.
  const TickTime end =
      Require<JQ::IPreviewSourceLength>(input, JQ::kIID_IPreviewSourceLength)->GetPreviewSourceLength();
  const JQ::UnknownRef video = source->GetPreviewMedia()->GetStreamOfType(YW::kMediaType_Video);
  const auto stream = QueryAs<JQ::IPreviewStream>(video.Get(), JQ::kIID_IPreviewStream);
  YW::RenderableNodeRef preview;
  CreatePreviewNode(preview, JQ::UnknownRef(stream.Get()), -1);
  return OneSegment(preview, 0, end, 0, out);
}

std::int32_t BuildPreviewCutlist(const JQ::UnknownRef& input, YW::RenderableCutlistRef& out) {
  // Here the input is the preview stream itself, so there is no media to search, and the same
  // object also gives the length.
  const auto stream = QueryAs<JQ::IPreviewStream>(input.Get(), JQ::kIID_IPreviewStream);
  const TickTime end =
      Require<JQ::IPreviewStreamLength>(input, JQ::kIID_IPreviewStreamLength)->GetPreviewStreamLength();
  YW::RenderableNodeRef preview;
  CreatePreviewNode(preview, JQ::UnknownRef(stream.Get()), -1);
  return OneSegment(preview, 0, end, 0, out);
}

}  // namespace QV
