#pragma once

#include <functional>

namespace KWB {

// Runs `call` later on the main (UI) thread, after what is queued there
// already, from any thread; returns at once. A call that throws is caught
// and logged there, so it never reaches the event loop.
void AsyncCallFromMainThread(std::function<void()> call);

}  // namespace KWB
