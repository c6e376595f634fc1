#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "Tapewell/CutlistFactory.h"
#include "Tapewell/RenderableCutlist.h"
#include "framesmith/Inc/MutableCutlist.h"

// The render library's cutlist factory and the cutlist algorithms that are
// its own: rebuilding a range, merging, splicing and laying previews.
namespace QV {

// A new factory (counted, held once by `out`).
void CreateCutlistFactory(YW::RenderableCutlistFactoryRef& out);
// Fills and empties the media layer's factory slot.
void InstallCutlistFactory();
void RemoveCutlistFactory();

// Builds the cutlist of an input over [start, end); negative on failure.
using CutlistBuilder = std::function<std::int32_t(yulmediatypes::TickTime start, yulmediatypes::TickTime end,
                                                  YW::RenderableCutlistRef& out)>;

// `top` over `bottom`: every segment of the top as it is, the bottom's only
// where the top shows nothing, cut at the top's bounds (its node start moved
// by what was cut from its front). An empty or segment-less side gives the
// other side itself.
void MergeCutlists(YW::RenderableCutlistRef& out, const YW::RenderableCutlistRef& top,
                   const YW::RenderableCutlistRef& bottom);
// The parts of `source`'s segments within [t0, t1) added to `destination`.
void CopySegmentsInRange(const YW::RenderableCutlistRef& source, yulmediatypes::TickTime t0,
                         yulmediatypes::TickTime t1, const MutableCutlistRef& destination);
// `outer` before t0 and from t1 on, `inner` between.
void SpliceCutlists(YW::RenderableCutlistRef& out, const YW::RenderableCutlistRef& inner,
                    const YW::RenderableCutlistRef& outer, yulmediatypes::TickTime t0,
                    yulmediatypes::TickTime t1);
// Widens [t0, t1) over every segment it touches and every segment whose node
// may not be kept (flag 0x40 clear).
void WidenRangeToSegments(const YW::RenderableCutlistRef& existing, yulmediatypes::TickTime& t0,
                          yulmediatypes::TickTime& t1);
// The range rebuild: `rebuild` over the widened range spliced into
// `existing`; the whole input through `rebuild` over all time when there is
// no existing cutlist or the range is open. A failed build leaves `out` as
// it was.
std::int32_t UpdateCutlistRange(const CutlistBuilder& rebuild, yulmediatypes::TickTime start,
                                yulmediatypes::TickTime end, const YW::RenderableCutlistRef& existing,
                                YW::RenderableCutlistRef& out);

// Preview nodes made during one laying of previews, one per medium.
using PreviewNodeMemo = std::map<KWB::KWBUnknown*, std::pair<YW::UnknownRef, YW::RenderableNodeRef>>;
// The preview node of `media` (asked for its video stream), made once.
void GetOrCreatePreviewNode(YW::RenderableNodeRef& out, PreviewNodeMemo& memo, const YW::UnknownRef& media);
// The segments of `items` over [rangeStart, rangeEnd), whose node time at
// rangeStart is `baseTime`: laid where they stand, or, for a node without
// end (flag 0x08), the longest item repeated from rangeStart (at most
// kMaxPreviewRepeats times; the cutlist's own node shows after that). Empty
// pieces are left out.
void AddPreviewItemSegments(const MutableCutlistRef& cutlist, const std::vector<YW::PreviewItem>& items,
                            PreviewNodeMemo& memo, yulmediatypes::TickTime rangeStart,
                            yulmediatypes::TickTime rangeEnd, yulmediatypes::TickTime baseTime,
                            std::uint32_t nodeFlags);
inline constexpr std::uint32_t kMaxPreviewRepeats = 10000;
// `cutlist` with the previews of `previews` over it: per-node previews over
// whole-cutlist previews over the cutlist's own segments.
void ApplyPreviewRenders(YW::RenderableCutlistRef& out, const YW::RenderableCutlistRef& cutlist,
                         const YW::PreviewRenderMap& previews);

// The preview node of `stream` (made and finished).
void CreatePreviewNode(YW::RenderableNodeRef& out, const YW::UnknownRef& stream, std::int32_t value);

}  // namespace QV
