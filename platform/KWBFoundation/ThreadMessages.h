#pragma once

#include <functional>
#include <thread>

#include "KWBFoundation/KWBExport.h"

namespace KWB {

// Messages posted to a thread, run by that thread's own message pump: the
// stand-in for posting window messages to a worker that owns windows.
KWB_API void PostThreadMessage(std::thread::id thread, std::function<void()> message);
// Runs, in order, every message posted to the calling thread so far (and
// those they post). The number run.
KWB_API int PumpThreadMessages();

}  // namespace KWB
