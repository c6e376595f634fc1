/*
 * Drives the shared frame cache through its static calls: frames are inserted under a key, looked
 * up, purged, and protected by holding them or by registering a dependency. The cache and the
 * media manager's byte budget are shared by the whole process, so tests use separate keys, measure
 * counts and costs from a starting value, and put a changed budget back. The last test runs the
 * same calls from several threads at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Pictline/SharedVideoFrameCache.h"
#include "Pictline/VideoFrames.h"
#include "Tapewell/MediaManager.h"

namespace {

using PQ::SharedVideoFrameCache;

// Only the first field varies, so `n` alone tells keys apart, and a listener can read it back as
// data1.
com::GUID Key(std::uint32_t n) { return com::GUID{n, 0x5EED, 0xCAFE, {1, 2, 3, 4, 5, 6, 7, 8}}; }

// The result of the creation is not checked; on failure an empty reference comes back. The default
// size costs 16 * 16 * 4 = 1024 bytes.
YW::VideoFrameRef Frame(std::int32_t side = 16) {
  YW::VideoFrameRef f;
  PQ::CreateVideoFrame(f, YW::kPixelFormat_BGRA_4444_8u, side, side, yulmediatypes::kPixelAspectRatio_Square);
  return f;
}

// The cache outlives a test, so what the test left behind is cleared. The listener goes first: it
// may refer to locals of a test that has already returned.
struct SharedVideoFrameCacheTest : ::testing::Test {
  void TearDown() override {
    SharedVideoFrameCache::SetNotificationFunction({});
    SharedVideoFrameCache::PurgeUnused();
  }
};

TEST_F(SharedVideoFrameCacheTest, TheFirstFrameUnderAKeyStaysAndIsCached) {
  YW::VideoFrameRef first = Frame(), second = Frame();
  SharedVideoFrameCache::InsertIntoCache(first, Key(1), 10);
  SharedVideoFrameCache::InsertIntoCache(second, Key(1), 10);
  EXPECT_EQ(SharedVideoFrameCache::RetrieveFromCache(Key(1)).Get(), first.Get());
  EXPECT_TRUE(first->IsCached());
  EXPECT_FALSE(second->IsCached());
  EXPECT_FALSE(SharedVideoFrameCache::RetrieveFromCache(Key(2)));
  // The one who put it in must copy it to change it.
  EXPECT_NE(PQ::MakeWriteableVideoFrame(first, yulmediatypes::kRenderQuality_Full).Get(), first.Get());
}

TEST_F(SharedVideoFrameCacheTest, PurgesSpareHeldFramesAndFramesWithDependencies) {
  SharedVideoFrameCache::PurgeUnused();
  // Counted after a purge, because entries that somebody still holds may remain; the checks below
  // therefore compare with this number rather than zero.
  const std::size_t before = SharedVideoFrameCache::GetEntryCount();
  YW::VideoFrameRef held = Frame();
  SharedVideoFrameCache::InsertIntoCache(held, Key(10), 10);
  // The temporary frame dies with this statement, which leaves the cache as its only holder and
  // the entry free to be purged.
  SharedVideoFrameCache::InsertIntoCache(Frame(), Key(11), 10);
  SharedVideoFrameCache::RegisterDependencyOnFrame(Key(12));  // named before the frame exists
  SharedVideoFrameCache::InsertIntoCache(Frame(), Key(12), 10);
  SharedVideoFrameCache::InsertIntoCache(Frame(), Key(13), 0);
  SharedVideoFrameCache::PurgeUnused();
  // The reference returned here is dropped at the end of the line, so looking a frame up does not
  // protect it from the next purge.
  EXPECT_TRUE(SharedVideoFrameCache::RetrieveFromCache(Key(10)));
  EXPECT_FALSE(SharedVideoFrameCache::RetrieveFromCache(Key(11)));
  EXPECT_TRUE(SharedVideoFrameCache::RetrieveFromCache(Key(12)));
  EXPECT_FALSE(SharedVideoFrameCache::RetrieveFromCache(Key(13)));
  EXPECT_EQ(SharedVideoFrameCache::GetEntryCount(), before + 2);
  // Both protections are lifted, the dependency on key 12 and the reference to key 10, so the next
  // purge must take both entries.
  SharedVideoFrameCache::UnregisterDependencyOnFrame(Key(12));
  held.Reset();
  SharedVideoFrameCache::PurgeUnused();
  EXPECT_EQ(SharedVideoFrameCache::GetEntryCount(), before);
}

TEST_F(SharedVideoFrameCacheTest, TheByteBudgetLetsTheOldestUseGo) {
  auto manager = YW::GetMediaManager();
  const std::int64_t saved = manager->GetByteBudget();
  SharedVideoFrameCache::PurgeUnused();
  const std::int64_t base = manager->GetTotalCost();
  const std::int64_t frameBytes = 64 * 64 * 4;
  // Room for three frames of 16384 bytes on top of what is already counted, so a fourth one forces
  // one out.
  manager->SetByteBudget(base + 3 * frameBytes);
  for (std::uint32_t k = 20; k < 23; ++k) SharedVideoFrameCache::InsertIntoCache(Frame(64), Key(k), 10);
  // Looking a frame up counts as a use and moves it behind 21 and 22 in the order of leaving.
  SharedVideoFrameCache::RetrieveFromCache(Key(20));  // 21 is now the oldest use
  SharedVideoFrameCache::InsertIntoCache(Frame(64), Key(23), 10);
  EXPECT_TRUE(SharedVideoFrameCache::RetrieveFromCache(Key(20)));
  EXPECT_FALSE(SharedVideoFrameCache::RetrieveFromCache(Key(21)));
  EXPECT_TRUE(SharedVideoFrameCache::RetrieveFromCache(Key(22)));
  EXPECT_TRUE(SharedVideoFrameCache::RetrieveFromCache(Key(23)));
  EXPECT_LE(manager->GetTotalCost(), base + 3 * frameBytes);
  manager->SetByteBudget(saved);
}

TEST_F(SharedVideoFrameCacheTest, TheNotificationRunsOutsideTheCachesLock) {
  std::vector<std::uint32_t> told;
  bool foundInside = false;
  SharedVideoFrameCache::SetNotificationFunction([&](const com::GUID& key) {
    told.push_back(key.data1);
    // A listener that looks the frame up: a cache holding its lock here
    // would never get past this line.
    foundInside = static_cast<bool>(SharedVideoFrameCache::RetrieveFromCache(key));
  });
  YW::VideoFrameRef f = Frame();
  SharedVideoFrameCache::InsertIntoCache(f, Key(30), 10);
  // The key is taken, so the listener must stay silent and `told` keeps its single entry.
  SharedVideoFrameCache::InsertIntoCache(Frame(), Key(30), 10);  // not stored: nothing to tell
  EXPECT_EQ(told, (std::vector<std::uint32_t>{30}));
  EXPECT_TRUE(foundInside);
}

// Eight threads store, find, hold, depend and purge over a small set of keys
// while the media manager's budget forces purges of its own. Run under
// ThreadSanitizer as well.
TEST_F(SharedVideoFrameCacheTest, EightThreadsKeepTheFirstFrameOfEachKey) {
  auto manager = YW::GetMediaManager();
  const std::int64_t saved = manager->GetByteBudget();
  // Room for 20 more frames of 1024 bytes, while the threads use 40 keys: the budget has to push
  // frames out during the run.
  manager->SetByteBudget(manager->GetTotalCost() + 20 * 16 * 16 * 4);
  constexpr std::uint32_t kKeys = 40;
  YW::VideoFrameRef pinned = Frame();
  // Held by `pinned`, this entry must survive all purges, as must key 1001 through its dependency.
  SharedVideoFrameCache::InsertIntoCache(pinned, Key(1000), 0);
  SharedVideoFrameCache::RegisterDependencyOnFrame(Key(1001));
  SharedVideoFrameCache::InsertIntoCache(Frame(), Key(1001), 0);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 400; ++i) {
        // 13 and 40 share no factor, so each thread meets all 40 keys in any 40 turns. The offset
        // t * 7 starts the threads on different keys: 0, 7, 14 and so on.
        const std::uint32_t k = static_cast<std::uint32_t>(i * 13 + t * 7) % kKeys;
        YW::VideoFrameRef mine = Frame();
        SharedVideoFrameCache::InsertIntoCache(mine, Key(100 + k), 5);
        YW::VideoFrameRef got = SharedVideoFrameCache::RetrieveFromCache(Key(100 + k));
        // An empty result is no error, since another thread or the budget may have purged the
        // frame in between.
        if (got) {
          if (!got->IsCached()) ++wrong;
          // `mine` is marked cached only if it was stored, and holding it keeps it from being
          // purged. A different frame found under the key would mean that two were stored.
          if (mine->IsCached() && got.Get() != mine.Get()) ++wrong;  // two frames cached under one key
        }
        // Thread t purges at turns t, t + 97, up to t + 388, five times in all and never on the
        // same turn number as another thread.
        if (i % 97 == t) SharedVideoFrameCache::PurgeUnused();
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(SharedVideoFrameCache::RetrieveFromCache(Key(1000)).Get(), pinned.Get());
  EXPECT_TRUE(SharedVideoFrameCache::RetrieveFromCache(Key(1001)));
  SharedVideoFrameCache::UnregisterDependencyOnFrame(Key(1001));
  manager->SetByteBudget(saved);
}

}  // namespace
