/*
 * Pins down how suite object handles are numbered and how long their registry lives. The first two
 * tests drive a registry directly, through numbering, disposal and wrapping at the largest 32-bit
 * value. The last goes through the slot that starts and ends a registry, and uses a count of live
 * objects to show when the registry's references are let go.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <limits>

#include "Stackroot/testing/TestingCounted.h"
#include "framesmith/Src/SuiteObjectRegistry.h"

namespace {

// Counts its live instances.
class Counted final : public KWB::KWBUnknown {
 public:
  static inline std::atomic<int> live{0};
  Counted() { ++live; }
  ~Counted() override { --live; }
  JQ_TESTING_COUNTED
  void* Face(const com::GUID&) { return nullptr; }
};

KWB::InterfaceRef<KWB::KWBUnknown> Make() { return KWB::InterfaceRef<KWB::KWBUnknown>(new Counted()); }

TEST(SuiteObjectRegistry, HandlesStartAtOneAndAreNotIssuedAgain) {
  QV::SuiteObjectRegistry registry;
  // An empty reference is answered with 0 and uses up no number, as the next registration still
  // gets 1.
  EXPECT_EQ(registry.Register({}), 0);
  const auto first = Make();
  EXPECT_EQ(registry.Register(first), 1);
  EXPECT_EQ(registry.Register(Make()), 2);
  EXPECT_EQ(registry.Lookup(1).Get(), first.Get());
  EXPECT_TRUE(registry.Dispose(1));
  EXPECT_FALSE(registry.Dispose(1));
  EXPECT_FALSE(registry.Lookup(1));
  EXPECT_FALSE(registry.Lookup(0));
  // Handle 1 is free by now, but numbering goes on to 3, so a stale handle can't come to name a
  // newer object.
  EXPECT_EQ(registry.Register(Make()), 3);
}

TEST(SuiteObjectRegistry, HandlesNeverWrapToZeroOrALiveOne) {
  // The constructor takes the last number considered used: starting at max - 2, the first handle
  // is max - 1.
  QV::SuiteObjectRegistry registry(std::numeric_limits<std::int32_t>::max() - 2);
  const std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  EXPECT_EQ(registry.Register(Make()), kMax - 1);
  EXPECT_EQ(registry.Register(Make()), kMax);
  // Past the largest: 1 is next; then 2, which is taken once we wrap again.
  EXPECT_EQ(registry.Register(Make()), 1);
  EXPECT_EQ(registry.Register(Make()), 2);
  ASSERT_TRUE(registry.Dispose(kMax - 1));
  ASSERT_TRUE(registry.Dispose(kMax));
  // Here the first registration has to wrap at once, and it must give 1, skipping 0, which stands
  // for no object.
  QV::SuiteObjectRegistry wrapped(kMax);
  const auto one = Make();
  EXPECT_EQ(wrapped.Register(one), 1);
  EXPECT_EQ(wrapped.Register(Make()), 2);
}

TEST(SuiteRegistrySlot, ACallInFlightKeepsItsRegistryPastTheEnd) {
  QV::SuiteRegistrySlot slot;
  EXPECT_FALSE(slot.Acquire());
  slot.Start();
  // Later counts are compared with this one, so objects alive elsewhere don't matter.
  const int before = Counted::live;
  std::shared_ptr<QV::SuiteObjectRegistry> inFlight = slot.Acquire();
  const std::int32_t handle = inFlight->Register(Make());
  slot.End();
  EXPECT_FALSE(slot.Acquire()) << "calls that begin after the end find no registry";
  // The call that was inside still reaches its object ...
  EXPECT_TRUE(inFlight->Lookup(handle));
  // The temporary from Make() is gone, so the registry's reference is what keeps the object alive.
  EXPECT_EQ(Counted::live, before + 1);
  // ... which goes with the last holder.
  inFlight.reset();
  EXPECT_EQ(Counted::live, before);
  slot.Start();
  EXPECT_EQ(slot.Acquire()->Register(Make()), 1) << "a new registry counts from 1 again";
  slot.End();
}

}  // namespace
