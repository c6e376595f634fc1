#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "Audio/IAudioSourceQueue.h"
#include "KWBFoundation/ClassFactory.h"
#include "KWBFoundation/SharedThreadedWorkQueue.h"
#include "KWBFoundation/ThreadedQueueRequest.h"
#include "QVFoundation/DeferredMediaProcessingQueue.h"
#include "WorkerPause.h"
#include "testing/Wait.h"

namespace {

using Log = std::vector<std::string>;

// The audio source queue, registered under its class id; it writes what it
// was told into the test's log.
class LoggingQueue final : public QV::IAudioSourceQueue {
 public:
  explicit LoggingQueue(Log& log) : log_(log) {}
  std::int32_t AddRef() override { return ++count_; }
  std::int32_t Release() override { return --count_; }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    if (iid == QV::kIID_IAudioSourceQueue || iid == KWB::kIID_KWBUnknown) {
      AddRef();
      *object = static_cast<QV::IAudioSourceQueue*>(this);
      return 0;
    }
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  void Pause(bool pause) override { log_.push_back(pause ? "queue paused" : "queue resumed"); }
  void Shutdown(bool) override {}

 private:
  Log& log_;
  std::atomic<std::int32_t> count_{1};
};

class Nothing final : public KWB::ThreadedQueueRequest {
 public:
  void Execute() override {}
};

com::GUID QueueClass() { return *com::GUID::FromString(QV::kAudioSourceQueueClassID); }

class WorkerPause : public ::testing::Test {
 protected:
  void SetUp() override {
    KWB::ClassFactory::RegisterKWBClass(QV::kAudioSourceQueueClassID, "kAudioSourceQueueClassID",
                                        "QV::AudioSourceQueue",
                                        [this](KWB::InterfaceRef<KWB::KWBUnknown>& object) {
                                          object = KWB::InterfaceRef<KWB::KWBUnknown>(&queue);
                                        });
  }
  void TearDown() override {
    if (KWB::ClassFactory::IsRegistered(QueueClass())) QV::PauseWorkerThreads(false);
    KWB::ClassFactory::UnregisterKWBClass(QueueClass());
  }

  Log log;
  LoggingQueue queue{log};
};

TEST_F(WorkerPause, ReachesEveryWorkerAndThenTheCallbacksInOrder) {
  auto& shared = KWB::SharedThreadedWorkQueue::Instance();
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
  EXPECT_EQ(log, (Log{"queue paused", "a paused", "b paused"}));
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
  EXPECT_FALSE(QV::UnregisterPauseCallback(first));
  EXPECT_FALSE(QV::UnregisterPauseCallback(yulcore::utility::Guid::CreateUnique()));
  QV::PauseWorkerThreads(false);
  EXPECT_EQ(log, (Log{"queue resumed", "b resumed"}));
  EXPECT_EQ(told, false);
  for (auto& workQueue : queues) {
    EXPECT_TRUE(kelvra::testkit::WaitFor([&] { return workQueue->Pending() == 0; })) << workQueue->Name();
  }
  QV::UnregisterPauseCallback(second);
  QV::UnregisterPauseCallback(third);
}

TEST_F(WorkerPause, WithoutTheAudioSourceQueueNothingIsPausedButTheStateIsKept) {
  KWB::ClassFactory::UnregisterKWBClass(QueueClass());
  const auto id =
      QV::RegisterPauseCallback([this](bool pause) { log.push_back(pause ? "paused" : "resumed"); });
  log.clear();
  EXPECT_THROW(QV::PauseWorkerThreads(true), KWB::NullInterfaceException);
  EXPECT_TRUE(log.empty());
  QV::UnregisterPauseCallback(id);
  QV::RegisterPauseCallback([this](bool pause) { log.push_back(pause ? "paused" : "resumed"); });
  EXPECT_EQ(log, Log{"paused"});
}

class CountingPlayers final : public QV::IQuietablePlayerList {
 public:
  std::int32_t AddRef() override { return ++count; }
  std::int32_t Release() override { return --count; }
  std::int32_t QueryInterface(const com::GUID&, void** object) override {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  void QuietAllPlayers() override { ++quieted; }
  std::atomic<std::int32_t> count{1};
  int quieted = 0;
};

TEST(QuietablePlayerList, StopsThePlayersOfTheStoredList) {
  EXPECT_THROW(QV::StopAllPlayers(), KWB::NullInterfaceException);
  CountingPlayers players;
  QV::SetQuietablePlayerListSingleton(KWB::InterfaceRef<QV::IQuietablePlayerList>(&players));
  EXPECT_EQ(players.count.load(), 2);
  QV::StopAllPlayers();
  QV::NotifyAllPlayersDisplayHasChanged();
  EXPECT_EQ(players.quieted, 2);
  EXPECT_EQ(QV::GetQuietablePlayerListSingleton().Get(), &players);
  QV::SetQuietablePlayerListSingleton({});
  EXPECT_EQ(players.count.load(), 1);
  EXPECT_THROW(QV::NotifyAllPlayersDisplayHasChanged(), KWB::NullInterfaceException);
}

}  // namespace
