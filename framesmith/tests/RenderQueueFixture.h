#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "Pictline/VideoFrames.h"
#include "base/Clock.h"
#include "framesmith/Inc/RenderFrameQueue.h"
#include "yulcore/threads/AsyncThreadedExecutor.h"

namespace framesmith_test {

// An executor the test runs by hand; delayed calls wait on the process clock.
class HandExecutor : public yulcore::threads::AsyncThreadedExecutor {
 public:
  void Post(Task task, std::int32_t) override {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  void PostDelayed(Task task, std::int64_t delayMilliseconds) override {
    std::lock_guard<std::mutex> lock(mutex_);
    delayed_.emplace_back(base::CurrentClock().Microseconds() + delayMilliseconds * 1000, std::move(task));
  }
  void Pause() override {}
  void Resume() override {}
  void Stop() override {}
  std::size_t Pending() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return tasks_.size();
  }
  std::size_t Delayed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return delayed_.size();
  }
  // Runs the oldest queued call (due delayed calls join the queue first).
  bool RunOne() {
    Task task;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const std::int64_t now = base::CurrentClock().Microseconds();
      for (auto it = delayed_.begin(); it != delayed_.end();) {
        if (it->first <= now) {
          tasks_.push_back(std::move(it->second));
          it = delayed_.erase(it);
        } else {
          ++it;
        }
      }
      if (tasks_.empty()) return false;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    return true;
  }
  // Forgets every queued call. A queue's calls hold the queue, which holds
  // its executors: calls a test never ran would keep both alive for good.
  void Drop() {
    std::deque<Task> tasks;
    std::vector<std::pair<std::int64_t, Task>> delayed;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      tasks.swap(tasks_);
      delayed.swap(delayed_);
    }
  }

 private:
  std::mutex mutex_;
  std::deque<Task> tasks_;
  std::vector<std::pair<std::int64_t, Task>> delayed_;
};

// The queue's three executors by hand, each kept apart so a test can tell
// which one a task went to.
struct HandExecutors {
  ~HandExecutors() {
    for (const auto& executor : {own, normal, low}) executor->Drop();
  }
  std::shared_ptr<HandExecutor> own = std::make_shared<HandExecutor>();
  std::shared_ptr<HandExecutor> normal = std::make_shared<HandExecutor>();
  std::shared_ptr<HandExecutor> low = std::make_shared<HandExecutor>();
  QV::RenderFrameQueue::Executors Get() const { return {own, normal, low}; }
  // Runs every queued call on all three until none is left; the number run.
  std::size_t RunAll() {
    std::size_t run = 0;
    while (own->RunOne() || normal->RunOne() || low->RunOne()) ++run;
    return run;
  }
  // `call` on a thread of its own (a synchronous render, say) while this
  // thread runs the queue's calls; its answer.
  template <class Call>
  auto RunDuring(Call call) -> decltype(call()) {
    std::atomic<bool> done{false};
    decltype(call()) answer{};
    std::thread caller([&] {
      answer = call();
      done = true;
    });
    while (!done) {
      if (RunAll() == 0) std::this_thread::yield();
    }
    caller.join();
    return answer;
  }
};

// Records what a request's client hears.
class RecordingClient : public QV::IRenderFrameClient {
 public:
  struct Event {
    char kind;  // 'C'ompleted, 'X' cancelled, 'F'ailed
    std::int32_t requestId;
    std::int32_t code;  // render milliseconds or error
    bool hadFrame;
  };
  void RenderCompleted(std::int32_t, std::int32_t id, yulmediatypes::TickTime, YW::VideoFrameRef frame,
                       std::int32_t ms) override {
    Add({'C', id, ms, static_cast<bool>(frame)});
  }
  void RenderCancelled(std::int32_t, std::int32_t id, yulmediatypes::TickTime) override {
    Add({'X', id, 0, false});
  }
  void RenderFailed(std::int32_t, std::int32_t id, yulmediatypes::TickTime, std::int32_t error) override {
    Add({'F', id, error, false});
  }
  std::vector<Event> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::size_t Count(char kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(events_.begin(), events_.end(), [kind](const Event& e) { return e.kind == kind; }));
  }

 private:
  void Add(const Event& event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(event);
  }
  std::mutex mutex_;
  std::vector<Event> events_;
};

// A BGRA request of `width` x `height` from a 1920 x 1080 source.
inline QV::RenderFrameRequest MakeRequest(
    std::int32_t id, std::uint32_t priority, const std::shared_ptr<RecordingClient>& client,
    std::int32_t width = 720, std::int32_t height = 480,
    yulmediatypes::PixelFormat format = yulmediatypes::kPixelFormat_BGRA_4444_8u,
    const void* caller = nullptr) {
  QV::RenderFrameRequest::Setup setup;
  setup.time = 1000 + id;
  setup.sourceRect = {0, 0, 1920, 1080};
  setup.outputRect = {0, 0, width, height};
  setup.requestedFormats = {format};
  setup.priority = priority;
  setup.requestId = id;
  setup.client = client;
  setup.caller = caller;
  setup.renderFlags = 0;
  return QV::RenderFrameRequest(std::move(setup));
}

// A small frame to hand back from test renderers.
inline YW::VideoFrameRef SmallFrame() {
  YW::VideoFrameRef frame;
  PQ::CreateVideoFrame(frame, yulmediatypes::kPixelFormat_BGRA_4444_8u, 4, 4,
                       yulmediatypes::kPixelAspectRatio_Square);
  return frame;
}

// A prefetcher whose answers the test sets.
class ScriptedPrefetch : public QV::IRenderableNodePrefetch {
 public:
  std::int32_t BeginPrefetch() override {
    ++begun;
    if (onBegin) onBegin();
    return 0;
  }
  std::int32_t FetchFrame(YW::VideoFrameRef& frame) override {
    if (!complete) return -1;
    frame = this->frame;
    return 0;
  }
  void EndPrefetch() override { ++ended; }
  bool WantsMoreTime(double) override { return wantsMore; }

  std::function<void()> onBegin;
  bool complete = false;
  bool wantsMore = false;
  YW::VideoFrameRef frame;
  std::atomic<int> begun{0};
  std::atomic<int> ended{0};
};

}  // namespace framesmith_test
