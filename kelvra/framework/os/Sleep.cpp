/*
 * Sleeps by waiting with a time-out on a private event that nothing signals; zero milliseconds
 * only yields the processor.
 */
#include "framework/os/Sleep.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

#include "framework/os/Event.h"

namespace qd::os {

void Sleep(std::uint32_t milliseconds) {
  if (milliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  Event event;
  event.Wait(milliseconds);
  event.Close();
}

std::uint32_t CurrentThreadId() { return static_cast<std::uint32_t>(syscall(SYS_gettid)); }

}  // namespace qd::os
