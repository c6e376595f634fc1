#include <gtest/gtest.h>

#include <memory>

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
