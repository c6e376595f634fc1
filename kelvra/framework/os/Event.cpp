#include "framework/os/Event.h"

#include <atomic>

#include "base/Clock.h"

namespace qd::os {

namespace {

// Our timers have microsecond precision; the resolution is kept because
// callers read it, and it is fixed by the first event as before.
constexpr std::uint32_t kMinimumTimerPeriod = 1;
constexpr std::uint32_t kMaximumTimerDelay = 1000000;
std::atomic<std::uint32_t> g_timerResolution{0xFFFFFFFFu};

}  // namespace

Event::Event(const char* /*name*/) {
  object_ = WaitObject::MakeEvent();
  std::uint32_t unset = 0xFFFFFFFFu;
  g_timerResolution.compare_exchange_strong(unset, kMinimumTimerPeriod);
}

bool Event::Set() { return object_ && object_->Set(); }

bool Event::Reset() { return object_ && object_->Reset(); }

bool Event::TimerWait(std::uint32_t milliseconds, Event& event) {
  if (milliseconds == 0 || milliseconds > kMaximumTimerDelay || event.IsNull()) return event.Reset();
  std::shared_ptr<WaitObject> object = event.object_;
  {
    const base::Timeout timeout(std::int64_t{milliseconds} * 1000, [object] { object->Set(); });
    event.Wait(kInfinite);
    // Someone else may have set the event first; the time-out ends here, so
    // it cannot set it later.
  }
  return event.Reset();
}

std::uint32_t TimerResolution() { return g_timerResolution.load(); }

}  // namespace qd::os
