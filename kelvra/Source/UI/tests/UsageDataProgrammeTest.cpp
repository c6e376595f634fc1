// The usage-data programme's consent rules, with the real library loaded
// from the program's folder and the registry's two hives in files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "AppTestSupport.h"
#include "Source/UI/UsageDataProgramme.h"
#include "Tracebook/Tracebook.h"
#include "registry/Store.h"
#include "testing/TempFiles.h"
#include "yului/dialogs/UI_MessageBox.h"
#include "yului/testing/DialogScript.h"
#include "yului/testing/UiPump.h"

namespace kelvra::ui {
namespace {

// Holds the user's answer: the tests write it here, and the dialog stores its Yes or No in the
// same place.
const char16_t kOptInKey[] = u"Software\\Vostrel\\CommonFiles\\Usage\\MK9";

// Gives each test a machine hive in a file of its own and no stored answer, so that neither a
// policy nor a consent carries over from the test before.
struct UsageDataProgrammeTest : ::testing::Test {
  testsupport::AppHome home;
  std::string machine = testkit::TempPath("HKEY_LOCAL_MACHINE.reg");
  void SetUp() override {
    setenv("KELVRA_MACHINE_REGISTRY", machine.c_str(), 1);
    std::filesystem::remove(machine);
    registry::Store::DeleteKey(registry::Hive::kCurrentUser, kOptInKey);
  }
  // Runs even when an ASSERT ends a test early, so a loaded library does not stay behind for the
  // next test.
  void TearDown() override {
    StopUsageDataProgramme();
    unsetenv("KELVRA_MACHINE_REGISTRY");
  }
  std::int32_t Start(std::int32_t consentMode, const char* folder = nullptr) {
    return StartUsageDataProgramme(u"MK9", u"Kelvra", u"5.0", nullptr, u"en_us", consentMode, nullptr, folder,
                                   nullptr);
  }
  // A negative value deletes the entry, because "not yet asked" differs from a stored 0: in mode 2
  // the first starts the programme and the second does not.
  static void SetOptIn(int value) {
    if (value < 0)
      registry::Store::DeleteValue(registry::Hive::kCurrentUser, kOptInKey, u"OptIn");
    else
      registry::Store::Set(registry::Hive::kCurrentUser, kOptInKey, u"OptIn", registry::Value::Dword(value));
  }
  // Without a policy the file is emptied rather than left alone, or the policy of an earlier row
  // would still apply.
  void SetPolicy(bool present) {
    testkit::WriteFile(machine, present ? "Windows Registry Editor Version 5.00\n\n"
                                          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Vostrel\\VPIP]\n"
                                          "\"enabled\"=dword:00000000\n"
                                        : "");
  }
};

TEST_F(UsageDataProgrammeTest, OnlyConsentStartsTheProgramme) {
  // Mode 1 needs a stored yes, while mode 2 needs only the absence of a no. A policy of 0
  // overrides both, even with OptIn 1.
  struct {
    int optIn;  // -1: not yet asked
    bool policyOff;
    int consentMode;
    bool starts;
  } cases[] = {
      {-1, false, 1, false}, {0, false, 1, false}, {1, false, 1, true},  //
      {-1, false, 2, true},  {0, false, 2, false}, {1, false, 2, true},  //
      {-1, true, 1, false},  {0, true, 1, false},  {1, true, 1, false},  //
      {-1, true, 2, false},  {0, true, 2, false},  {1, true, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("OptIn " + std::to_string(c.optIn) + (c.policyOff ? ", policy 0" : ", no policy") +
                 ", mode " + std::to_string(c.consentMode));
    SetOptIn(c.optIn);
    SetPolicy(c.policyOff);
    // The result is the same whether or not consent is there. With OptIn 0 in mode 1 it is still
    // kUsageStarted, so only the library and the log handle show whether anything runs.
    EXPECT_EQ(Start(c.consentMode), kUsageStarted);
    EXPECT_EQ(IsUsageLibraryLoaded(), c.starts);
    void* log = GetUsageLogHandle();
    EXPECT_EQ(log != nullptr, c.starts);
    if (log) {
      EXPECT_EQ(UTLogEvent(log, "Application", "", "Activated", 0, 0), 0);
    }
    StopUsageDataProgramme();
    StopUsageDataProgramme();  // twice is harmless
    EXPECT_FALSE(IsUsageLibraryLoaded());
    EXPECT_EQ(GetUsageLogHandle(), nullptr);
    // The local still holds the handle from before the stop, which shows that a late caller gets
    // -1 back.
    if (log) {
      EXPECT_EQ(UTLogEvent(log, "Application", "", "Late", 0, 0), -1);  // the log is closed
    }
  }
}

TEST_F(UsageDataProgrammeTest, BadArgumentsAndAFolderWithoutTheLibrary) {
  SetOptIn(1);
  EXPECT_EQ(
      StartUsageDataProgramme(nullptr, u"Kelvra", u"5.0", nullptr, u"en_us", 1, nullptr, nullptr, nullptr),
      kUsageNoProductCode);
  EXPECT_EQ(StartUsageDataProgramme(u"MK9", nullptr, u"5.0", nullptr, u"en_us", 1, nullptr, nullptr, nullptr),
            kUsageNoProductName);
  // The bytes 0xFF and 0xFE never occur in UTF-8. Such a folder name is an error, whereas a
  // well-formed one that merely lacks the library is not.
  EXPECT_EQ(Start(1, "\xff\xfe/bad"), kUsageBadFolder);
  // A folder without the library: the program's own folder has it.
  EXPECT_EQ(Start(1, testkit::TempDir().c_str()), kUsageStarted);
  EXPECT_TRUE(IsUsageLibraryLoaded());
  StopUsageDataProgramme();
  StopUsageDataProgramme();  // stopping what never started is harmless too
}

TEST_F(UsageDataProgrammeTest, TheHelpMenusDialogStartsAProgrammeWaitingForConsent) {
  yului::harness::UiPump pump;
  SetOptIn(0);
  // In mode 1 a stored 0 leaves the start pending. The Yes below then loads the library without a
  // second call to Start.
  ASSERT_EQ(Start(1), kUsageStarted);
  EXPECT_FALSE(IsUsageLibraryLoaded());
  EXPECT_EQ(GetUsageLogHandle(), nullptr);
  yului::harness::DialogScript script;
  // The answer is queued before the dialog is shown, because ShowUsageDataDialog returns only once
  // the box has been answered.
  script.Answer("messagebox", [](yului::ui::OS_Dialog& box) {
    EXPECT_EQ(box.GetTitle(), u"Vostrel Product Improvement Program");
    box.EndDialog(yului::dialogs::button::kYes);
  });
  EXPECT_EQ(ShowUsageDataDialog(nullptr), 0);
  EXPECT_TRUE(IsUsageLibraryLoaded());
  EXPECT_NE(GetUsageLogHandle(), nullptr);
  auto optIn = registry::Store::Query(registry::Hive::kCurrentUser, kOptInKey, u"OptIn");
  ASSERT_TRUE(optIn);
  EXPECT_EQ(optIn->AsDword(), 1u);
  // Opting out again stops the records at once.
  script.Answer("messagebox", [](yului::ui::OS_Dialog& box) { box.EndDialog(yului::dialogs::button::kNo); });
  // Fetched before opting out, to show that a handle a caller still holds stops taking events.
  void* log = GetUsageLogHandle();
  EXPECT_EQ(ShowUsageDataDialog(nullptr), 0);
  // A No is stored as 0 rather than deleted, since mode 2 would take a missing value as leave to
  // start.
  EXPECT_EQ(registry::Store::Query(registry::Hive::kCurrentUser, kOptInKey, u"OptIn")->AsDword(), 0u);
  EXPECT_EQ(UTLogEvent(log, "Application", "", "After opting out", 0, 0), -1);
  // Without a pending start and without the library there is nothing to show.
  StopUsageDataProgramme();
  EXPECT_EQ(ShowUsageDataDialog(nullptr), 0);
  EXPECT_FALSE(IsUsageLibraryLoaded());
}

TEST(ProgramFolder, IsTheFolderOfTheRunningProgram) {
  std::u16string folder;
  ASSERT_TRUE(GetProgramFolder(folder));
  // The slash is part of the result, so callers can append a file name directly, as the next check
  // does.
  EXPECT_EQ(folder.back(), u'/');
  EXPECT_TRUE(std::filesystem::exists(yulcore::ToUTF8(folder) + "libVostrelPIP.so"));
}

}  // namespace
}  // namespace kelvra::ui
