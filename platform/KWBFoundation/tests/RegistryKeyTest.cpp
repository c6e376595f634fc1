/*
 * Puts one sequence of writes and reads through two RegistryKey objects, one on the registry store
 * and one on a HiveFile in memory, to show that callers can use either alike. Values live under a
 * test key that is deleted from the store at the end.
 */
#include <gtest/gtest.h>

#include "KWBFoundation/RegistryKey.h"

namespace {

// The same calls on the store and on a hive read once give the same values.
TEST(RegistryKey, ValuesOnTheStoreAndInABatch) {
  // Declared before the keys, since one of them is given its address and works on it.
  registry::HiveFile batch;
  KWB::RegistryKey keys[] = {KWB::RegistryKey(registry::Hive::kCurrentUser, u"Software\\KelvraTest\\Key"),
                             KWB::RegistryKey(&batch, u"Software\\KelvraTest\\Key")};
  for (KWB::RegistryKey& key : keys) {
    ASSERT_EQ(key.SetUInt32(u"Number", 0xDEADBEEF), 0);
    // The explicit length keeps the leading zero byte, at which a plain C string would end.
    ASSERT_EQ(key.SetBinary(u"Bytes", std::string("\0\1\2", 3)), 0);
    ASSERT_EQ(key.SubKey(u"Below").SetString(u"Text", u"Größe"), 0);
    std::uint32_t number = 0;
    std::string bytes;
    std::u16string text;
    EXPECT_EQ(key.GetUInt32(u"Number", &number), 0);
    EXPECT_EQ(number, 0xDEADBEEFu);
    EXPECT_EQ(key.GetBinary(u"Bytes", &bytes), 0);
    EXPECT_EQ(bytes, std::string("\0\1\2", 3));
    EXPECT_EQ(key.SubKey(u"Below").GetString(u"Text", &text), 0);
    EXPECT_EQ(text, u"Größe");
    EXPECT_TRUE(key.Exists());
    // Wrong type or missing: the out value stays.
    number = 7;
    EXPECT_EQ(key.GetUInt32(u"Bytes", &number), KWB::RegistryKey::kWrongType);
    EXPECT_EQ(key.GetUInt32(u"Missing", &number), KWB::RegistryKey::kNotFound);
    EXPECT_EQ(key.GetString(u"Number", &text), KWB::RegistryKey::kWrongType);
    EXPECT_EQ(number, 7u);
    EXPECT_FALSE(key.SubKey(u"Nowhere").Exists());
  }
  // The batch never reached the file.
  EXPECT_TRUE(
      registry::Store::Query(registry::Hive::kCurrentUser, u"Software\\KelvraTest\\Key\\Below", u"Text"));
  // Comes after the query, which needs the stored key, and before the last check, which shows that
  // deleting from the store leaves the batch's values in place.
  registry::Store::DeleteKey(registry::Hive::kCurrentUser, u"Software\\KelvraTest");
  EXPECT_TRUE(batch.Find(u"Software\\KelvraTest\\Key", u"Number"));
}

}  // namespace
