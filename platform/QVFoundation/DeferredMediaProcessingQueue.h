#pragma once

#include "yulcore/threads/AsyncThreadedExecutor.h"

namespace QV {

// The media layer's queue for work deferred after a file is opened
// (indexing, audio conforming): one call at a time, in the order posted, on
// the shared executor (a serial sub-executor of a CPU-bound one). It exists
// for the whole process; its users pause, resume and post to it.
extern const yulcore::threads::AsyncThreadedExecutorPtr& sDeferredMediaProcessingQueue;

}  // namespace QV
