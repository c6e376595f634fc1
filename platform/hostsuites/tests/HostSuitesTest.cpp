#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Hookwell/PluginImpl.h"
#include "Pictline/PixelFormatMaps.h"
#include "Sprigwell/SprigwellSupport.h"
#include "hostsuites/HostSuiteTables.h"
#include "hostsuites/HostSuites.h"
#include "testing/Tools.h"
#include "yulmediatypes/PixelFormat.h"

namespace {

class HostSuites : public ::testing::Test {
 protected:
  void SetUp() override {
    QV::SprigwellSupport::Initialize();
    ASSERT_EQ(hostsuites::RegisterHostSuites(), 0);
  }
  void TearDown() override { QV::SprigwellSupport::Shutdown(); }
};

using SuiteCallerRunFunc = int32_t (*)(const CvBasicSuite*, uint32_t, int32_t, int32_t);

// A C plug-in calls every operation of the seven suites, for a picture in
// each format the pixel library makes.
TEST_F(HostSuites, CPluginCallsEveryOperationInEveryFormat) {
  auto plugin = QV::PluginImpl::Create(std::string(KELVRA_HARNESS_DIR) + "/SuiteCaller.cvm");
  auto run = reinterpret_cast<SuiteCallerRunFunc>(plugin->GetEntryPoint(u"SuiteCallerRun"));
  ASSERT_NE(run, nullptr);
  int formats = 0;
  for (const auto& info : yulmediatypes::GetPixelFormatTable()) {
    const PQ::CvPixelFormat sdk = PQ::JQToSDKPixelFormat(info.format);
    if (!PQ::IsValidSDKPixelFormat(sdk)) continue;
    ++formats;
    EXPECT_EQ(run(QV::SprigwellSupport::GetBasicSuite(), sdk, 720, 480), 0) << info.name;
  }
  EXPECT_GT(formats, 10);
  EXPECT_EQ(hostsuites::ReservedMemory(0x4B56), 4096u);
}

TEST_F(HostSuites, BadArgumentsAreRefused) {
  const CvCPixCreator2Suite* creator = nullptr;
  const CvCPixSuite* pix = nullptr;
  const CvBasicSuite* basic = QV::SprigwellSupport::GetBasicSuite();
  ASSERT_EQ(basic->AcquireSuite(kCvCPixCreator2Suite, 3, reinterpret_cast<const void**>(&creator)), 0);
  ASSERT_EQ(basic->AcquireSuite(kCvCPixSuite, 1, reinterpret_cast<const void**>(&pix)), 0);
  CvCPixHandle made = nullptr;
  EXPECT_NE(creator->CreatePicture(&made, 2, 0x12345678u, 16, 16, 0, 0, 1, 1), 0);  // no such format
  EXPECT_NE(
      creator->CreatePicture(&made, 2, yulmediatypes::MakeFourCC('B', 'G', 'R', 'A'), 0, 16, 0, 0, 1, 1), 0);
  EXPECT_NE(creator->CreateRaw(&made, 2, 0, 16), 0);
  EXPECT_EQ(made, nullptr);
  // A handle given back, or never handed out, names nothing.
  ASSERT_EQ(creator->CreateRaw(&made, 2, 64, 16), 0);
  EXPECT_EQ(pix->Dispose(made), 0);
  char* pixels = nullptr;
  EXPECT_NE(pix->GetPixels(made, 0, &pixels), 0);
  CvCPixOpaque* fake = nullptr;
  EXPECT_NE(pix->GetPixels(&fake, 0, &pixels), 0);
}

TEST(HostSuiteTime, TicksPerFrameAgainstPythonFractions) {
  if (!kelvra::testkit::HaveTool("python3")) GTEST_SKIP() << "python3";
  const std::string script =
      "from fractions import Fraction as F\n"
      "t=254016000000\n"
      "for r in [F(24000,1001),F(24),F(25),F(30000,1001),F(30),F(50),F(60000,1001),F(60)]:\n"
      "    print(int(t/r))\n";
  const std::string out = kelvra::testkit::RunTool("python3 -c " + kelvra::testkit::Quote(script));
  std::string mine;
  for (int code = 1; code <= 8; ++code)
    mine += std::to_string(hostsuites::TicksPerFrameOfRateCode(code)) + "\n";
  EXPECT_EQ(mine, out);
  EXPECT_EQ(hostsuites::TicksPerFrameOfRateCode(0), 0);
  EXPECT_EQ(hostsuites::TicksPerFrameOfRateCode(9), 0);
}

}  // namespace
