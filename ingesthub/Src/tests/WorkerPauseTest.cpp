/*
 * Tests pausing and resuming the process-wide worker queues, and stopping players through a stored
 * list. The fake audio source queue and the registered callbacks write into one log, so a single
 * comparison checks both who was told and in which order. Pause state, callbacks and the player
 * list outlive a test, so each test has to undo what it set before it ends.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "FakeAudioSourceQueue.h"
#include "KWBFoundation/ClassFactory.h"
#include "KWBFoundation/SharedThreadedWorkQueue.h"
#include "KWBFoundation/ThreadedQueueRequest.h"
#include "QVFoundation/DeferredMediaProcessingQueue.h"
#include "WorkerPause.h"
#include "testing/Wait.h"

namespace {

using Log = std::vector<std::string>;

// Does no work, so a test can watch only whether the request is still pending.
class Nothing final : public KWB::ThreadedQueueRequest {
 public:
  void Execute() override {}
};

class WorkerPause : public ::testing::Test {
 protected:
  // Resumes the workers so that a pause does not leak into the next test. With no audio source
  // queue registered the call would throw, hence the check.
  void TearDown() override {
    if (ingesthub_testing::FakeAudioSourceQueue::Registered()) QV::PauseWorkerThreads(false);
  }

  // Declared before `log`, which is bound to a member of this object.
  ingesthub_testing::FakeAudioSourceQueue queue;
  std::vector<std::string>& log = queue.log;
};

TEST_F(WorkerPause, ReachesEveryWorkerAndThenTheCallbacksInOrder) {
  auto& shared = KWB::SharedThreadedWorkQueue::Instance();
  // Six queues: priorities 0 to 2, each once from the shared kind and once from the
  // single-threaded kind.
  std::vector<KWB::InterfaceRef<KWB::ThreadedWorkQueue>> queues;
  for (int priority = 0; priority <= 2; ++priority) queues.push_back(shared.RetrieveOrCreate(priority));
  for (int priority = 0; priority <= 2; ++priority)
    queues.push_back(shared.RetrieveOrCreateSingleThreaded(priority));
  const auto first =
      QV::RegisterPauseCallback([this](bool pause) { log.push_back(pause ? "a paused" : "a resumed"); });
  const auto second =
      QV::RegisterPauseCallback([this](bool pause) { log.push_back(pause ? "b paused" : "b resumed"); });
  EXPECT_EQ(log, (Log{"a resumed", "b resumed"}));  // told the state at once
  log.clear();

  QV::PauseWorkerThreads(true);
  EXPECT_EQ(log, (Log{"paused", "a paused", "b paused"}));
  // Work queued while paused waits.
  for (auto& workQueue : queues) {
    ASSERT_TRUE(workQueue);
    workQueue->QueueRequest(new Nothing);
    EXPECT_EQ(workQueue->Pending(), 1u) << workQueue->Name();
  }
  for (const auto& executor : {QV::sLowPriorityRenderQueue, QV::sDeferredMediaProcessingQueue}) {
    executor->Post([] {});
    EXPECT_EQ(executor->Pending(), 1u);
  }
  // Registered while paused: told so before the call returns.
  std::optional<bool> told;
  const auto third = QV::RegisterPauseCallback([&told](bool pause) { told = pause; });
  EXPECT_EQ(told, true);

  log.clear();
  EXPECT_TRUE(QV::UnregisterPauseCallback(first));
  // An id works once: a second removal, like an id that was never registered, answers false.
  EXPECT_FALSE(QV::UnregisterPauseCallback(first));
  EXPECT_FALSE(QV::UnregisterPauseCallback(yulcore::utility::Guid::CreateUnique()));
  QV::PauseWorkerThreads(false);
  EXPECT_EQ(log, (Log{"resumed", "b resumed"}));
  EXPECT_EQ(told, false);
  // The held requests run on other threads after the resume, so the test waits for each queue to
  // empty instead of checking at once.
  for (auto& workQueue : queues) {
    EXPECT_TRUE(kelvra::testkit::WaitFor([&] { return workQueue->Pending() == 0; })) << workQueue->Name();
  }
  // These callbacks capture the fixture and a local variable, so they must be gone before either
  // is destroyed.
  QV::UnregisterPauseCallback(second);
  QV::UnregisterPauseCallback(third);
}

TEST_F(WorkerPause, WithoutTheAudioSourceQueueNothingIsPausedButTheStateIsKept) {
  ingesthub_testing::FakeAudioSourceQueue::Unregister();
  const auto id = QV::RegisterPauseCallback(
      [this](bool pause) { log.push_back(pause ? "told paused" : "told resumed"); });
  log.clear();
  // The call throws and no callback hears of it, yet the paused state has been stored: the
  // callback registered next is told "paused" straight away.
  EXPECT_THROW(QV::PauseWorkerThreads(true), KWB::NullInterfaceException);
  EXPECT_TRUE(log.empty());
  QV::UnregisterPauseCallback(id);
  const auto again = QV::RegisterPauseCallback(
      [this](bool pause) { log.push_back(pause ? "told paused" : "told resumed"); });
  EXPECT_EQ(log, Log{"told paused"});
  QV::UnregisterPauseCallback(again);
  ingesthub_testing::FakeAudioSourceQueue back;
  // Resumes here, while `back` still exists; it is destroyed before TearDown runs.
  QV::PauseWorkerThreads(false);
}

// Lives on the stack, so Release only counts down and never deletes. The count starts at 1 for the
// test's own hold on the object.
class CountingPlayers final : public QV::IQuietablePlayerList {
 public:
  std::int32_t AddRef() override { return ++count; }
  std::int32_t Release() override { return --count; }
  std::int32_t QueryInterface(const com::GUID&, void** object) override {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  void StopAllPlayers() override { ++quieted; }
  std::atomic<std::int32_t> count{1};
  int quieted = 0;
};

TEST(QuietablePlayerList, StopsThePlayersOfTheStoredList) {
  EXPECT_THROW(QV::StopAllPlayers(), KWB::NullInterfaceException);
  CountingPlayers players;
  QV::SetQuietablePlayerListSingleton(KWB::InterfaceRef<QV::IQuietablePlayerList>(&players));
  // The test's own reference plus the one kept by the stored list; the temporary reference has
  // already been released.
  EXPECT_EQ(players.count.load(), 2);
  QV::StopAllPlayers();
  QV::NotifyAllPlayersDisplayHasChanged();
  // Stopping the players and announcing a display change both end in StopAllPlayers on the list,
  // hence 2.
  EXPECT_EQ(players.quieted, 2);
  EXPECT_EQ(QV::GetQuietablePlayerListSingleton().Get(), &players);
  // Storing an empty reference drops the list's hold before `players` goes out of scope. After
  // that the calls throw again, as they did before a list was set.
  QV::SetQuietablePlayerListSingleton({});
  EXPECT_EQ(players.count.load(), 1);
  EXPECT_THROW(QV::NotifyAllPlayersDisplayHasChanged(), KWB::NullInterfaceException);
}

}  // namespace
