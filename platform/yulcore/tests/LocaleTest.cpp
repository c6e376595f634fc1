/*
 * Feeds locale names to Initialize and reads back the process-wide name, language and region.
 */
#include <gtest/gtest.h>

#include <string>

#include "yulcore/Locale.h"

namespace {

TEST(Locale, NamesAreNormalisedAndUnreadableOnesFallBackToUsEnglish) {
  struct Row {
    const char* name;
    const char* expected;
    const char* language;
    const char* region;
  };
  const Row rows[] = {
      {"de_DE", "de_DE", "de", "DE"},    {"en-us", "en_US", "en", "US"},       {"FR", "fr", "fr", ""},
      {"es_419", "es_419", "es", "419"}, {"haw_US", "haw_US", "haw", "US"},    {"", "en_US", "en", "US"},
      {"german", "en_US", "en", "US"},   {"d_DE", "en_US", "en", "US"},        {"de_", "en_US", "en", "US"},
      {"de_DE_x", "en_US", "en", "US"},  {"de_DE.UTF-8", "en_US", "en", "US"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Starting from a third locale shows that an unreadable name really sets en_US, rather than
    // leaving the previous row's value in place.
    yulcore::Locale::Initialize("ja_JP");
    yulcore::Locale::Initialize(row.name);
    EXPECT_EQ(yulcore::Locale::GetName(), row.expected);
    EXPECT_EQ(yulcore::Locale::GetLanguage(), row.language);
    EXPECT_EQ(yulcore::Locale::GetRegion(), row.region);
  }
  // The locale outlives the test, so later ones start from US English.
  yulcore::Locale::Initialize("en_US");
}

}  // namespace
