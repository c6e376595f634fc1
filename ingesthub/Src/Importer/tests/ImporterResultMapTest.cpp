#include <gtest/gtest.h>

#include "Importer/Importer.h"
#include "com/Result.h"

namespace {

using QV::Importer;

TEST(ImporterResultMap, BothDirections) {
  struct Case {
    std::int32_t result;
    std::uint32_t code;
    std::int32_t back;  // what the code maps back to
  };
  const Case cases[] = {
      {0, 0x00000000u, 0},   {1, 0xA0070065u, 1},     {2, 0xA0070066u, 2},   {3, 0xA0070077u, 5},
      {4, 0xA00F0006u, 4},   {5, 0xA0070068u, 5},     {6, 0xA0070069u, 6},   {11, 0xA007006Eu, 11},
      {12, 0x20070002u, 12}, {13, 0xA007006Fu, 13},   {15, 0xA0070071u, 15}, {16, 0xA0070068u, 5},
      {17, 0x20070003u, 17}, {18, 0x20070004u, 18},   {19, 0xA0070079u, 19}, {20, 0xA0070068u, 5},
      {23, 0xA0070074u, 23}, {24, 0xA0070068u, 5},    {25, 0xA0070078u, 25}, {26, 0xA007007Au, 26},
      {27, 0xA0070010u, 27}, {28, 0xA0070075u, 28},   {29, 0xA007007Fu, 5},  {37, 0xA0070087u, 5},
      {38, 0xA0070068u, 5},  {300, 0xA00F0007u, 300}, {301, 0xA0070068u, 5}, {-1, 0xA0070068u, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    const std::int32_t code = Importer::ImporterErrorToKWBResult(c.result);
    EXPECT_EQ(static_cast<std::uint32_t>(code), c.code);
    EXPECT_EQ(Importer::ImporterErrorFromKWBResult(code), c.back);
  }
  // Codes the plug-in results do not know, and the successes with a remark
  // the host answers itself.
  EXPECT_EQ(Importer::ImporterErrorFromKWBResult(0x20070000), 5);
  EXPECT_EQ(Importer::ImporterErrorFromKWBResult(com::E_FAIL), 5);
  // Codes with the top bit clear are successes.
  for (std::int32_t result : {0, 12, 17, 18})
    EXPECT_GE(Importer::ImporterErrorToKWBResult(result), 0) << result;
}

}  // namespace
