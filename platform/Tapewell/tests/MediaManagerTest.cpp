#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Tapewell/MediaMap.h"
#include "Tapewell/PixelAspect.h"

namespace {

// A counted value that notes when it goes.
struct Block {
  explicit Block(std::vector<int>* gone, int n) : log(gone), id(n) {}
  std::int32_t AddRef() { return ++count; }
  std::int32_t Release() {
    const std::int32_t left = --count;
    if (left == 0) {
      if (log != nullptr) log->push_back(id);
      delete this;
    }
    return left;
  }
  std::vector<int>* log;
  int id;
  std::atomic<std::int32_t> count{0};
};

struct MediaManagerTest : ::testing::Test {
  void SetUp() override {
    manager = YW::GetMediaManager();
    saved = manager->GetByteBudget();
  }
  void TearDown() override { manager->SetByteBudget(saved); }
  KWB::InterfaceRef<YW::IMediaManager> manager;
  std::int64_t saved = 0;
  std::vector<int> gone;
};

TEST_F(MediaManagerTest, OverBudgetTheLowestPriorityAndOldestUseGoFirstAndHeldEntriesStay) {
  manager->SetByteBudget(1 << 20);
  const std::int64_t before = manager->GetTotalCost();
  YW::MediaMap<int, Block> low(3), high(10);
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(low.Insert(i, KWB::InterfaceRef<Block>(new Block(&gone, i)), 100));
  ASSERT_TRUE(high.Insert(10, KWB::InterfaceRef<Block>(new Block(&gone, 10)), 100));
  EXPECT_FALSE(low.Insert(1, KWB::InterfaceRef<Block>(new Block(&gone, 99)), 100));  // the first stays
  EXPECT_EQ(gone, (std::vector<int>{99}));
  gone.clear();
  EXPECT_EQ(manager->GetTotalCost() - before, 400);

  KWB::InterfaceRef<Block> held = low.Find(2);  // used last, and held
  low.Find(1);
  manager->SetByteBudget(before + 200);
  // 3 is the oldest low entry; 2 is held, so high's 10 goes before 1 would.
  EXPECT_EQ(gone, (std::vector<int>{3, 1}));
  EXPECT_EQ(low.Size(), 1u);
  EXPECT_EQ(high.Size(), 1u);
  EXPECT_EQ(manager->GetTotalCost() - before, 200);

  gone.clear();
  manager->SetByteBudget(1 << 20);
  manager->PurgeUnused(nullptr);  // everything nobody holds
  EXPECT_EQ(gone, (std::vector<int>{10}));
  held.Reset();  // now only the map holds 2, and the next purge takes it
  manager->PurgeUnused(&low);
  EXPECT_EQ(gone, (std::vector<int>{10, 2}));
}

// A client whose purge calls the manager back: a manager that held its lock
// while calling would never return.
struct Reentrant final : YW::IMediaManagerClient {
  bool PurgeMediaEntry(std::uint64_t id) override {
    YW::GetMediaManager()->RemoveEntry(this, id);
    costSeen = YW::GetMediaManager()->GetTotalCost();
    return true;
  }
  std::int64_t costSeen = -1;
};

TEST_F(MediaManagerTest, ClientsAreCalledOutsideTheManagersLock) {
  Reentrant client;
  manager->AddEntry(&client, 1, 64, 0);
  manager->PurgeUnused(&client);
  EXPECT_GE(client.costSeen, 0);
  manager->RemoveClient(&client);
}

TEST_F(MediaManagerTest, ManyThreadsInsertFindAndPurgeOneMap) {
  YW::MediaMap<int, Block> map(5);
  std::vector<std::thread> threads;
  std::atomic<int> found{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        const int key = (i * 7 + t) % 50;
        map.Insert(key, KWB::InterfaceRef<Block>(new Block(nullptr, key)), 1000);
        if (auto b = map.Find(key); b && b->id == key) ++found;
        if (i % 50 == t) YW::GetMediaManager()->PurgeUnused(&map);
        if (i % 64 == 0) map.Remove(key);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_GT(found.load(), 0);
  map.Clear();
  EXPECT_EQ(map.Size(), 0u);
}

// Owns a media map made after it and lets it go as the process ends, as an
// importer a plug-in's read still held, or a cache a process-wide object
// keeps, does: the map's last word to the manager comes during the static
// destructors, after those of everything made after this owner.
struct LateMapOwner {
  std::unique_ptr<YW::MediaMap<int, Block>> map;
  ~LateMapOwner() {
    map.reset();
    // The manager answered the map's going and still counts.
    if (YW::GetMediaManager()->GetTotalCost() != 0) std::_Exit(3);
  }
};

// The child's body: fills a late owner's map and ends the process.
[[noreturn]] void FillALateMapAndExit() {
  // Made before anything in this process asked for the manager.
  static LateMapOwner owner;
  owner.map = std::make_unique<YW::MediaMap<int, Block>>(0);
  for (int i = 0; i < 40; ++i) owner.map->Insert(i, KWB::InterfaceRef<Block>(new Block(nullptr, i)), 100);
  if (YW::GetMediaManager()->GetTotalCost() != 4000) std::_Exit(2);
  std::exit(0);
}

TEST(MediaManagerAtExit, AMapLetGoAsTheProcessEndsStillFindsItsManager) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(FillALateMapAndExit(), ::testing::ExitedWithCode(0), "");
}

TEST(CorrectedPixelAspectRatio, KnownRoundingsOfStandardShapesAreMended) {
  using namespace yulmediatypes;
  struct {
    PixelAspectRatio claimed;
    std::int32_t width, height;
    PixelAspectRatio corrected;
  } cases[] = {
      {{9, 10}, 720, 480, kPixelAspectRatio_DVNTSC},
      {{10, 11}, 720, 486, kPixelAspectRatio_DVNTSC},
      {{6, 5}, 720, 480, kPixelAspectRatio_DVNTSCWide},
      {{16, 15}, 720, 576, kPixelAspectRatio_DVPAL},
      {{64, 45}, 720, 576, kPixelAspectRatio_DVPALWide},
      {{1333, 1000}, 1440, 1080, kPixelAspectRatio_HDAnamorphic1080},
      {{9, 10}, 640, 480, {9, 10}},    // not a DV frame: the claim stands
      {{16, 15}, 720, 480, {16, 15}},  // a PAL shape on an NTSC frame stands too
      {{0, 1}, 720, 480, kPixelAspectRatio_Square},
      {{1, -1}, 720, 480, kPixelAspectRatio_Square},
  };
  for (const auto& c : cases)
    EXPECT_EQ(YW::CorrectedPixelAspectRatio(c.claimed, c.width, c.height), c.corrected)
        << c.claimed.numerator << "/" << c.claimed.denominator << " " << c.width << "x" << c.height;
}

}  // namespace
