#pragma once

#include <atomic>

namespace KWB {

namespace processor_detail {
// -1: ask the processor; 0 or 1: what a test set.
inline std::atomic<int> gSSE2Override{-1};
}  // namespace processor_detail

// True when the processor runs SSE2 (every x86-64 one does), unless a test
// said otherwise.
inline bool ProcessorSupportsSSE2() {
  const int forced = processor_detail::gSSE2Override.load();
  if (forced >= 0) return forced != 0;
#if defined(__SSE2__)
  return true;
#else
  return false;
#endif
}

// Tests take one path or the other; -1 asks the processor again.
inline void SetProcessorSupportsSSE2ForTesting(int supported) { processor_detail::gSSE2Override = supported; }

}  // namespace KWB
