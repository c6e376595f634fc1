/*
 * Tests the manager that hands out operation ids and keeps one referenced object per id. A
 * counting object stands in for an operation, so a test can see when the manager takes a reference
 * and when it lets go. The tests cover ids and registration, release at the manager's end, and use
 * from several threads. They rely on Instance giving a new manager once the last reference to the
 * old one is gone, as ids are expected to start at 1.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "AsyncOperationManager.h"

namespace {

// Counts its references; tells how often its last one went.
class Waiter final : public KWB::KWBUnknown {
 public:
  std::int32_t AddRef() override { return ++count; }
  // Does not delete itself at zero, so a Waiter can live on the stack and be inspected after its
  // last release.
  std::int32_t Release() override {
    const std::int32_t left = --count;
    if (left == 0) ++ended;
    return left;
  }
  std::int32_t QueryInterface(const com::GUID&, void** object) override {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  std::atomic<std::int32_t> count{0};
  std::atomic<int> ended{0};
};

constexpr std::int32_t kFailed = static_cast<std::int32_t>(0xA00F0001u);

TEST(AsyncOperationManager, HandsOutGrowingIdsAndKeepsTheFirstObjectOfAnId) {
  auto manager = ingesthub::AsyncOperationManager::Instance();
  EXPECT_EQ(manager->NewOperationID(), 1);
  EXPECT_EQ(manager->NewOperationID(), 2);
  manager->SetNextOperationIDForTesting(0xFFFFFFFEll);
  EXPECT_EQ(manager->NewOperationID(), 0xFFFFFFFEll);
  EXPECT_EQ(manager->NewOperationID(), 0xFFFFFFFFll);
  EXPECT_EQ(manager->NewOperationID(), 0x100000000ll);  // the high word carries

  Waiter first;
  Waiter second;
  EXPECT_EQ(manager->AddOperation(7, KWB::InterfaceRef<KWB::KWBUnknown>(&first)), 0);
  EXPECT_EQ(manager->AddOperation(7, KWB::InterfaceRef<KWB::KWBUnknown>(&second)), kFailed);
  EXPECT_EQ(manager->FindOperation(7).Get(), &first);
  EXPECT_EQ(manager->FindOperation(7).Get(), &first);  // it stays registered
  // The refused object must not stay referenced: its count is back at 0.
  EXPECT_EQ(second.count.load(), 0);
  EXPECT_EQ(manager->RemoveOperation(7), 0);
  EXPECT_EQ(first.count.load(), 0);
  EXPECT_FALSE(manager->FindOperation(7));
  // Removing an id that is not registered also reports success.
  EXPECT_EQ(manager->RemoveOperation(7), 0);
  EXPECT_EQ(manager->RemoveOperation(-3), 0);

  void* answer = nullptr;
  EXPECT_EQ(manager->QueryInterface(ingesthub::kIID_AsyncOperationManager, &answer), 0);
  EXPECT_EQ(answer, manager.Get());
  // Gives back the reference that the successful QueryInterface added.
  manager->Release();
  EXPECT_EQ(manager->QueryInterface(com::GUID{}, &answer), KWB::kResult_NoInterface);
  EXPECT_EQ(answer, nullptr);
}

TEST(AsyncOperationManager, TheLastReleaseLetsEachRegisteredObjectGoOnce) {
  std::vector<Waiter> waiters(3);
  {
    auto manager = ingesthub::AsyncOperationManager::Instance();
    for (auto& waiter : waiters) {
      manager->AddOperation(manager->NewOperationID(), KWB::InterfaceRef<KWB::KWBUnknown>(&waiter));
    }
    for (auto& waiter : waiters) EXPECT_EQ(waiter.count.load(), 1);
  }
  for (auto& waiter : waiters) {
    EXPECT_EQ(waiter.count.load(), 0);
    EXPECT_EQ(waiter.ended.load(), 1);
  }
  // A fresh manager: empty, and its ids start at 1 again.
  auto manager = ingesthub::AsyncOperationManager::Instance();
  EXPECT_FALSE(manager->FindOperation(1));
  EXPECT_EQ(manager->NewOperationID(), 1);
}

TEST(AsyncOperationManager, ThreadsGetDistinctIds) {
  auto manager = ingesthub::AsyncOperationManager::Instance();
  // Sized before the threads start, so the reference each one holds to its own list stays valid
  // and needs no lock.
  std::vector<std::vector<std::int64_t>> ids(4);
  std::vector<std::thread> threads;
  for (auto& mine : ids) {
    threads.emplace_back([&manager, &mine] {
      // Outlives its registrations, since each turn removes its id before the next.
      Waiter waiter;
      for (int i = 0; i < 1000; ++i) {
        const std::int64_t id = manager->NewOperationID();
        mine.push_back(id);
        manager->AddOperation(id, KWB::InterfaceRef<KWB::KWBUnknown>(&waiter));
        EXPECT_EQ(manager->FindOperation(id).Get(), &waiter);
        manager->RemoveOperation(id);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::int64_t> all;
  for (const auto& mine : ids) all.insert(mine.begin(), mine.end());
  // Four threads with 1000 ids each; a repeated id would make the set smaller.
  EXPECT_EQ(all.size(), 4000u);
}

}  // namespace
