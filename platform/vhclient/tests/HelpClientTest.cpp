/*
 * Checks the help client against a temporary resource folder, with a spawn hook that records
 * command lines so that no real opener starts.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "shell/ShellOpener.h"
#include "testing/TempFiles.h"
#include "vhclient/HelpClient.h"

namespace {

TEST(HelpClient, OpensAnExistingPageOfTheHelpFolderAndNothingElse) {
  std::string resources = kelvra::testkit::TempPath("resources");
  std::filesystem::create_directories(resources + "/Help");
  kelvra::testkit::WriteFile(resources + "/Help/AH_HOME.html", "<html></html>");
  // Sits one level above Help, so "../secret" names a file that exists: the -2 shows the id itself
  // was refused, before any lookup.
  kelvra::testkit::WriteFile(resources + "/secret.html", "<html></html>");
  setenv("KELVRA_DATA_DIR", resources.c_str(), 1);
  std::vector<std::vector<std::string>> started;
  // Returning true stands for a successful launch, which the client reports as 0.
  shell::ShellOpener::SetSpawnHook([&](const std::vector<std::string>& argv) {
    started.push_back(argv);
    return true;
  });
  EXPECT_EQ(DisplayVostrelHelpClientPage("AH_HOME"), -1);  // not initialised
  ASSERT_EQ(InitializeVostrelHelpClient("Kelvra_5.0", "en_US", 0), 0);
  struct {
    const char* page;
    std::int32_t result;
  } cases[] = {
      {"AH_HOME", 0}, {"ID_HELP_WHATSNEW", -3}, {"../secret", -2}, {"AH.HOME", -2}, {"", -2}, {nullptr, -2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DisplayVostrelHelpClientPage(c.page), c.result) << (c.page ? c.page : "null");
  // Of the six ids and the call before initialising, just the valid, existing page may have
  // started anything.
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], (std::vector<std::string>{"xdg-open", resources + "/Help/AH_HOME.html"}));
  TerminateVostrelHelpClient();
  EXPECT_EQ(DisplayVostrelHelpClientPage("AH_HOME"), -1);
  shell::ShellOpener::SetSpawnHook(nullptr);
  unsetenv("KELVRA_DATA_DIR");
}

}  // namespace
