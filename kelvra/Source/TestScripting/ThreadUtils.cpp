/*
 * Hands functions to the UI thread's event loop, with or without waiting for them. A waiting call
 * is a shared Pending, known to the caller, the posted task and the Waiting set, so Terminate can
 * wake callers whose task has not begun. StateMutex guards the executor and the set; each Pending
 * has its own mutex for its stage.
 */
#include "Source/TestScripting/ThreadUtils.h"

#include <boost/shared_ptr.hpp>
#include <memory>
#include <mutex>
#include <set>

#include "framework/sync/Event.h"
#include "yulcore/threads/EventLoopExecutor.h"

namespace kelvra::ThreadUtils {

namespace {

// One synchronous call: the waiting caller leaves when its function has run
// or when the executor stopped before running it.
struct Pending {
  // Goes kQueued, kRunning, kDone, or straight from kQueued to kDropped; whoever leaves kQueued
  // first, under `mutex`, decides whether the function runs.
  enum class Stage { kQueued, kRunning, kDone, kDropped };
  std::mutex mutex;
  Stage stage = Stage::kQueued;
  kelvra::Event done;
};

std::mutex& StateMutex() {
  static std::mutex mutex;
  return mutex;
}

boost::shared_ptr<yulcore::threads::AsyncEventLoopAdaptor>& Executor() {
  static boost::shared_ptr<yulcore::threads::AsyncEventLoopAdaptor> executor;
  return executor;
}

std::set<std::shared_ptr<Pending>>& Waiting() {
  static std::set<std::shared_ptr<Pending>> waiting;
  return waiting;
}

boost::shared_ptr<yulcore::threads::AsyncEventLoopAdaptor> CurrentExecutor() {
  std::lock_guard<std::mutex> hold(StateMutex());
  return Executor();
}

}  // namespace

void Initialize() {
  auto executor = yulcore::threads::AdaptCurrentEventLoopAsExecutor();
  std::lock_guard<std::mutex> hold(StateMutex());
  Executor() = executor;
}

void Terminate() {
  boost::shared_ptr<yulcore::threads::AsyncEventLoopAdaptor> executor;
  std::set<std::shared_ptr<Pending>> waiting;
  {
    std::lock_guard<std::mutex> hold(StateMutex());
    // Both are taken out in one locked step, so a later caller finds no executor, and Stop runs
    // without the lock.
    executor.swap(Executor());
    waiting.swap(Waiting());
  }
  if (executor && executor->IsLoopThread()) executor->Stop();
  // Callers whose functions will never run now: they leave with their
  // results as they were.
  for (const auto& pending : waiting) {
    std::lock_guard<std::mutex> hold(pending->mutex);
    // A call already running is left alone; its own task wakes the caller at the end.
    if (pending->stage == Pending::Stage::kQueued) {
      pending->stage = Pending::Stage::kDropped;
      pending->done.Set();
    }
  }
}

void CallFunctionOnUIThread(const boost::function<void()>& function) {
  auto executor = CurrentExecutor();
  if (executor) executor->Post(function, 0);
}

void CallFunctionOnUIThread_Syncronous(const boost::function<void()>& function) {
  auto executor = CurrentExecutor();
  if (!executor) return;
  if (executor->IsLoopThread()) {
    function();
    return;
  }
  auto pending = std::make_shared<Pending>();
  {
    std::lock_guard<std::mutex> hold(StateMutex());
    // Checked under the lock that guards the insertion: an entry added after Terminate's swap
    // would never be released.
    if (Executor() != executor) return;  // terminated meanwhile
    Waiting().insert(pending);
  }
  // A plain pointer will do, since the caller stays blocked until the function has run or been
  // dropped, and a dropped task returns before using it.
  const boost::function<void()>* target = &function;
  executor->Post(
      [pending, target] {
        {
          std::lock_guard<std::mutex> hold(pending->mutex);
          if (pending->stage != Pending::Stage::kQueued) return;
          pending->stage = Pending::Stage::kRunning;
        }
        // A destructor, so the caller is woken even if the function throws.
        struct SignalOnExit {
          Pending& p;
          ~SignalOnExit() {
            {
              std::lock_guard<std::mutex> hold(p.mutex);
              p.stage = Pending::Stage::kDone;
            }
            p.done.Set();
          }
        } signal{*pending};
        (*target)();
      },
      0);
  pending->done.Wait(kelvra::Event::kInfinite);
  std::lock_guard<std::mutex> hold(StateMutex());
  Waiting().erase(pending);
}

}  // namespace kelvra::ThreadUtils
