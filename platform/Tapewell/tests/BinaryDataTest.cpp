#include <gtest/gtest.h>

#include "Tapewell/BinaryData.h"

namespace {

TEST(BinaryData, CopiesBytesAndEnforcesItsContract) {
  const char packet[] = "<x:xmpmeta/>";
  const YW::BinaryData data(packet, 12);
  ASSERT_EQ(data.Size(), 12u);
  EXPECT_NE(static_cast<const void*>(data.Data()), static_cast<const void*>(packet));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.Data()), 12), "<x:xmpmeta/>");
  EXPECT_EQ(YW::BinaryData(nullptr, 0).Size(), 0u);
  EXPECT_EQ(YW::BinaryData(nullptr, 5).Size(), 0u);
  // Data without a size breaks the contract; the base error manager throws.
  EXPECT_ANY_THROW(YW::BinaryData(packet, 0));
}

}  // namespace
