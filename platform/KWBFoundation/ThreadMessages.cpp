/*
 * Keeps one process-wide map of message queues, keyed by thread id and guarded by a single lock:
 * any thread appends, and the owning thread takes messages off the front.
 */
#include "KWBFoundation/ThreadMessages.h"

#include <deque>
#include <map>
#include <mutex>

namespace KWB {

namespace {

struct Posted {
  std::mutex lock;
  std::map<std::thread::id, std::deque<std::function<void()>>> byThread;
};

Posted& ThePosted() {
  static Posted posted;
  return posted;
}

}  // namespace

void PostThreadMessage(std::thread::id thread, std::function<void()> message) {
  Posted& posted = ThePosted();
  std::lock_guard<std::mutex> hold(posted.lock);
  posted.byThread[thread].push_back(std::move(message));
}

int PumpThreadMessages() {
  Posted& posted = ThePosted();
  int run = 0;
  for (;;) {
    std::function<void()> message;
    {
      std::lock_guard<std::mutex> hold(posted.lock);
      auto it = posted.byThread.find(std::this_thread::get_id());
      if (it == posted.byThread.end() || it->second.empty()) {
        if (it != posted.byThread.end()) posted.byThread.erase(it);
        return run;
      }
      // Moved out here and run after the lock is dropped, so a message may itself post; locking
      // again on the same thread would deadlock.
      message = std::move(it->second.front());
      it->second.pop_front();
    }
    message();
    ++run;
  }
}

}  // namespace KWB
