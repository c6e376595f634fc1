#pragma once

#include "yulcore/threads/AsyncThreadedExecutor.h"

namespace QV {

// The media layer's queue for work deferred after a file is opened
// (indexing, audio conforming): one call at a time, in the order posted, on
// the shared executor (a serial sub-executor of a CPU-bound one). It exists
// for the whole process; its users pause, resume and post to it.
extern const yulcore::threads::AsyncThreadedExecutorPtr& sDeferredMediaProcessingQueue;

}  // namespace QV

namespace QV {

// The media layer's queue for rendering that may wait (thumbnails, previews
// nobody looks at yet): one call at a time on the shared executor, for the
// whole process.
extern const yulcore::threads::AsyncThreadedExecutorPtr& sLowPriorityRenderQueue;

}  // namespace QV
