/*
 * Tests the queue that runs deferred player calls on a worker thread: order, cancelling,
 * exceptions, stopping, idle calls and many producers. A typical test enqueues KindCall objects,
 * which write their names into the fixture's Journal as they run, then flushes and compares the
 * entries. Where calls must still be queued when something happens to them, a GateCall occupies
 * the worker first, and the test has to open it before it waits for the queue. The idle test
 * drives a manual clock instead of real time.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PlayModuleThreadQueue.h"
#include "base/Clock.h"
#include "playstage.h"
#include "yulcore/Trace.h"

namespace {

using QV::DeferredCallBase;
using QV::DeferredCallRef;
using QV::PlayModuleThreadQueue;

// What the calls of a test saw, in the order they ran.
struct Journal {
  // Guards both lists, which the worker fills while the test's thread reads.
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> entries;
  // Runs parallel to `entries`: the thread at an index ran the entry at that index.
  std::vector<std::string> threads;

  void Add(const std::string& entry) {
    char name[32] = {};
    // Names the thread that runs the call, since Add is called from within Execute.
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::lock_guard<std::mutex> hold(lock);
    entries.push_back(entry);
    threads.push_back(name);
    changed.notify_all();
  }
  // Returns false if fewer than `count` entries exist after ten seconds, so a stuck worker fails
  // the test instead of hanging it. Entries added before the call count too.
  bool WaitFor(std::size_t count) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(10), [&] { return entries.size() >= count; });
  }
  std::vector<std::string> Entries() {
    std::lock_guard<std::mutex> hold(lock);
    return entries;
  }
};

// A call of a kind: runs "<name>" or "<name> cancelled"; calls of one kind
// are the same call.
class KindCall : public DeferredCallBase {
 public:
  KindCall(Journal& journal, std::string kind, std::string name)
      : journal_(journal), kind_(std::move(kind)), name_(std::move(name)) {}
  // A cancelled call is still executed and learns of it only through IsCancelled, so the journal
  // shows cancelled calls in their place.
  void Execute() override { journal_.Add(IsCancelled() ? name_ + " cancelled" : name_); }
  // The name is left out, so "a" and "b" of kind "step" match. A call of another class makes the
  // cast null and never matches.
  bool IsSameCall(const DeferredCallBase& other) const override {
    auto* call = dynamic_cast<const KindCall*>(&other);
    return call != nullptr && call->kind_ == kind_;
  }

 private:
  // Only a reference, so the journal must outlive every queued call.
  Journal& journal_;
  std::string kind_;
  std::string name_;
};

// Holds the worker until opened.
class GateCall : public DeferredCallBase {
 public:
  void Execute() override {
    std::unique_lock<std::mutex> hold(lock_);
    entered_ = true;
    changed_.notify_all();
    // Waiting releases the lock, which lets WaitEntered and Open take it. If the gate is already
    // open, the call returns at once.
    changed_.wait(hold, [&] { return open_; });
  }
  // Never the same as another call, so no coalescing by kind can match a gate.
  bool IsSameCall(const DeferredCallBase&) const override { return false; }
  void WaitEntered() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return entered_; });
  }
  // Opening is final: nothing closes the gate again, so each hold needs a new one.
  void Open() {
    std::lock_guard<std::mutex> hold(lock_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool open_ = false;
};

class ThrowingCall : public DeferredCallBase {
 public:
  void Execute() override { throw std::runtime_error("plug-in gone"); }
  bool IsSameCall(const DeferredCallBase&) const override { return false; }
};

// Shutdown runs in TearDown, before the members are destroyed, because the calls write into
// `journal_`.
class QueueTest : public ::testing::Test {
 protected:
  void SetUp() override { QV::playstage::Initialize(); }
  void TearDown() override { QV::playstage::Shutdown(); }

  // Enqueues a gate and waits until the worker is inside it.
  std::shared_ptr<GateCall> HoldWorker() {
    auto gate = std::make_shared<GateCall>();
    Queue()->Enqueue(gate);
    gate->WaitEntered();
    return gate;
  }
  static std::shared_ptr<PlayModuleThreadQueue> Queue() { return PlayModuleThreadQueue::Instance(); }
  DeferredCallRef Kind(const std::string& kind, const std::string& name) {
    return std::make_shared<KindCall>(journal_, kind, name);
  }

  Journal journal_;
};

TEST_F(QueueTest, RunsCallsInOrderOnItsOwnNamedThread) {
  for (int i = 0; i < 5; ++i) Queue()->Enqueue(Kind("k" + std::to_string(i), std::to_string(i)));
  Queue()->Flush();
  EXPECT_EQ(journal_.Entries(), (std::vector<std::string>{"0", "1", "2", "3", "4"}));
  for (const std::string& thread : journal_.threads)
    EXPECT_EQ(thread, "QV::PlayModuleT");  // 15 characters kept
}

TEST_F(QueueTest, CoalescingCancelsQueuedCallsOfTheSameKindThatStillRun) {
  // With the worker held, all four calls are in the queue before any can run, which makes the
  // outcome certain.
  auto gate = HoldWorker();
  Queue()->Enqueue(Kind("other", "o"));
  Queue()->EnqueueCoalescing(Kind("step", "a"));
  Queue()->EnqueueCoalescing(Kind("step", "b"));
  // By now "b" has cancelled "a", and "c" cancels "b"; "o" is of another kind and stays as it was.
  Queue()->EnqueueCoalescing(Kind("step", "c"));
  gate->Open();
  Queue()->Flush();
  EXPECT_EQ(journal_.Entries(), (std::vector<std::string>{"o", "a cancelled", "b cancelled", "c"}));
}

TEST_F(QueueTest, SupersedingAllCancelsEveryQueuedCallAndMatchingQueuesNothing) {
  Queue()->EnqueueSupersedingAll(Kind("x", "alone"));  // empty queue: only appends
  // Lets "alone" finish first, so that the later superseding cannot reach it.
  Queue()->Flush();
  auto gate = HoldWorker();
  Queue()->Enqueue(Kind("a", "a"));
  Queue()->Enqueue(Kind("b", "b"));
  // The call passed in serves only for comparison, which is why "never queued" is missing from the
  // journal.
  Queue()->SupersedeMatching(Kind("a", "never queued"));
  Queue()->EnqueueSupersedingAll(Kind("c", "c"));
  gate->Open();
  Queue()->Flush();
  EXPECT_EQ(journal_.Entries(), (std::vector<std::string>{"alone", "a cancelled", "b cancelled", "c"}));
}

TEST_F(QueueTest, CallThatThrowsIsTracedAndTheQueueGoesOn) {
  // The handler is called on the thread that traces, so `lines` needs a lock of its own.
  std::mutex lock;
  std::vector<std::string> lines;
  auto previous = yulcore::debug::SetTraceHandler([&](std::string_view line) {
    std::lock_guard<std::mutex> hold(lock);
    lines.emplace_back(line);
  });
  Queue()->Enqueue(std::make_shared<ThrowingCall>());
  Queue()->Enqueue(Kind("k", "after in the same run"));
  // Waits for the entry rather than flushing, so the worker has to get past the exception by
  // itself.
  ASSERT_TRUE(journal_.WaitFor(1));
  // A later enqueue still schedules the worker.
  Queue()->Enqueue(Kind("k", "later"));
  ASSERT_TRUE(journal_.WaitFor(2));
  yulcore::debug::SetTraceHandler(previous);
  EXPECT_EQ(journal_.Entries(), (std::vector<std::string>{"after in the same run", "later"}));
  std::lock_guard<std::mutex> hold(lock);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.front().find("a deferred player call threw: plug-in gone"), std::string::npos)
      << lines.front();
}

TEST_F(QueueTest, NullCallBreaksTheInputContractAndLaterCallsRun) {
  // The null call leaves no entry and does not keep "next" from running.
  Queue()->Enqueue(nullptr);
  Queue()->Enqueue(Kind("k", "next"));
  Queue()->Flush();
  EXPECT_EQ(journal_.Entries(), (std::vector<std::string>{"next"}));
}

TEST_F(QueueTest, StoppedQueueDropsEnqueuesAndFlushesAtOnce) {
  std::shared_ptr<PlayModuleThreadQueue> queue = Queue();
  auto gate = HoldWorker();
  queue->Enqueue(Kind("k", "queued before the stop"));
  // The gate still holds the worker, so the stop runs on another thread and leaves this one free
  // to open the gate.
  std::thread stopper([&] { queue->Shutdown(); });
  // The stop takes the queued call before the worker is let go.
  while (!queue->IsStopped()) std::this_thread::yield();
  gate->Open();
  stopper.join();
  queue->Enqueue(Kind("k", "after the stop"));
  queue->EnqueueCoalescing(Kind("k", "after the stop"));
  queue->Flush();
  EXPECT_TRUE(queue->IsStopped());
  // An empty journal shows both that the call queued before the stop was dropped and that the two
  // later ones were never taken.
  EXPECT_TRUE(journal_.Entries().empty());
}

TEST_F(QueueTest, IdleIntervalFallsBackToATenthOfASecondWithoutAnIdleCall) {
  base::ManualClock clock;
  base::ScopedClock installed(clock);
  auto queue = Queue();
  // The worker arms its idle time-out on its own thread: wait (in real
  // time, for that thread) until the armed time-out is the one expected.
  auto due = [&](std::int64_t expected) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::int64_t seen = -1;
    while (std::chrono::steady_clock::now() < giveUp) {
      // Gives the microseconds left until the next time-out. With no timer armed the result is
      // negative and matches no expected value.
      seen = clock.NextTimerDue().value_or(-1) - clock.Microseconds();
      // Asking for exactly one pending timer rules out that an earlier time-out is still armed
      // beside the new one.
      if (seen == expected && clock.PendingTimers() == 1) break;
      std::this_thread::yield();
    }
    // On giving up, the last value seen is returned, so the failed expectation prints it.
    return seen;
  };
  // The interval is in milliseconds and the clock in microseconds: 40 becomes 40000 once an idle
  // call is set, and until then the wait is 100000.
  queue->SetIdleInterval(40);
  EXPECT_EQ(due(100000), 100000);
  queue->SetIdleCall(Kind("idle", "idle"));
  EXPECT_EQ(due(40000), 40000);
  // The clock moves only after `due` has seen the timer armed; moved earlier, it would pass before
  // there was a time-out to fire.
  clock.Advance(40000);
  ASSERT_TRUE(journal_.WaitFor(1));
  EXPECT_EQ(due(40000), 40000);  // and again while the thread stays idle
  clock.Advance(40000);
  ASSERT_TRUE(journal_.WaitFor(2));
  // A zero interval also falls back to a tenth of a second, even with an idle call set.
  queue->SetIdleInterval(0);
  EXPECT_EQ(due(100000), 100000);
  queue->SetIdleCall(nullptr);
  queue->SetIdleInterval(20);
  // A whole fallback period passes without an idle call, so the count stays at the two entries
  // from before.
  clock.Advance(100000);
  queue->Flush();
  EXPECT_EQ(journal_.Entries().size(), 2u);
}

TEST_F(QueueTest, EightProducersKeepTheirOwnOrder) {
  constexpr int kProducers = 8;
  constexpr int kCalls = 500;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p)
    producers.emplace_back([&, p] {
      for (int i = 0; i < kCalls; ++i) {
        // Each call has a kind of its own, such as "p3-17", so coalescing finds nothing to cancel
        // and the order alone is tested.
        auto call = Kind("p" + std::to_string(p) + "-" + std::to_string(i),
                         std::to_string(p) + ":" + std::to_string(i));
        switch (i % 3) {
          case 0:
            Queue()->Enqueue(call);
            break;
          case 1:
            Queue()->EnqueueCoalescing(call);
            break;
          default:
            Queue()->Enqueue(call);
            // Changes the interval, between 1 and 7, while other threads enqueue. No idle call is
            // set, so this adds no entries.
            Queue()->SetIdleInterval(i % 7 + 1);
            break;
        }
      }
    });
  for (auto& producer : producers) producer.join();
  Queue()->Flush();
  std::vector<int> next(kProducers, 0);
  const auto entries = journal_.Entries();
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(kProducers * kCalls));
  for (const std::string& entry : entries) {
    const int producer = std::stoi(entry.substr(0, entry.find(':')));
    // `next` holds the number due from each producer: "3:17" is right only if 3:0 to 3:16 came
    // before it. How the producers interleave does not matter.
    EXPECT_EQ(std::stoi(entry.substr(entry.find(':') + 1)), next[producer]++) << entry;
  }
}

}  // namespace
