#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "capture/ctrl/BufferManager.h"

namespace qd::ctrl {
namespace {

using Buffer = BufferManager::Buffer;
constexpr std::uint32_t kRegion = BufferManager::kRegionSize;

TEST(BufferManagerTest, RegionCountsFollowInstalledMemory) {
  struct Case {
    std::uint64_t memory;
    std::uint32_t initialPercent, maximumPercent;
    std::uint32_t initial, maximum;
  };
  const Case cases[] = {
      {4ull << 30, 10, 50, 6, 32},   // counted as 2 GiB
      {512ull << 20, 10, 50, 4, 8},  // the initial count never drops below 4
      {1ull << 30, 10, 50, 4, 16},
      {8ull << 30, 10, 95, 6, 57},  // at most 90 % of the memory
  };
  for (const Case& c : cases) {
    const auto counts = BufferManager::CountRegions(c.memory, c.initialPercent, c.maximumPercent);
    EXPECT_EQ(counts.initial, c.initial) << c.memory;
    EXPECT_EQ(counts.maximum, c.maximum) << c.memory;
  }
  auto* pool = new BufferManager();
  EXPECT_EQ(pool->Reserve(10, 50), 0);
  EXPECT_GE(pool->RegionCount(), 4u);
  pool->Release();
}

class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pool_ = new BufferManager();
    ASSERT_EQ(pool_->ReserveRegions(1, 1), 0);
  }
  void TearDown() override {
    // Buffers still in use outlived their clients; their last use lets go.
    for (Buffer* b : held_) {
      while (b->UseCount() > 0) b->Unuse();
      b->Release();
    }
    pool_->Release();
  }
  // A buffer of `size` in use by the test.
  Buffer* Take(BufferManager::Client& client, std::uint32_t size) {
    Buffer* b = client.GetBuffer(size);
    held_.push_back(b);
    EXPECT_EQ(b->Use(), 0);
    return b;
  }
  BufferManager* pool_ = nullptr;
  std::vector<Buffer*> held_;
};

TEST_F(PoolTest, RequestsRoundTo128AndAreCutFromTheEndOfABlock) {
  BufferManager::Client client;
  pool_->AttachClient(&client, 0.0f);
  Buffer* b = Take(client, 120000);
  EXPECT_EQ(b->Capacity(), 120064u);
  EXPECT_EQ(pool_->FreeBytes(), kRegion - 120064);
  const auto blocks = pool_->FreeBlocksOf(0);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0], std::make_pair(0u, kRegion - 120064));
  b->Unuse();
  EXPECT_EQ(client.FreeCount(), 1u);  // kept by the client, memory and all
  EXPECT_EQ(pool_->FreeBytes(), kRegion - 120064);
  pool_->DetachClient(&client);
  EXPECT_EQ(pool_->FreeBytes(), kRegion);
}

// A block only 128 bytes larger than the request is neither split nor used:
// the pool grows instead.
TEST_F(PoolTest, BlockBarelyLargerIsNotSplit) {
  pool_->Release();
  pool_ = new BufferManager();
  ASSERT_EQ(pool_->ReserveRegions(1, 2), 0);
  BufferManager::Client client;
  pool_->AttachClient(&client, 0.0f);
  Take(client, kRegion - 120064 - 128);
  ASSERT_EQ(pool_->FreeBlocksOf(0), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0u, 120192u}}));
  Take(client, 120064);
  EXPECT_EQ(pool_->RegionCount(), 2u);
  EXPECT_EQ(pool_->FreeBlocksOf(0), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0u, 120192u}}));
  // An exact fit is taken whole.
  Take(client, 120192);
  EXPECT_TRUE(pool_->FreeBlocksOf(0).empty());
  pool_->DetachClient(&client);
}

TEST_F(PoolTest, ReturnedNeighboursMergeIntoOneBlock) {
  BufferManager::Client client;
  pool_->AttachClient(&client, 0.0f);
  Buffer* a = Take(client, 4096);
  Buffer* b = Take(client, 8192);
  Buffer* c = Take(client, 4096);
  EXPECT_EQ(pool_->FreeBlocksOf(0).size(), 1u);
  // Give a and c back first: two holes around b.
  client.Close();
  a->Unuse();
  c->Unuse();
  EXPECT_EQ(pool_->FreeBlocksOf(0).size(), 2u);
  b->Unuse();
  EXPECT_EQ(pool_->FreeBlocksOf(0), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0u, kRegion}}));
  EXPECT_EQ(pool_->FreeBytes(), kRegion);
  pool_->DetachClient(&client);
}

TEST_F(PoolTest, EmptyAndOversizedRequests) {
  BufferManager::Client client;
  pool_->AttachClient(&client, 0.0f);
  Buffer* empty = Take(client, 0);
  EXPECT_EQ(empty->Capacity(), 128u);
  Buffer* huge = client.GetBuffer(kRegion + 1);
  held_.push_back(huge);
  EXPECT_EQ(huge->Use(), -1);  // refused at once, not waited for
  empty->Unuse();
  client.Close();
  EXPECT_EQ(pool_->FreeBytes(), kRegion);
  pool_->DetachClient(&client);
}

TEST_F(PoolTest, FreeListBuffersAreReusedWithinAnEighth) {
  BufferManager::Client client;
  pool_->AttachClient(&client, 0.0f);
  Buffer* a = Take(client, 120000);
  a->Unuse();
  struct Case {
    std::uint32_t size;
    bool reused;
  };
  for (const Case& c : {Case{120000, true}, Case{107000, true}, Case{106000, false}, Case{120065, false}}) {
    Buffer* b = client.GetBuffer(c.size);
    EXPECT_EQ(b == a, c.reused) << c.size;
    b->Release();
  }
  // Its first use takes it off the free list without touching the pool.
  const std::uint32_t before = pool_->FreeBytes();
  Buffer* again = client.GetBuffer(120000);
  ASSERT_EQ(again, a);
  EXPECT_EQ(again->Use(), 0);
  EXPECT_EQ(pool_->FreeBytes(), before);
  EXPECT_EQ(client.FreeCount(), 0u);
  EXPECT_EQ(client.InUseCount(), 1u);
  again->Unuse();
  again->Release();
  pool_->DetachClient(&client);
}

// A frame's buffer given back to its pool lets go of the audio attached to
// it: taken again for another frame it carries no stale sound, and two
// buffers that once held each other do not keep each other alive.
TEST_F(PoolTest, ABufferBackInThePoolLetsGoOfItsAudio) {
  BufferManager::Client client;
  pool_->AttachClient(&client, 0.0f);
  Buffer* video = Take(client, 120000);
  Buffer* audio = Take(client, 4000);
  video->AttachAudio(audio);
  audio->Unuse();
  video->Unuse();
  Buffer* again = client.GetBuffer(120000);
  ASSERT_EQ(again, video);
  EXPECT_EQ(again->AttachedAudio(), nullptr);
  again->Release();
  pool_->DetachClient(&client);
}

TEST_F(PoolTest, TrimKeepsTenMinusLevel) {
  BufferManager::Client client;
  pool_->AttachClient(&client, 0.0f);
  std::vector<Buffer*> buffers;
  for (int i = 0; i < 12; ++i) buffers.push_back(Take(client, 1024));
  for (Buffer* b : buffers) b->Unuse();
  struct Case {
    int level;
    std::uint32_t kept;
  };
  for (const Case& c : {Case{0, 10}, Case{5, 5}, Case{9, 1}, Case{10, 0}}) {
    client.Trim(c.level);
    EXPECT_EQ(client.FreeCount(), c.kept) << c.level;
  }
  EXPECT_EQ(pool_->FreeBytes(), kRegion);
  pool_->DetachClient(&client);
}

// When the pool is dry, memory that other clients keep on their free lists is
// taken back, level by level.
TEST_F(PoolTest, DryPoolTrimsOtherClients) {
  BufferManager::Client keeper, asker;
  pool_->AttachClient(&keeper, 0.0f);
  pool_->AttachClient(&asker, 0.0f);
  std::vector<Buffer*> kept;
  for (int i = 0; i < 16; ++i) kept.push_back(Take(keeper, kRegion / 16));
  EXPECT_EQ(pool_->FreeBytes(), 0u);
  for (Buffer* b : kept) b->Unuse();
  EXPECT_EQ(keeper.FreeCount(), 16u);
  Take(asker, kRegion / 16);
  EXPECT_EQ(keeper.FreeCount(), 10u);  // the first pass keeps ten
  pool_->DetachClient(&asker);
  pool_->DetachClient(&keeper);
}

// A client that holds buffers itself may be asked to give one up: it hands
// over a buffer with one use for the pool.
class DonatingClient : public BufferManager::Client {
 public:
  Buffer* donor = nullptr;
  std::atomic<bool> asked{false};
  Buffer* Reclaim(std::uint32_t) override {
    asked = true;
    return std::exchange(donor, nullptr);
  }
};

TEST_F(PoolTest, LastResortTakesTheClientsOwnBuffer) {
  DonatingClient client;
  pool_->AttachClient(&client, 0.0f);
  Buffer* a = Take(client, kRegion);
  std::uint8_t* memory = a->Data();
  // The pool is full. The client gives up a, whose only use it passes on.
  client.donor = a;
  Buffer* b = Take(client, kRegion);
  EXPECT_EQ(b->Data(), memory);
  EXPECT_EQ(a->Data(), nullptr);
  EXPECT_EQ(client.InUseCount(), 1u);
  client.asked = false;

  // A buffer somebody else still uses is not taken; its extra use is
  // dropped and the request waits until the client is closed.
  b->Use();
  client.donor = b;
  Buffer* c = client.GetBuffer(4096);
  held_.push_back(c);
  std::thread waiter([&] { EXPECT_EQ(c->Use(), -1); });
  while (!client.asked) std::this_thread::yield();
  client.Close();
  waiter.join();
  EXPECT_EQ(b->UseCount(), 1);
  b->Unuse();
  pool_->DetachClient(&client);
}

// A client that counts the allocations of its own that found no memory
// anywhere: the pool asks it for a buffer of its own last, right before the
// allocation waits.
class WaitingClient : public BufferManager::Client {
 public:
  Buffer* Reclaim(std::uint32_t) override {
    ++waits_;
    return nullptr;
  }
  int Waits() const { return waits_.load(); }
  // True once allocations have come to their wait `count` times in all;
  // false when that never happens (the limit only guards against a hang).
  bool ReachesItsWait(int count) {
    for (int i = 0; i < 60000 && waits_.load() < count; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return waits_.load() >= count;
  }

 private:
  std::atomic<int> waits_{0};
};

// Waits while `result` holds 1 (an allocation still running on another
// thread); false when it still does after a minute.
bool Ends(const std::atomic<int>& result) {
  for (int i = 0; i < 60000 && result == 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return result != 1;
}

TEST_F(PoolTest, ClosingAWaitingClientEndsItsWaitAndFreedMemoryWakesIt) {
  BufferManager::Client holder;
  WaitingClient waiter;
  pool_->AttachClient(&holder, 0.0f);
  pool_->AttachClient(&waiter, 0.0f);
  Buffer* all = Take(holder, kRegion);

  Buffer* wanted = waiter.GetBuffer(4096);
  held_.push_back(wanted);
  std::thread blocked([&] { EXPECT_EQ(wanted->Use(), 0); });
  // Once the waiter waits, the holder gives its memory back to the pool: the
  // waiter gets it.
  EXPECT_TRUE(waiter.ReachesItsWait(1));
  all->Unuse();
  holder.ReleaseAll();
  blocked.join();
  EXPECT_NE(wanted->Data(), nullptr);
  wanted->Unuse();
  // Its memory goes back to the pool too, and the holder takes all of it.
  waiter.ReleaseAll();
  Take(holder, pool_->FreeBytes());
  ASSERT_EQ(pool_->FreeBytes(), 0u);

  Buffer* never = waiter.GetBuffer(4096);
  held_.push_back(never);
  std::thread closed([&] { EXPECT_EQ(never->Use(), -1); });
  EXPECT_TRUE(waiter.ReachesItsWait(2));
  waiter.Close();
  closed.join();
  pool_->DetachClient(&waiter);
  pool_->DetachClient(&holder);
}

// A capture client fills the pool with frames that another thread holds
// (the recorder's queue). Frames that come back go to the client's own free
// list, never to the pool: they must serve the allocation that waits for
// them, whichever size it asks for.
TEST_F(PoolTest, BuffersComingBackToTheWaitingClientServeItsAllocation) {
  WaitingClient device;
  pool_->AttachClient(&device, 0.0f);
  std::vector<Buffer*> queued;
  for (int i = 0; i < 16; ++i) queued.push_back(Take(device, kRegion / 16));
  ASSERT_EQ(pool_->FreeBytes(), 0u);

  struct Case {
    const char* what;
    std::uint32_t size;
    int returned;  // queued frames given back while the allocation waits
  };
  const Case cases[] = {
      {"the same size", kRegion / 16, 1},
      {"a smaller one", 1000, 1},
      {"a larger one, from two neighbours", kRegion / 16 + kRegion / 32, 2},
  };
  std::size_t next = 0;
  for (const Case& c : cases) {
    Buffer* wanted = device.GetBuffer(c.size);
    held_.push_back(wanted);
    std::atomic<int> result{1};
    const int waits = device.Waits();
    std::thread capture([&] { result = wanted->Use(); });
    EXPECT_TRUE(device.ReachesItsWait(waits + 1)) << c.what;
    for (int i = 0; i < c.returned; ++i) queued[next++]->Unuse();
    // Without a wake-up the allocation would wait for ever: then end the
    // wait by closing the client.
    if (!Ends(result)) device.Close();
    capture.join();
    ASSERT_EQ(result, 0) << c.what;
    EXPECT_NE(wanted->Data(), nullptr) << c.what;
    // It stays in use, so the pool stays dry for the next case.
    EXPECT_EQ(pool_->FreeBytes(), c.returned == 2 ? kRegion / 32 : 0u) << c.what;
  }
  pool_->DetachClient(&device);
}

// A client with a wait limit gives up once the limit passes with nothing
// coming back, instead of waiting for ever.
TEST_F(PoolTest, AWaitLimitEndsAnAllocationNothingCanServe) {
  BufferManager::Client device;
  pool_->AttachClient(&device, 0.0f);
  Take(device, kRegion);
  device.SetWaitLimit(20);
  Buffer* dropped = device.GetBuffer(4096);
  held_.push_back(dropped);
  std::atomic<int> result{1};
  std::thread capture([&] { result = dropped->Use(); });
  if (!Ends(result)) device.Close();
  capture.join();
  EXPECT_EQ(result, -1);
  EXPECT_FALSE(device.Closing()) << "the allocation did not end by itself";
  pool_->DetachClient(&device);
}

// A client that goes while its buffers are in use leaves their memory with
// the users until the last use.
TEST_F(PoolTest, BuffersOutliveTheirClient) {
  auto* client = new BufferManager::Client();
  pool_->AttachClient(client, 0.0f);
  Buffer* pooled = Take(*client, 4096);
  std::uint8_t* memory = pooled->Data();
  auto* unattached = new BufferManager::Client();
  Buffer* system = Take(*unattached, 4096);
  delete client;
  delete unattached;
  EXPECT_EQ(pooled->Data(), memory);
  pooled->Data()[4095] = 1;
  system->Data()[4095] = 1;
  pooled->Unuse();
  system->Unuse();
  EXPECT_EQ(pooled->Data(), nullptr);
  EXPECT_EQ(system->Data(), nullptr);
}

TEST(BufferTest, FreeStandingBufferUsesSystemMemory) {
  auto* b = new Buffer(1000);
  b->AddRef();  // the last Unuse drops one reference
  EXPECT_EQ(b->Data(), nullptr);
  EXPECT_EQ(b->Use(), 0);
  ASSERT_NE(b->Data(), nullptr);
  b->Data()[999] = 1;
  EXPECT_EQ(b->Use(), 0);
  b->Unuse();
  EXPECT_NE(b->Data(), nullptr);
  b->Unuse();
  EXPECT_EQ(b->Data(), nullptr);
  b->Release();
}

}  // namespace
}  // namespace qd::ctrl
