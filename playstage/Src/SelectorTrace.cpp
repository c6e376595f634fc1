/*
 * Writes trace lines for one call site and caches whether its level is enabled, so that the trace
 * settings are asked again only after their change count moves.
 */
#include "SelectorTrace.h"

#include <pthread.h>

#include "yulcore/Trace.h"

namespace QV {

bool SelectorTraceSite::Enabled() {
  const std::uint32_t change = yulcore::debug::TraceChangeCount();
  if (seenChange_.load(std::memory_order_relaxed) != change) {
    enabled_.store(yulcore::debug::TraceEnabled(kSelectorTraceCategory, level_, true),
                   std::memory_order_relaxed);
    // The count was read before the question was asked, so a change made meanwhile is noticed on
    // the next call.
    seenChange_.store(change, std::memory_order_relaxed);
  }
  return enabled_.load(std::memory_order_relaxed);
}

void SelectorTraceSite::Write(const std::string& text) {
  if (!Enabled()) return;
  yulcore::debug::Trace("<" + std::to_string(static_cast<unsigned long long>(pthread_self())) + "> <" +
                        kSelectorTraceCategory + "> <" + std::to_string(level_) + "> " + text + "\r\n");
}

}  // namespace QV
