/*
 * Checks one GUID in both directions through its text and byte forms, and that malformed text
 * gives no value.
 */
#include <gtest/gtest.h>

#include "com/Guid.h"

namespace {

TEST(GuidTest, TextAndByteForms) {
  const com::GUID g{0x5EE9F454, 0xB1B5, 0x440B, {0x91, 0xAC, 0x9A, 0xCE, 0x91, 0xDC, 0x47, 0x90}};
  EXPECT_EQ(g.ToString(), "{5EE9F454-B1B5-440B-91AC-9ACE91DC4790}");
  EXPECT_EQ(com::GUID::FromString("{5ee9f454-b1b5-440b-91ac-9ace91dc4790}"), g);
  EXPECT_EQ(com::GUID::FromString("5EE9F454-B1B5-440B-91AC-9ACE91DC4790"), g);
  // In turn: empty text, one digit short, a wrong separator, a digit outside hex, and parentheses
  // for braces.
  for (const char* bad :
       {"", "{5EE9F454-B1B5-440B-91AC-9ACE91DC479}", "{5EE9F454+B1B5-440B-91AC-9ACE91DC4790}",
        "{5EE9F454-B1B5-440B-91AC-9ACE91DC479G}", "(5EE9F454-B1B5-440B-91AC-9ACE91DC4790)"}) {
    EXPECT_FALSE(com::GUID::FromString(bad).has_value()) << bad;
  }
  auto bytes = g.ToBytes();
  // The first three fields are byte-swapped, so 0x5EE9F454 starts with 0x54; data4 keeps its
  // order.
  const std::uint8_t expected[16] = {0x54, 0xF4, 0xE9, 0x5E, 0xB5, 0xB1, 0x0B, 0x44,
                                     0x91, 0xAC, 0x9A, 0xCE, 0x91, 0xDC, 0x47, 0x90};
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), expected));
  EXPECT_EQ(com::GUID::FromBytes(expected), g);
}

}  // namespace
