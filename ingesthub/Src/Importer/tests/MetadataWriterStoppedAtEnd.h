#pragma once

// The metadata writer is process-wide: a test whose file importers read
// real files (and so queue the repair of a missing document id) stops the
// writer at its end. A write left queued would try its file again every ten
// seconds on whatever clock a later test installed, a timer that test never
// asked for, and would mark its file as being written while that test plays
// the writer itself.

#include "AtScopeEnd.h"
#include "MetadataWrites.h"
#include "base/UiQueue.h"

namespace ingesthub_test {

// The writer's last attempts, and their completions on the main thread.
inline void StopMetadataWriter() {
  ingesthub::ShutdownMetadataWrites();
  base::UiQueue::Get().Drain();
}

using MetadataWriterStoppedAtEnd = AtScopeEnd<&StopMetadataWriter>;

}  // namespace ingesthub_test
