#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/UiQueue.h"
#include "framework/ctrl/CallBackDelayer.h"

namespace qd::ctrl {
namespace {

// Calls posted from a worker run only when the UI queue is drained, in
// order, on the draining thread.
TEST(CallBackDelayerTest, CallsFromWorkersRunInOrderOnTheUiThread) {
  base::UiQueue::Get().Drain();
  CallBackDelayer delayer;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  qd::os::Event done;
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i)
      delayer.PostFunction(
          [&, i] {
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
          },
          i == 2 ? &done : nullptr);
  });
  worker.join();
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(delayer.PendingCount(), 3u);
  EXPECT_FALSE(delayer.WakeUp().Wait(0));         // signalled
  EXPECT_EQ(base::UiQueue::Get().Pending(), 1u);  // one run scheduled for all three
  base::UiQueue::Get().Drain();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_FALSE(done.Wait(0));
  done.Close();
}

// A clip that closes takes only its own reports with it: the other owners'
// calls stay queued in their order, and the queue's tail still takes new
// calls after the last one went.
TEST(CallBackDelayerTest, ASelectiveDiscardTakesOnlyTheOwnersCalls) {
  base::UiQueue::Get().Drain();
  CallBackDelayer delayer(CallBackDelayer::Scheduling::kByOwner);
  int player = 0, recorder = 0;
  std::vector<int> order;
  qd::os::Event dropped;
  delayer.PostFunction([&] { order.push_back(1); }, nullptr, &recorder);
  delayer.PostFunction([&] { order.push_back(2); }, nullptr, &player);
  delayer.PostFunction([&] { order.push_back(3); }, nullptr, nullptr);
  delayer.PostFunction([&] { order.push_back(4); }, &dropped, &player);
  EXPECT_EQ(delayer.DiscardPending(nullptr), 0u) << "no owner names no call";
  EXPECT_EQ(delayer.DiscardPending(&player), 2u);
  EXPECT_FALSE(dropped.Wait(0)) << "a discarded call's completion is set";
  EXPECT_EQ(delayer.PendingCount(), 2u);
  delayer.PostFunction([&] { order.push_back(5); });
  EXPECT_EQ(delayer.RunPending(), 3u);
  EXPECT_EQ(order, (std::vector<int>{1, 3, 5}));
  dropped.Close();
}

TEST(CallBackDelayerTest, DiscardedCallsNeverRunAndAGoneDelayerIsSkipped) {
  base::UiQueue::Get().Drain();
  int runs = 0;
  {
    CallBackDelayer delayer;
    delayer.PostFunction([&] { ++runs; });
    delayer.DiscardPending();
    delayer.PostFunction([&] { ++runs; });
  }
  base::UiQueue::Get().Drain();
  EXPECT_EQ(runs, 0);
}

struct ClipListener {
  virtual ~ClipListener() = default;
  virtual void ClipChanged(std::vector<std::string>* log, const std::string& name) = 0;
};
struct TimecodeListener {
  virtual ~TimecodeListener() = default;
  virtual void TimecodeChanged(std::vector<std::string>* log) = 0;
  virtual void Counted(qd::RefCounted* record) = 0;
};
struct Ui : ClipListener, TimecodeListener {
  void ClipChanged(std::vector<std::string>* log, const std::string& name) override { log->push_back(name); }
  void TimecodeChanged(std::vector<std::string>* log) override { log->push_back("tc"); }
  void Counted(qd::RefCounted* record) override { counted += record != nullptr; }
  int counted = 0;
};

// Typed calls across listener kinds keep the order of their enqueue; a list
// that has no listener when the call is made records nothing, even if a
// listener arrives before the pass.
TEST(CallBackDelayerTest, TypedCallsKeepTheirOrderAndAnEmptyListRecordsNothing) {
  CallBackDelayer delayer(CallBackDelayer::Scheduling::kByOwner);
  ListenerList<ClipListener> clips;
  ListenerList<TimecodeListener> timecodes;
  Ui ui;
  std::vector<std::string> log;
  EXPECT_FALSE(delayer.Enqueue(clips, &ClipListener::ClipChanged, &log, std::string("lost")));
  clips.AddListener(&ui);
  std::thread worker([&] {
    std::string name = "a";
    delayer.Enqueue(clips, &ClipListener::ClipChanged, &log, name);
    name = "changed after the enqueue";
    delayer.Enqueue(timecodes, &TimecodeListener::TimecodeChanged, &log);  // no listener yet
  });
  worker.join();
  timecodes.AddListener(&ui);
  delayer.Enqueue(timecodes, &TimecodeListener::TimecodeChanged, &log);
  delayer.Enqueue(clips, &ClipListener::ClipChanged, &log, std::string("b"));
  EXPECT_EQ(delayer.PendingCount(), 3u);
  EXPECT_EQ(base::UiQueue::Get().Pending(), 0u) << "the owner runs this delayer";
  EXPECT_EQ(delayer.RunPending(), 3u);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "tc", "b"}));
}

// A pass takes the queue as it stands: what a running call enqueues waits
// for the next pass.
TEST(CallBackDelayerTest, CallsEnqueuedDuringAPassWaitForTheNext) {
  CallBackDelayer delayer(CallBackDelayer::Scheduling::kByOwner);
  int runs = 0;
  delayer.PostFunction([&] {
    ++runs;
    delayer.PostFunction([&] { ++runs; });
  });
  EXPECT_EQ(delayer.RunPending(), 1u);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(delayer.RunPending(), 1u);
  EXPECT_EQ(runs, 2);
}

// A worker that waits for its call's completion goes on when the owner
// discards the queue instead of running it.
TEST(CallBackDelayerTest, DiscardPendingWakesAWaitingWorker) {
  CallBackDelayer delayer(CallBackDelayer::Scheduling::kByOwner);
  ListenerList<ClipListener> clips;
  Ui ui;
  clips.AddListener(&ui);
  std::vector<std::string> log;
  qd::os::Event done;
  std::thread worker([&] {
    delayer.EnqueueAndSignal(&done, clips, &ClipListener::ClipChanged, &log, std::string("x"));
    done.Wait(0xFFFFFFFF);
  });
  while (delayer.PendingCount() == 0) std::this_thread::yield();
  delayer.DiscardPending();
  worker.join();
  EXPECT_TRUE(log.empty());
  done.Close();
}

// A counted argument stays alive until its call is deleted, run or not.
TEST(CallBackDelayerTest, CountedArgumentsHoldTheirReferenceUntilTheCallIsDeleted) {
  struct Record : qd::RefCounted {
    explicit Record(bool* gone) : qd::RefCounted(1), gone(gone) {}
    ~Record() override { *gone = true; }
    bool* gone;
  };
  CallBackDelayer delayer(CallBackDelayer::Scheduling::kByOwner);
  ListenerList<TimecodeListener> list;
  Ui ui;
  list.AddListener(&ui);
  bool firstGone = false, secondGone = false;
  auto* first = new Record(&firstGone);
  auto* second = new Record(&secondGone);
  delayer.Enqueue(list, &TimecodeListener::Counted, first);
  delayer.Enqueue(list, &TimecodeListener::Counted, second);
  first->Release();
  second->Release();
  EXPECT_FALSE(firstGone);
  delayer.RunPending();
  EXPECT_EQ(ui.counted, 2);
  EXPECT_TRUE(firstGone);
  EXPECT_TRUE(secondGone);
  auto* third = new Record(&firstGone);
  firstGone = false;
  delayer.Enqueue(list, &TimecodeListener::Counted, third);
  third->Release();
  EXPECT_FALSE(firstGone);
  delayer.DiscardPending();
  EXPECT_TRUE(firstGone);
}

}  // namespace
}  // namespace qd::ctrl
