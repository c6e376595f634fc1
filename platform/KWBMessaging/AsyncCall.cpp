/*
 * Posts the call to the UI queue wrapped in RunLogged; an empty function is dropped without
 * posting.
 */
#include "KWBMessaging/AsyncCall.h"

#include <utility>

#include "base/UiQueue.h"
#include "yulcore/RunLogged.h"

namespace KWB {

void AsyncCallFromMainThread(std::function<void()> call) {
  if (!call) return;
  base::UiQueue::Get().Post(
      [call = std::move(call)] { yulcore::debug::RunLogged("KWB.messaging", "a main-thread call", call); });
}

}  // namespace KWB
