#pragma once

#include <cstdint>
#include <functional>

#include "KWBFoundation/InterfaceRef.h"
#include "Stackroot/FrameFormat.h"
#include "Stackroot/VideoSource.h"
#include "Tapewell/BinaryData.h"
#include "com/Guid.h"
#include "yulmediatypes/TickTime.h"

namespace QV {

// Told how a prefetch read ended: the source's result, kRenderResult_Failed
// when the read threw, kRenderResult_Aborted when the job never ran (posted
// after the prefetcher finished, or dropped by its finish).
using VideoSourcePrefetchCompletion = std::function<void(std::int32_t result)>;

// Reads the frame of `source` at `time` in `format` in the background and
// leaves it in the shared frame cache under `key` (the null key: nothing is
// read and nobody is told). Returns at once; the read and the completion
// run on the video-source prefetcher's executor. Jobs are independent: no
// cancelling, no merging of two for one key.
void PrefetchVideoSourceFrame(yulmediatypes::TickTime time,
                              const KWB::InterfaceRef<JQ::Deprecated::IVideoSource>& source,
                              const JQ::FrameFormat& format, const YW::BinaryData& settings,
                              const com::GUID& key, const VideoSourcePrefetchCompletion& completion);
// The job itself, on the caller's thread.
void LoadVideoSourceFrameIntoCache(yulmediatypes::TickTime time,
                                   const KWB::InterfaceRef<JQ::Deprecated::IVideoSource>& source,
                                   const JQ::FrameFormat& format, const YW::BinaryData& settings,
                                   const com::GUID& key, const VideoSourcePrefetchCompletion& completion);
// Starts the prefetcher's executor (the render library's first start) and
// finishes it (its last stop).
void StartVideoSourcePrefetcher();
void StopVideoSourcePrefetcher();

}  // namespace QV
