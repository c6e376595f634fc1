/*
 * Checks that the last release destroys a counted object, that the shared counters move with it,
 * and that they can be found by path in the debug registry.
 */
#include <gtest/gtest.h>

#include "framework/debug/Server.h"
#include "framework/property/RefCounted.h"

namespace {

struct Probe : qd::RefCounted {
  explicit Probe(bool* destroyed) : RefCounted(1), destroyed_(destroyed) {}
  ~Probe() override { *destroyed_ = true; }
  bool* destroyed_;
};

TEST(RefCountedTest, LastReleaseDestroysAndCountersFollow) {
  using C = qd::RefCountedCounters;
  // The counters are shared by all counted objects, so the test compares against starting values
  // rather than fixed numbers.
  std::uint32_t objects = C::objectCount;
  std::uint64_t addRefs = C::addRefCount, releases = C::releaseCount, refs = C::refCount;
  bool destroyed = false;
  auto* p = new Probe(&destroyed);
  EXPECT_EQ(C::objectCount, objects + 1);
  EXPECT_EQ(p->AddRef(), 2);
  EXPECT_EQ(p->Release(), 1);
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(p->Release(), 0);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(C::objectCount, objects);
  EXPECT_EQ(C::addRefCount, addRefs + 2);    // the initial count and one AddRef
  EXPECT_EQ(C::releaseCount, releases + 1);  // the final release is not counted
  // Two counted additions less one counted release leave 1, even though the object is gone.
  EXPECT_EQ(C::refCount, refs + 1);
}

TEST(RefCountedTest, CountersAreRegisteredAsDebugValues) {
  auto& registry = qd::debug::Server::Get().registry();
  auto object = registry.Find("RefCounted/Object count");
  EXPECT_EQ(object.type, qd::debug::kUInt32);
  EXPECT_EQ(object.value, &qd::RefCountedCounters::objectCount);
  EXPECT_EQ(registry.Find("RefCounted/Ref count").type, qd::debug::kUInt64);
  // This entry has an id but no variable behind it, so the id alone shows it is registered.
  auto leaks = registry.Find("RefCounted/Leaks");
  EXPECT_NE(leaks.id, 0u);
  EXPECT_EQ(leaks.value, nullptr);
  EXPECT_NE(registry.Find("Atom/QDGetAtom count").id, 0u);
}

}  // namespace
