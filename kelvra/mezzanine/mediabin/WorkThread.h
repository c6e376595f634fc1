#pragma once

#include <deque>
#include <functional>
#include <string>
#include <thread>

#include "KWBFoundation/CriticalSection.h"
#include "framework/sync/Event.h"

namespace kelvra::mezzanine {

// One of the media bin's long-lived workers: a queue of tasks of type T, a
// lock, a wake event, stop and pause flags and the record of the task it is
// working on. For every task it takes it starts a thread that runs a copy of
// the task, and joins it before it takes the next. The media bin pushes the
// tasks and sets the wake event itself.
template <class T>
class WorkThread {
 public:
  // The task it took last (its waiters are emptied when the next is taken).
  T currentTask;
  std::deque<T> queue;
  // Guards queue, currentTask, currentPath, paused and stopRequested (and,
  // for the create worker, the media bin's importers and failed paths).
  KWB::CriticalSection lock;
  kelvra::Event wakeEvent;
  std::thread thread;
  bool stopRequested = false;
  bool paused = false;
  std::u16string currentPath;
  // Reset when a task starts, set when its path is cleared.
  kelvra::Event doneEvent;
  // A queued task for which this is true stays where it is until the worker
  // is woken again (read under the lock).
  std::function<bool(const T&)> parked;

  WorkThread() = default;
  WorkThread(const WorkThread&) = delete;
  WorkThread& operator=(const WorkThread&) = delete;

  // Clears the flags and starts the thread.
  void Start() {
    {
      KWB::CriticalSection::Lock hold(lock);
      stopRequested = false;
      paused = false;
    }
    thread = std::thread([this] { Run(); });
  }

  void Run() {
    for (;;) {
      bool taken = false;
      T work;
      {
        KWB::CriticalSection::Lock hold(lock);
        if (stopRequested) break;
        // Reset before the queue is looked at: a task queued and announced
        // after the look always wakes the wait below.
        wakeEvent.Reset();
        if (!paused) {
          for (auto it = queue.begin(); it != queue.end(); ++it) {
            if (parked && parked(*it)) continue;
            currentTask.waiters.clear();
            currentTask = *it;
            SetCurrentPath(it->path);
            queue.erase(it);
            work = currentTask;
            taken = true;
            break;
          }
        }
      }
      if (taken) {
        std::thread task([&work] { work.Run(); });
        task.join();
        // A task that left its path set (it found nothing to do) is done now.
        KWB::CriticalSection::Lock hold(lock);
        if (!currentPath.empty()) ClearCurrentPath();
      } else {
        wakeEvent.Wait(kelvra::Event::kInfinite);
      }
    }
  }

  // Drops the queued tasks (releasing their waiters), raises the stop flag
  // and wakes the thread; the owner joins it.
  void Stop() {
    KWB::CriticalSection::Lock hold(lock);
    for (T& task : queue) task.SetWaiters();
    queue.clear();
    stopRequested = true;
    wakeEvent.Set();
  }

  void Join() {
    if (thread.joinable()) thread.join();
  }

  void SetCurrentPath(const std::u16string& path) {
    KWB::CriticalSection::Lock hold(lock);
    currentPath = path;
    doneEvent.Reset();
  }

  void ClearCurrentPath() {
    KWB::CriticalSection::Lock hold(lock);
    currentPath.clear();
    if (!paused) doneEvent.Set();
  }

  // Whether the worker is on `path` now; with `wait`, waits until it is done.
  bool IsCurrent(const std::u16string& path, bool wait) {
    bool current;
    {
      KWB::CriticalSection::Lock hold(lock);
      current = !path.empty() && currentPath == path;
    }
    if (current && wait) doneEvent.Wait(kelvra::Event::kInfinite);
    return current;
  }

  // Removes the first queued task for `path`, releasing its waiters.
  bool Remove(const std::u16string& path) {
    KWB::CriticalSection::Lock hold(lock);
    for (auto it = queue.begin(); it != queue.end(); ++it) {
      if (it->path != path) continue;
      it->SetWaiters();
      queue.erase(it);
      return true;
    }
    return false;
  }
};

}  // namespace kelvra::mezzanine
