#pragma once

#include <vector>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "Tapewell/RenderableCutlist.h"
#include "framesmith/Inc/RenderFrame.h"
#include "framesmith/Inc/RenderFrameRequest.h"

// The render graph's prefetchers (what a cutlist's nodes hand out through
// their Prefetch) as the render queue's read-ahead roots, so a request
// for a frame of a timeline reads ahead what its nodes ask for.
namespace QV {

// The queue's face of one graph prefetcher; empty for an object that is no
// prefetcher the queue knows.
RenderableNodePrefetchPtr AdoptGraphPrefetcher(const KWB::InterfaceRef<KWB::KWBUnknown>& prefetcher);

// Appends the queue's faces of the prefetchers the node `cutlist` shows
// at the request's instants hands out.
void AppendCutlistPrefetchers(const YW::RenderableCutlistRef& cutlist, const RenderParams& params,
                              std::vector<RenderableNodePrefetchPtr>& out);

// A render source's read-ahead over `cutlist`.
RenderSource::PrefetchProvider CutlistPrefetchProvider(YW::RenderableCutlistRef cutlist);

}  // namespace QV
