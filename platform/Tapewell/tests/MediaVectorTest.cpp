#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "Tapewell/MediaVector.h"
#include "yulcore/Contract.h"

namespace {

struct Block {
  std::shared_ptr<int> samples;
};

TEST(MediaVector, PurgesTakeOnlySlotsNoReaderHolds) {
  auto manager = YW::GetMediaManager();
  auto vector = YW::MediaVector<Block>::Create(3);
  ASSERT_EQ(vector->Size(), 3u);
  EXPECT_FALSE(vector->Find(0)) << "never stored";
  std::weak_ptr<int> watch;
  {
    auto samples = std::make_shared<int>(7);
    watch = samples;
    vector->Store(1, Block{samples}, 1024);
  }
  {
    auto held = vector->Find(1);
    ASSERT_TRUE(held);
    EXPECT_EQ(*held.Value().samples, 7);
    manager->PurgeUnused(vector.Get());
    EXPECT_TRUE(vector->Find(1)) << "held by a reader: kept";
  }
  manager->PurgeUnused(vector.Get());
  EXPECT_FALSE(vector->Find(1));
  EXPECT_TRUE(watch.expired()) << "the purge let the samples go";

  vector->Store(2, Block{std::make_shared<int>(9)}, 1024);
  vector->Clear();
  EXPECT_FALSE(vector->Find(2));
  EXPECT_THROW(vector->Find(3), yulcore::debug::ContractViolation);
  EXPECT_THROW(vector->Store(3, Block{}, 0), yulcore::debug::ContractViolation);
}

}  // namespace

namespace {

struct Keyed {
  std::shared_ptr<std::size_t> key;
};

TEST(MediaVector, ReadsInPlaceOnlyWhatIsStored) {
  auto vector = YW::MediaVector<Keyed>::Create(2);
  std::size_t seen = 99;
  const auto note = [&](const Keyed& value) { seen = *value.key; };
  EXPECT_FALSE(vector->Read(0, note));
  EXPECT_EQ(seen, 99u) << "an empty slot is not read";
  vector->Store(0, Keyed{std::make_shared<std::size_t>(5)}, 64);
  EXPECT_TRUE(vector->Read(0, note));
  EXPECT_EQ(seen, 5u);
  YW::GetMediaManager()->PurgeUnused(vector.Get());
  EXPECT_FALSE(vector->Read(0, note)) << "a read holds nothing once it returns";
  EXPECT_THROW(vector->Read(2, note), yulcore::debug::ContractViolation);
}

// A vector's lookups against the rest of the book: a slot used again goes
// last in the purge order even when its last use was a moment ago, once
// any other entry was used in between.
TEST(MediaVector, EachUseMovesTheSlotBehindEverythingUsedBefore) {
  auto manager = YW::GetMediaManager();
  const std::int64_t saved = manager->GetByteBudget();
  manager->SetByteBudget(std::int64_t{1} << 40);
  manager->PurgeUnused(nullptr);  // what other tests left, older than ours
  auto vector = YW::MediaVector<Keyed>::Create(3);
  auto other = YW::MediaVector<Keyed>::Create(1);
  std::vector<std::weak_ptr<std::size_t>> watch;
  for (std::size_t key = 0; key < 3; ++key) {
    auto value = std::make_shared<std::size_t>(key);
    watch.push_back(value);
    vector->Store(key, Keyed{value}, 1000);
  }
  auto kept = std::make_shared<std::size_t>(7);
  other->Store(0, Keyed{kept}, 1000);
  kept.reset();
  const auto touch = [](auto& v, std::size_t key) { EXPECT_TRUE(v->Read(key, [](const Keyed&) {})); };
  touch(vector, 0);
  touch(vector, 0);  // nothing used since: already the newest
  touch(other, 0);
  touch(vector, 0);  // behind the other vector's slot again
  touch(vector, 1);
  touch(vector, 1);

  // Over budget by two entries: slot 2 (never used since its store), then
  // the other vector's slot; slot 0, used after it, and slot 1 stay.
  manager->SetByteBudget(manager->GetTotalCost() - 2000);
  EXPECT_TRUE(watch[2].expired());
  EXPECT_FALSE(other->Find(0));
  EXPECT_FALSE(watch[0].expired());
  EXPECT_FALSE(watch[1].expired());
  manager->SetByteBudget(saved);
}

// Lookups, in-place reads, stores, clears and purges from 8 threads: every
// read sees the value of its own slot, whole (run under ThreadSanitizer and
// ASan as well).
TEST(MediaVector, EightThreadsReadStoreAndPurgeTogether) {
  auto vector = YW::MediaVector<Keyed>::Create(16);
  std::atomic<int> wrong{0}, found{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 4000; ++i) {
        const auto key = static_cast<std::size_t>((i * 5 + t) % 16);
        switch ((i + t) % 7) {
          case 0:
            vector->Store(key, Keyed{std::make_shared<std::size_t>(key)}, 4096);
            break;
          case 1:
            if (auto use = vector->Find(key)) {
              if (*use.Value().key != key) ++wrong;
              ++found;
            }
            break;
          case 2:
            if (t == 0 && i % 500 == 2)
              vector->Clear();
            else
              YW::GetMediaManager()->PurgeUnused(vector.Get());
            break;
          default:
            if (vector->Read(key, [&](const Keyed& value) {
                  if (*value.key != key) ++wrong;
                }))
              ++found;
        }
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(found.load(), 0);
}

}  // namespace
