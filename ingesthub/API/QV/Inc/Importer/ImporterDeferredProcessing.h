#pragma once

#include "IngesthubExport.h"

// The gates of plug-ins' lengthy work on opened files (indexing), which
// runs on the media layer's deferred-processing queue. Closed when the
// library loads: the library's start opens them, a pause holds running work
// before its next call into a plug-in, and the shut-down ends all of it.
namespace QV::ImporterDeferredProcessing {

INGESTHUB_API void Startup();
// true: running work stops before its next call into a plug-in; false: it
// goes on.
INGESTHUB_API void Pause(bool pause);
// Final: paused work wakes and ends (0xA00F0007), later requests do
// nothing. Returns once the request that is running has ended.
INGESTHUB_API void Shutdown();
INGESTHUB_API bool IsShutdown();
INGESTHUB_API void BlockWhilePaused();
// Whether running work has come to the pause gate (and waits there while
// paused): a test shuts down only paused work that waits at the gate, so
// that the call after the wake is its last.
INGESTHUB_API bool WorkAtTheGateForTesting();
// The state at load again, for tests that shut the machinery down.
INGESTHUB_API void ResetForTesting();

}  // namespace QV::ImporterDeferredProcessing
