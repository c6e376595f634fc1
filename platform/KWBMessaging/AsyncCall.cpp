#include "KWBMessaging/AsyncCall.h"

#include <exception>
#include <utility>

#include "base/UiQueue.h"
#include "yulcore/Trace.h"

namespace KWB {

void AsyncCallFromMainThread(std::function<void()> call) {
  if (!call) return;
  base::UiQueue::Get().Post([call = std::move(call)] {
    try {
      call();
    } catch (const std::exception& error) {
      yulcore::debug::Log("KWB.messaging", yulcore::debug::kTraceError, "a main-thread call failed: %s",
                          error.what());
    } catch (...) {
      yulcore::debug::Log("KWB.messaging", yulcore::debug::kTraceError, "a main-thread call failed");
    }
  });
}

}  // namespace KWB
