#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace yului::ui {

// A repeating timer whose callback runs on the UI thread. On the real clock
// it is a QTimer; while a test has installed another clock (a
// base::ManualClock) it is a timer of that clock, whose expiries are posted
// to the UI queue, so they fire as the test advances the clock and drains.
// Exceptions that leave the callback are caught and reported.
class UiTimer {
 public:
  UiTimer();
  ~UiTimer();
  UiTimer(const UiTimer&) = delete;
  UiTimer& operator=(const UiTimer&) = delete;

  // Fires every `periodMicroseconds` (at least 1 ms) until Stop. The
  // callback may stop or destroy the timer.
  void Start(std::int64_t periodMicroseconds, std::function<void()> callback);
  void Stop();
  bool IsActive() const;

  // The timer's shared state, which outlives it while an expiry is queued.
  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace yului::ui
