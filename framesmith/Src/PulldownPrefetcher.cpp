/*
 * Reads ahead the media behind one clip frame and, for a film frame split over two video frames,
 * merges the pair into one. ChooseClipFramePrefetch maps the time and picks either the media's own
 * read-ahead or a PulldownPrefetcher over two of them. The latter starts both reads in
 * BeginPrefetch, merges on the first successful FetchFrame and drops the merged frame in
 * EndPrefetch.
 */
#include "framesmith/Src/PulldownPrefetcher.h"

#include "KWBFoundation/InterfaceRef.h"
#include "Pictline/VideoFrameManipulators.h"
#include "Pictline/VideoFrames.h"
#include "framesmith/Inc/MediaNodePrefetcher.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/Src/ClipStreamAccess.h"
#include "yulcore/Guid.h"

namespace QV {

void PulldownPrefetcher::Require() const {
  if (!earlier_ || !later_) throw KWB::NullInterfaceException();
}

std::int32_t PulldownPrefetcher::BeginPrefetch() {
  Require();
  earlier_->BeginPrefetch();
  later_->BeginPrefetch();
  return 0;
}

std::int32_t PulldownPrefetcher::FetchFrame(YW::VideoFrameRef& frame) {
  Require();
  frame = {};
  if (!merged_) {
    YW::VideoFrameRef earlier, later;
    if (earlier_->FetchFrame(earlier) < 0 || !earlier) return kRenderResult_Unavailable;
    if (later_->FetchFrame(later) < 0 || !later) return kRenderResult_Unavailable;
    // The later frame supplies the writable base that the merge then changes. merged_ is set only
    // after the merge succeeded, so a failed call can be repeated from the start.
    YW::VideoFrameRef merged = PQ::MakeWriteableVideoFrame(later, yulmediatypes::kRenderQuality_Full);
    if (!merged || PQ::VideoFrameManipulators::MergePulldownFrames(*merged, *earlier) < 0)
      return kRenderResult_Unavailable;
    merged_ = merged;
  }
  frame = merged_;
  return 0;
}

void PulldownPrefetcher::EndPrefetch() {
  Require();
  earlier_->EndPrefetch();
  later_->EndPrefetch();
  merged_ = {};
}

ClipFramePrefetch ChooseClipFramePrefetch(const KWB::InterfaceRef<JQ::IClipVideoStream>& stream,
                                          const KWB::InterfaceRef<JQ::Deprecated::IVideoSource>& source,
                                          const JQ::FrameFormat& format, yulmediatypes::TickTime time) {
  if (!stream || !source) throw KWB::NullInterfaceException();
  const auto side = QueryAs<JQ::IClipStreamSide>(stream.Get(), JQ::kIID_IClipStreamSide);
  const PulldownTime mapped = MapPulldownTime(*stream, side.Get(), *source, time);
  const YW::BinaryData context = stream->GetRenderContext();
  ClipFramePrefetch chosen;
  // Equal times name one and the same video frame, so there is nothing to merge and the plain
  // read-ahead serves.
  if (mapped.split && mapped.earlier != mapped.mapped) {
    auto later = MediaNodePrefetcher::CreateFor(source, format, mapped.mapped, context);
    auto earlier = MediaNodePrefetcher::CreateFor(source, format, mapped.earlier, context);
    // With one half missing the default result goes back: no prefetch, a zero hash and split still
    // false.
    if (!later || !earlier) return chosen;
    chosen.prefetch = std::make_shared<PulldownPrefetcher>(std::move(earlier), std::move(later));
    chosen.hash = yulcore::utility::Guid::CreateUnique().Value();
    chosen.split = true;
    return chosen;
  }
  auto plain = MediaNodePrefetcher::CreateFor(source, format, mapped.mapped, context);
  // The key is read before the move on the next line empties `plain`.
  if (plain) chosen.hash = plain->GetPrefetchKey();
  chosen.prefetch = std::move(plain);
  return chosen;
}

}  // namespace QV
