/*
 * Checks the host suites from a client's side, acquiring them by name and version through the
 * basic suite and calling them as a plug-in would. One test hands the work to a compiled plug-in,
 * others call the picture and accelerator suites directly and look at return codes, where 0 is
 * success. Expected values come from independent tools where possible: python3 for frame
 * durations, sqlite3 for the stored rows. Tests built on the fixture need the support library
 * started and the suites registered first, while the time test needs neither.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "Hookwell/PluginImpl.h"
#include "Pictline/PixelFormatMaps.h"
#include "Sprigwell/SprigwellSupport.h"
#include "base/Paths.h"
#include "hostsuites/HostSuiteTables.h"
#include "hostsuites/HostSuites.h"
#include "hostsuites/MediaAcceleratorSuite.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulmediatypes/PixelFormat.h"

namespace {

class HostSuites : public ::testing::Test {
 protected:
  // Support has to be running before the suites can be registered. A failed ASSERT here keeps the
  // test body from running, and TearDown still shuts support down.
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
    // Formats with no SDK equivalent cannot be named to a plug-in, so they are passed over and not
    // counted.
    if (!PQ::IsValidSDKPixelFormat(sdk)) continue;
    ++formats;
    EXPECT_EQ(run(QV::SprigwellSupport::GetBasicSuite(), sdk, 720, 480), 0) << info.name;
  }
  // Without this count the test would pass even if the loop had skipped every format.
  EXPECT_GT(formats, 10);
  EXPECT_EQ(hostsuites::ReservedMemory(0x4B56), 4096u);
}

TEST_F(HostSuites, BadArgumentsAreRefused) {
  const CvCPixCreator2Suite* creator = nullptr;
  const CvCPixSuite* pix = nullptr;
  const CvBasicSuite* basic = QV::SprigwellSupport::GetBasicSuite();
  // ASSERT rather than EXPECT, because the calls below go through these pointers and would crash
  // on null.
  ASSERT_EQ(basic->AcquireSuite(kCvCPixCreator2Suite, 3, reinterpret_cast<const void**>(&creator)), 0);
  ASSERT_EQ(basic->AcquireSuite(kCvCPixSuite, 1, reinterpret_cast<const void**>(&pix)), 0);
  CvCPixHandle made = nullptr;
  // The three refused calls share `made`, so the null check after them also shows that a failed
  // create leaves the caller's handle untouched.
  EXPECT_NE(creator->CreatePicture(&made, 2, 0x12345678u, 16, 16, 0, 0, 1, 1), 0);  // no such format
  EXPECT_NE(
      creator->CreatePicture(&made, 2, yulmediatypes::MakeFourCC('B', 'G', 'R', 'A'), 0, 16, 0, 0, 1, 1), 0);
  EXPECT_NE(creator->CreateRaw(&made, 2, 0, 16), 0);
  EXPECT_EQ(made, nullptr);
  // A handle given back, or never handed out, names nothing.
  ASSERT_EQ(creator->CreateRaw(&made, 2, 64, 16), 0);
  // Dispose takes the handle by value, so `made` still holds the old one, and the next call tests
  // a stale handle.
  EXPECT_EQ(pix->Dispose(made), 0);
  char* pixels = nullptr;
  EXPECT_NE(pix->GetPixels(made, 0, &pixels), 0);
  // The address of a local null pointer has the handle's type but did not come from the suite.
  CvCPixOpaque* fake = nullptr;
  EXPECT_NE(pix->GetPixels(&fake, 0, &pixels), 0);
}

TEST(HostSuiteTime, TicksPerFrameAgainstPythonFractions) {
  if (!kelvra::testkit::HaveTool("python3")) GTEST_SKIP() << "python3";
  // Prints one line per rate code 1 to 8, in that order. For 24000/1001 frames a second:
  // 254016000000 / 24000 * 1001 = 10594584000 ticks.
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
  // Codes on either side of the valid range 1 to 8 give 0.
  EXPECT_EQ(hostsuites::TicksPerFrameOfRateCode(0), 0);
  EXPECT_EQ(hostsuites::TicksPerFrameOfRateCode(9), 0);
}

}  // namespace

// Accelerator files registered through the suite are found by identity, key
// and extension alone, and the store is one the sqlite3 shell reads.
TEST_F(HostSuites, AcceleratorFilesAreRegisteredAndFoundByIdentityKeyAndExtension) {
  const MediaAcceleratorSuite* suite = nullptr;
  ASSERT_EQ(QV::SprigwellSupport::GetBasicSuite()->AcquireSuite(kMediaAcceleratorSuiteName, 3,
                                                                reinterpret_cast<const void**>(&suite)),
            0);
  // The apostrophe and spaces in the name exercise quoting wherever the path ends up in SQL or a
  // shell command.
  const std::string media = kelvra::testkit::TempPath("it's a take.mov"), other = media + ".2";
  for (const std::string& path : {media, other}) {
    std::FILE* made = std::fopen(path.c_str(), "wb");
    ASSERT_NE(made, nullptr);
    // One file stays empty and the other gets 4 bytes, so the two differ in size as well as in
    // name.
    if (path == other) std::fputs("more", made);
    std::fclose(made);
  }
  const std::u16string media16(media.begin(), media.end()), other16(other.begin(), other.end());

  char16_t folder[1024] = {};
  ASSERT_EQ(suite->GetFolder(media16.c_str(), 1024, folder), 0);
  const std::string folderText(folder, folder + std::char_traits<char16_t>::length(folder));
  EXPECT_EQ(folderText, base::CacheDir() + "/Media Accelerators");
  EXPECT_TRUE(std::filesystem::is_directory(folderText));
  EXPECT_EQ(suite->GetFolder(media16.c_str(), 4, folder), -1);  // too small for the path

  // An identity is 36 characters, so 37 leaves room for the terminator.
  char identity[37] = {}, again[37] = {}, otherIdentity[37] = {}, second[40] = {}, otherSecond[40] = {};
  ASSERT_EQ(suite->GetMediaIdentity(media16.c_str(), 0, identity, second), 0);
  ASSERT_EQ(suite->GetMediaIdentity(media16.c_str(), 0, again, nullptr), 0);
  ASSERT_EQ(suite->GetMediaIdentity(other16.c_str(), 0, otherIdentity, otherSecond), 0);
  EXPECT_EQ(std::strlen(identity), 36u);
  EXPECT_STREQ(identity, again);
  EXPECT_STRNE(identity, otherIdentity);
  EXPECT_STRNE(second, otherSecond);  // sizes 0 and 4
  EXPECT_EQ(suite->GetMediaIdentity(u"/no/such/file.mov", 0, again, nullptr), -1);

  const char* key = "00000000-0000-0000-0000-000000000001";
  const std::u16string first = u"/x/first.qtindex", replaced = u"/x/it's replaced.qtindex";
  ASSERT_EQ(suite->RegisterFile(identity, key, first.c_str(), u"qtindex", media16.c_str()), 0);
  // Same identity, key and extension as the line above, so this path must take the place of the
  // first. The registration after it differs only in identity and must not disturb it.
  ASSERT_EQ(suite->RegisterFile(identity, key, replaced.c_str(), u"qtindex", media16.c_str()), 0);
  ASSERT_EQ(suite->RegisterFile(otherIdentity, key, first.c_str(), u"qtindex", other16.c_str()), 0);
  char16_t found[256] = {};
  ASSERT_EQ(suite->FindFile(256, found, identity, key, u"qtindex"), 0);
  EXPECT_EQ(std::u16string(found), replaced);
  EXPECT_EQ(suite->FindFile(256, found, identity, "00000000-0000-0000-0000-000000000002", u"qtindex"), -1);
  EXPECT_EQ(suite->FindFile(256, found, identity, key, u"pek"), -1);
  // The stored path has 24 characters and a terminator, which cannot fit in 8.
  EXPECT_EQ(suite->FindFile(8, found, identity, key, u"qtindex"), -1);

  if (!kelvra::testkit::HaveTool("sqlite3")) GTEST_SKIP() << "sqlite3 missing";
  const std::string rows = kelvra::testkit::RunTool(
      "sqlite3 " + kelvra::testkit::Quote(folderText + "/accelerators.db") +
      " \"SELECT identity, key, extension, path FROM accelerators WHERE identity = '" + identity + "'\"");
  // A single row shows that registering again replaced the path instead of adding a second row;
  // sqlite3 separates columns with a bar by default.
  EXPECT_EQ(rows, std::string(identity) + "|" + key + "|qtindex|/x/it's replaced.qtindex\n");
}
