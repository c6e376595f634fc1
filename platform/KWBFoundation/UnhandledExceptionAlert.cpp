/*
 * Passes exception text to a replaceable process-wide handler, or to the trace log when none is
 * set.
 */
#include "KWBFoundation/UnhandledExceptionAlert.h"

#include <mutex>
#include <utility>

#include "yulcore/Trace.h"

YUL_TRACE_CATEGORY("kwb.exceptions")

namespace KWB {

namespace {

std::mutex& HandlerLock() {
  static std::mutex lock;
  return lock;
}

UnhandledExceptionAlertHandler& Handler() {
  static UnhandledExceptionAlertHandler handler;
  return handler;
}

}  // namespace

bool ThrowAfterUnhandledExceptionAlert(std::atomic<bool>& shown, const std::string& text) {
  // The exchange reads and sets the flag in one step, so of several threads arriving together just
  // one goes on.
  if (shown.exchange(true)) return false;
  UnhandledExceptionAlertHandler handler;
  {
    std::lock_guard<std::mutex> guard(HandlerLock());
    // Copied so that the handler runs without the lock and may itself replace the handler.
    handler = Handler();
  }
  if (handler) return handler(text);
  YUL_LOG_ERROR("%s", text.c_str());
  return false;
}

void SetUnhandledExceptionAlertHandler(UnhandledExceptionAlertHandler handler) {
  std::lock_guard<std::mutex> guard(HandlerLock());
  Handler() = std::move(handler);
}

}  // namespace KWB
