#pragma once

#include <functional>

#include "IngesthubExport.h"
#include "yulcore/threads/AsyncThreadedExecutor.h"

namespace ingesthub {

// The executor on which the library writes XMP into media files: made at
// the first write, one write at a time in the order queued.
INGESTHUB_API void QueueMetadataWrite(std::function<void()> write);
// The executor, when a write made it.
INGESTHUB_API yulcore::threads::AsyncThreadedExecutorPtr GetMetadataWriteExecutor();
// Lets the executor go (the last stop of the library) once the writes
// queued on it have been written.
INGESTHUB_API void ReleaseMetadataWriteExecutor();

// What makes the executor at the first write; tests give a manual one. Null
// restores the real one.
INGESTHUB_API void SetMetadataWriteExecutorMakerForTesting(
    std::function<yulcore::threads::AsyncThreadedExecutorPtr()> maker);

}  // namespace ingesthub
