/*
 * Checks how Localize turns a "$$$/key=default" text into what the user sees, with and without a
 * dictionary for the locale. Each test gets an empty resources folder, named through
 * KELVRA_DATA_DIR, writes the dictionary it needs and only then makes a Localizer and sets it as
 * the process's own, which Localize goes through.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "Source/UI/Localizer.h"
#include "testing/TempFiles.h"

namespace kelvra::ui {
namespace {

namespace fs = std::filesystem;

// A resources folder of the test's own, with the dictionaries given.
class LocalizerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resources_ = kelvra::testkit::TempPath(
        "localizer-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(resources_);
    fs::create_directories(resources_ / "Dictionaries");
    ::setenv("KELVRA_DATA_DIR", resources_.c_str(), 1);
  }
  // The localizer is shared by the whole process, so it is taken out again before the next test.
  void TearDown() override { yulcore::config::Localizer::Set(nullptr); }
  void Dictionary(const std::string& locale, const std::string& text) {
    std::ofstream(resources_ / "Dictionaries" / ("kv_" + locale + "_gdictionary.dat"), std::ios::binary)
        << text;
  }
  fs::path resources_;
};

TEST_F(LocalizerTest, TheFiveCasesWithoutADictionary) {
  yulcore::config::Localizer::Set(std::make_shared<Localizer>("en_US"));
  EXPECT_EQ(Localize("$$$/MainMenu/File=&File"), u"&File");
  EXPECT_EQ(Localize("($$$/MainMenu/File=&File)"), u"&File") << "the same key in parentheses";
  EXPECT_EQ(Localize("(Clip 12.avi)"), u"(Clip 12.avi)") << "no '=': unchanged, parentheses included";
  EXPECT_EQ(Localize("Grüße"), u"Grüße");
  // "^n" becomes a line break, while "^1" stays in the text as a placeholder to be filled in
  // later.
  EXPECT_EQ(Localize("$$$/Status/Saved=Saved ^1 clips^nDone"), u"Saved ^1 clips\nDone");
}

TEST_F(LocalizerTest, TheDictionaryOfTheUILocaleReplacesDefaults) {
  Dictionary("de_DE", "\"$$$/MainMenu/File=&Datei\"\n");
  EXPECT_EQ(Localizer::DictionaryPath("de_DE"),
            (resources_ / "Dictionaries" / "kv_de_DE_gdictionary.dat").u16string());
  yulcore::config::Localizer::Set(std::make_shared<Localizer>("de_DE"));
  EXPECT_EQ(Localize("$$$/MainMenu/File=&File"), u"&Datei");
  EXPECT_EQ(Localize("($$$/MainMenu/File=&File)"), u"&Datei");
  // A key the dictionary lacks falls back to the default in the text, so a partial translation
  // still gives readable menus.
  EXPECT_EQ(Localize("$$$/MainMenu/Edit=&Edit"), u"&Edit");
  yulcore::config::Localizer::Set(std::make_shared<Localizer>("fr_FR"));
  EXPECT_EQ(Localize("$$$/MainMenu/File=&File"), u"&File") << "no French dictionary";
}

TEST_F(LocalizerTest, AnUnreadableDictionaryShowsKeysAsWritten) {
  // The key has two dollar signs where the others have three. Unlike a missing dictionary, which
  // gives the defaults, this one makes the text come back whole, key included.
  Dictionary("it_IT", "\"$$/broken=x\"\n");
  auto localizer = std::make_shared<Localizer>("it_IT");
  yulcore::config::Localizer::Set(localizer);
  EXPECT_EQ(Localize("$$$/MainMenu/File=&File"), u"$$$/MainMenu/File=&File");
  EXPECT_FALSE(localizer->Load(u"/no/such/file.dat"));
}

}  // namespace
}  // namespace kelvra::ui
