/*
 * Checks how the registry gives out ids and treats repeated names, and that a path needs a slash
 * to be registered.
 */
#include <gtest/gtest.h>

#include "framework/debug/Registry.h"
#include "framework/debug/Server.h"

namespace {

TEST(DebugRegistryTest, GroupAndItemIdsAndReRegistration) {
  qd::debug::Registry registry;
  std::uint32_t a = 0, b = 0;
  auto [group, isNew] = registry.AddGroup("RefCounted");
  EXPECT_EQ(group, 1u);
  EXPECT_TRUE(isNew);
  int status = 9;
  // Index 1 shifted left by 8, plus group id 1, gives 0x101.
  EXPECT_EQ(registry.AddItem(group, "Object count", 1, &a, &status), 0x101u);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(registry.AddItem(group, "Ref count", 2, &b), 0x201u);
  // The same name keeps its id, while type and address are replaced, as Find shows below.
  EXPECT_EQ(registry.AddItem(group, "Object count", 2, &b, &status), 0x101u);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(registry.Find("RefCounted/Object count").value, &b);
  EXPECT_EQ(registry.AddGroup("Atom").first, 2u);
  EXPECT_EQ(registry.AddGroup("RefCounted"), std::make_pair(1u, false));
  // Group 7 was never added.
  EXPECT_EQ(registry.AddItem(7, "x", 1, &a, &status), 0u);
  EXPECT_EQ(status, -1);
}

TEST(DebugRegistryTest, PathWithoutSlashRegistersNothing) {
  std::uint32_t v = 0;
  EXPECT_EQ(qd::debug::Server::Register("NoSlash", 1, &v), 0u);
  EXPECT_NE(qd::debug::Server::Register("Test/Value", 1, &v), 0u);
}

}  // namespace
