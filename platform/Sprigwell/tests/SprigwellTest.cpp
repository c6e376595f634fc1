/*
 * Exercises the suite registry, string handles, per-thread error texts and the memory budget
 * through their public calls. The registry is shared by the whole process, so tests that need it
 * running use a fixture that pairs one Initialize with one Shutdown. The lifetime test counts its
 * own starts and therefore needs the count to be zero when it begins. The budget tests use the
 * fixture because the cache reference is empty while the registry is stopped.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "Sprigwell/SDKString.h"
#include "Sprigwell/SprigwellSupport.h"

namespace {

using QV::MemoryResourceCache;
using QV::SprigwellSupport;

// Where this start is the only one, the Shutdown afterwards also drops the suites a test
// registered, so they do not reach the next test.
class Sprigwell : public ::testing::Test {
 protected:
  void SetUp() override { SprigwellSupport::Initialize(); }
  void TearDown() override { SprigwellSupport::Shutdown(); }
};

// The registry tests compare only the addresses of these two; their values are not read.
const int kTableOne = 1, kTableTwo = 2;

TEST_F(Sprigwell, SuitesByNameAndVersionThroughTheBasicSuite) {
  ASSERT_EQ(SprigwellSupport::RegisterSuite("Test Suite", 2, &kTableOne), 0);
  ASSERT_EQ(SprigwellSupport::RegisterSuite("Test Suite", 3, &kTableOne), 0);  // versions share a table
  ASSERT_EQ(SprigwellSupport::RegisterSuite("Other Suite", 1, &kTableTwo), 0);
  const CvBasicSuite* basic = SprigwellSupport::GetBasicSuite();
  struct Case {
    const char* name;
    std::int32_t version;
    const void* table;  // null: refused
  } cases[] = {
      {"Test Suite", 2, &kTableOne}, {"Test Suite", 3, &kTableOne}, {"Other Suite", 1, &kTableTwo},
      {"Test Suite", 1, nullptr},    {"test suite", 2, nullptr},    {"Missing", 1, nullptr},
  };
  for (const Case& c : cases) {
    // Starts as a non-null pointer so that a refused case proves AcquireSuite itself wrote the
    // null.
    const void* suite = &kTableTwo;
    const std::int32_t result = basic->AcquireSuite(c.name, c.version, &suite);
    EXPECT_EQ(result == 0, c.table != nullptr) << c.name << " " << c.version;
    EXPECT_EQ(suite, c.table) << c.name << " " << c.version;
  }
  EXPECT_EQ(basic->ReleaseSuite("Test Suite", 2), 0);
  EXPECT_NE(basic->ReleaseSuite("Missing", 1), 0);
  const void* suite = nullptr;
  EXPECT_NE(basic->AcquireSuite(nullptr, 1, &suite), 0);
  EXPECT_NE(SprigwellSupport::RegisterSuite("Null", 1, nullptr), 0);
}

TEST(SprigwellLifetime, CountedStartsAndNothingBeforeTheFirst) {
  EXPECT_NE(SprigwellSupport::RegisterSuite("Early", 1, &kTableOne), 0);
  EXPECT_FALSE(SprigwellSupport::GetMemoryResourceCache());
  SprigwellSupport::Initialize();
  SprigwellSupport::Initialize();
  ASSERT_EQ(SprigwellSupport::RegisterSuite("Kept", 1, &kTableOne), 0);
  // The count goes from 2 to 1, so the suite and the cache must still be reachable. The next
  // Shutdown takes it to 0 and the suite is forgotten.
  SprigwellSupport::Shutdown();
  const void* suite = nullptr;
  EXPECT_EQ(SprigwellSupport::GetBasicSuite()->AcquireSuite("Kept", 1, &suite), 0);
  EXPECT_TRUE(SprigwellSupport::GetMemoryResourceCache());
  SprigwellSupport::Shutdown();
  EXPECT_NE(SprigwellSupport::GetBasicSuite()->AcquireSuite("Kept", 1, &suite), 0);
  SprigwellSupport::Shutdown();  // one too many changes nothing
  EXPECT_FALSE(SprigwellSupport::IsRunning());
}

TEST(SDKString, TextsRoundTripAndForgedHandlesNameNothing) {
  const std::string text = "Kamera 1 – Größe 日本 🎬";
  const CvSDKString handle = QV::SDKString::Allocate(text);
  std::string back;
  ASSERT_TRUE(QV::SDKString::Find(handle, &back));
  EXPECT_EQ(back, text);
  std::u16string wide;
  ASSERT_TRUE(QV::SDKString::Find(handle, &wide));
  EXPECT_EQ(wide, u"Kamera 1 – Größe 日本 🎬");

  // The first entry keeps the real id with a wrong check, the second keeps the real check with
  // another id. Matching one half of a handle must not be enough to find or free a text.
  const CvSDKString forged[] = {{handle.id, handle.check + 1}, {handle.id + 1000, handle.check}, {0, 0}};
  for (const CvSDKString& f : forged) {
    EXPECT_FALSE(QV::SDKString::Find(f, &back));
    EXPECT_FALSE(QV::SDKString::Deallocate(f));
  }
  EXPECT_TRUE(QV::SDKString::FindAndDeallocate(handle, &back));
  EXPECT_FALSE(QV::SDKString::Find(handle, &back));  // freed
  EXPECT_FALSE(QV::SDKString::Deallocate(handle));
  const CvSDKString next = QV::SDKString::Allocate(u"x");
  // The id just freed must not come straight back, or the stale handle's id would now belong to
  // another text.
  EXPECT_NE(next.id, handle.id);
  QV::SDKString::Deallocate(next);
}

TEST(SDKErrors, TextsStayOnTheirThread) {
  QV::SDKErrors::SetSDKErrorString(u"disk gone");
  QV::SDKErrors::SetSDKWarningString(u"slow card");
  // Preset to a marker so that an empty result shows the getter really returned an empty text on
  // the new thread.
  std::u16string seenError = u"unset", seenWarning = u"unset";
  std::thread other([&] {
    seenError = QV::SDKErrors::GetSDKErrorString();
    QV::SDKErrors::SetSDKWarningString(u"other thread");
    seenWarning = QV::SDKErrors::GetSDKWarningString();
  });
  // The captured strings are written by the other thread, so they may be read only after the join.
  other.join();
  EXPECT_EQ(seenError, u"");
  EXPECT_EQ(seenWarning, u"other thread");
  EXPECT_EQ(QV::SDKErrors::GetSDKErrorString(), u"disk gone");
  EXPECT_EQ(QV::SDKErrors::GetSDKWarningString(), u"slow card");
  QV::SDKErrors::Clear();
  EXPECT_EQ(QV::SDKErrors::GetSDKErrorString(), u"");
}

constexpr std::uint64_t kMiB = 1024 * 1024;

TEST_F(Sprigwell, BudgetCallsTheItemTouchedLongestAgo) {
  auto cache = SprigwellSupport::GetMemoryResourceCache();
  ASSERT_TRUE(cache);
  EXPECT_EQ(cache->Budget(), 512 * kMiB);
  std::vector<std::uint32_t> called;
  auto record = [&](std::uint32_t id) { called.push_back(id); };
  const std::uint32_t first = cache->AddItem(200 * kMiB, record, 0);
  const std::uint32_t second = cache->AddItem(200 * kMiB, record, 0);
  cache->TouchItem(first);  // the second is now touched longest ago
  EXPECT_TRUE(called.empty());
  // The first two items total 400 MiB and fit in 512. The third makes 600, so one item has to go:
  // the second, because the first was touched after it. That leaves 400 MiB.
  const std::uint32_t third = cache->AddItem(200 * kMiB, record, 0);
  ASSERT_EQ(called.size(), 1u);
  EXPECT_EQ(called[0], second);
  EXPECT_EQ(cache->TotalSize(), 400 * kMiB);
  EXPECT_NE(third, second);

  // Removed items are never called; a smaller budget calls the oldest first.
  cache->RemoveItem(first);
  // Removing an item twice and touching an id that was not handed out here are both expected to do
  // nothing; the exact call count below would show a stray callback.
  cache->RemoveItem(first);
  cache->TouchItem(12345);
  // The third item's 200 MiB plus this 100 MiB fit in 512, so nothing is called yet. A budget of
  // 50 MiB holds neither, so both are called, the third first, and the calls go from one to three.
  cache->AddItem(100 * kMiB, record, 0);
  cache->SetBudget(50 * kMiB);
  ASSERT_EQ(called.size(), 3u);
  EXPECT_EQ(called[1], third);
  EXPECT_EQ(cache->ItemCount(), 0u);
}

// A callback that takes its owner's lock and adds its item again, while
// other threads add and touch: the cache's lock is not held around it.
TEST_F(Sprigwell, CallbackThatAddsAgainDoesNotDeadlock) {
  auto cache = SprigwellSupport::GetMemoryResourceCache();
  cache->SetBudget(300 * kMiB);
  // It has to be recursive: the callback adds an item while holding this lock, and that can push
  // out another item whose callback then runs on the same thread.
  std::recursive_mutex ownerLock;  // as the instances' critical sections
  int readded = 0;
  // A named std::function, captured by reference, lets the lambda pass itself to AddItem.
  std::function<void(std::uint32_t)> callback = [&](std::uint32_t) {
    std::lock_guard<std::recursive_mutex> hold(ownerLock);
    // Counts calls under ownerLock and ends the chain: calls 1 to 49 add an item again, the 50th
    // and later ones do not.
    if (++readded < 50) cache->AddItem(200 * kMiB, callback, 0);
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // Four threads add 20 items of 100 MiB each, 8000 MiB against a budget of 300, so callbacks
      // are bound to happen while other threads are adding.
      for (int i = 0; i < 20; ++i) {
        const std::uint32_t id = cache->AddItem(100 * kMiB, callback, 0);
        cache->TouchItem(id);
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_LE(cache->TotalSize(), 300 * kMiB);
  EXPECT_GT(readded, 0);
}

}  // namespace
