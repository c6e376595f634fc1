/*
 * Pins down which strings pass as browse paths and as project paths, and how field values compare.
 * The cases share no state and may run in any order.
 */
#include <gtest/gtest.h>

#include "browsefeed/Provider.h"

namespace {

TEST(BrowsePath, Validity) {
  const std::pair<const char*, bool> cases[] = {
      {"/", true},
      {"/media/crew/CARD", true},
      {"/media/crew/CARD/CONTENTS", true},
      {"/a b/ünïcode", true},
      {"", false},
      {"media/crew", false},    // not absolute
      {"/media/crew/", false},  // trailing "/"
      {"//media", false},       // empty component
      {"/media//crew", false},
      {"/media/./crew", false},
      {"/media/../etc", false},
      {"/..", false},
      {"/.", false},
      {"volumes:", false},
      {"/media/.hidden", true},  // a dot name is a name
      {"/media/..x", true},
  };
  // The path is streamed into the message, since a failure would otherwise show only two booleans.
  for (const auto& [path, valid] : cases) EXPECT_EQ(QBF::IsValidBrowsePath(path), valid) << path;
}

TEST(BrowsePath, ProjectPaths) {
  EXPECT_TRUE(QBF::IsProjectPath("/p/shoot.kvproj"));
  // Text after a colon may follow the extension, while one more letter on the extension itself is
  // refused below.
  EXPECT_TRUE(QBF::IsProjectPath("/p/shoot.kvproj:{GUID}"));
  EXPECT_FALSE(QBF::IsProjectPath("/p/shoot.kvprojx"));
  EXPECT_FALSE(QBF::IsProjectPath("/p/shoot"));
}

TEST(FieldValue, KindsStayApart) {
  using QBF::ByteSize;
  using QBF::FieldValue;
  EXPECT_EQ(ByteSize(), ByteSize(0));
  EXPECT_NE(ByteSize(1), ByteSize(0));
  EXPECT_EQ(ByteSize(5ull << 32), ByteSize(5ull << 32));
  // One value of each kind, each holding nothing or zero. They must differ though all are "empty",
  // so the loops expect equality just where i == j.
  const FieldValue values[] = {FieldValue(), FieldValue(std::string()), FieldValue(std::u16string()),
                               FieldValue(ByteSize(0)), FieldValue(FieldValue::List{})};
  for (std::size_t i = 0; i < std::size(values); ++i)
    for (std::size_t j = 0; j < std::size(values); ++j)
      EXPECT_EQ(values[i] == values[j], i == j) << i << "," << j;
  EXPECT_EQ(FieldValue(FieldValue::List{"a", ByteSize(2)}), FieldValue(FieldValue::List{"a", ByteSize(2)}));
}

}  // namespace
