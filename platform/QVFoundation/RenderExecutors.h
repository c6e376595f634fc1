#pragma once

#include "yulcore/threads/AsyncThreadedExecutor.h"

namespace QV {

// The executor of video-source prefetches: up to four reads at once on the
// CPU-bound executor. None until the first start; finishing stops it (calls
// not yet started are dropped, later posts find no executor) and the next
// start makes a new one.
yulcore::threads::AsyncThreadedExecutorPtr GetVideoSourcePrefetcherQueue();
void StartVideoSourcePrefetcherQueue();
void FinishVideoSourcePrefetcherQueue();

}  // namespace QV
