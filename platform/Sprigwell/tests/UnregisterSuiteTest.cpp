#include <gtest/gtest.h>

#include "Sprigwell/SprigwellSupport.h"

namespace {

using QV::SprigwellSupport;

// A suite is taken back only by the table registered under its name and
// version: a registration that replaced it stays.
TEST(SprigwellUnregister, OnlyTheRegisteredTableTakesItsSuiteBack) {
  SprigwellSupport::Initialize();
  static const int first = 1, second = 2;
  const CvBasicSuite* basic = SprigwellSupport::GetBasicSuite();
  const void* table = nullptr;
  ASSERT_EQ(SprigwellSupport::RegisterSuite("Taken Back", 1, &first), 0);
  ASSERT_EQ(SprigwellSupport::RegisterSuite("Taken Back", 2, &first), 0);
  EXPECT_EQ(SprigwellSupport::UnregisterSuite("Taken Back", 1, &first), 0);
  EXPECT_NE(basic->AcquireSuite("Taken Back", 1, &table), 0);
  EXPECT_EQ(basic->AcquireSuite("Taken Back", 2, &table), 0);  // the other version stays
  EXPECT_EQ(SprigwellSupport::UnregisterSuite("Taken Back", 1, &first), SprigwellSupport::kUnknownSuite);

  ASSERT_EQ(SprigwellSupport::RegisterSuite("Taken Back", 2, &second), 0);
  EXPECT_EQ(SprigwellSupport::UnregisterSuite("Taken Back", 2, &first), SprigwellSupport::kUnknownSuite);
  ASSERT_EQ(basic->AcquireSuite("Taken Back", 2, &table), 0);
  EXPECT_EQ(table, &second);
  EXPECT_EQ(SprigwellSupport::UnregisterSuite(nullptr, 2, &second), SprigwellSupport::kBadArgument);
  EXPECT_EQ(SprigwellSupport::UnregisterSuite("Taken Back", 2, &second), 0);
  SprigwellSupport::Shutdown();
}

}  // namespace
