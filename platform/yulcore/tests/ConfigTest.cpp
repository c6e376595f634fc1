/*
 * Exercises message localisation, error reporting, the checked pointer cast and bit flags. The
 * localizer and the error manager each sit in one slot shared by the whole process, so a test that
 * installs its own must put the base one back with Set(nullptr), or later tests would meet it.
 * CheckedCast reports a wrong class through that same error manager, which is why its outcome
 * depends on the manager installed.
 */
#include <gtest/gtest.h>

#include <boost/intrusive_ptr.hpp>
#include <string>
#include <vector>

#include "yulcore/CheckedCast.h"
#include "yulcore/ErrorManager.h"
#include "yulcore/Flags.h"
#include "yulcore/Localizer.h"
#include "yulcore/RefCountedObject.h"

namespace {

using yulcore::config::ErrorManager;
using yulcore::config::Localizer;

TEST(LocalizerTest, BaseAnswersWithTheDefaultText) {
  struct Case {
    // The "\x9f" and "e" of one key are separate literals because "e" is a hex digit and would
    // otherwise join the escape.
    const char* key;
    std::u16string text;
  } cases[] = {
      {"$$$/Menu/File=File", u"File"},
      {"($$$/Menu/File=File)", u"File"},
      {"(no key here)", u"(no key here)"},
      {"$$$/A/B=Line one^nline two with ^1", u"Line one\nline two with ^1"},
      {"$$$/A/C=Gr\xc3\xbc\xc3\x9f"
       "e",
       u"Gr\u00fc\u00dfe"},
      {"$$$/A/Empty=", u""},
  };
  // "^n" becomes a line break, but "^1" stays for a later replacement, and parentheses around text
  // without a "$$$" key are kept.
  for (const Case& c : cases) EXPECT_EQ(yulcore::config::Localize(c.key), c.text) << c.key;
}

TEST(LocalizerTest, RegisteredLocalizerAnswersUntilRemoved) {
  struct Upper : Localizer {
    // DefaultText yields what follows "=", so "$$$/A=a" comes back as "Xa".
    yulcore::UTF16String Lookup(std::string_view key) override { return u"X" + DefaultText(key); }
  };
  Localizer::Set(std::make_shared<Upper>());
  EXPECT_EQ(yulcore::config::Localize("$$$/A=a"), u"Xa");
  Localizer::Set(nullptr);
  EXPECT_EQ(yulcore::config::Localize("$$$/A=a"), u"a");
}

// Unlike the base manager, this one returns after a level 1 report, so the reporting code runs on.
struct Recording : ErrorManager {
  struct Report {
    int level;
    std::string key;
    std::u16string first;
  };
  std::vector<Report> reports;
  void ReportError(int level, std::string_view key, std::int32_t, std::int32_t, bool,
                   const Replacements& replacements) override {
    reports.push_back({level, std::string(key), replacements[0]});
  }
};

TEST(ErrorManagerTest, BaseThrowsIntAtLevelOneAndTheTopLevelHandlerCatchesIt) {
  ErrorManager::Set(nullptr);
  EXPECT_THROW(yulcore::config::ThrowError(1, "$$$/E/X=Broken ^1", 1, 2, true, {u"thing"}), int);
  EXPECT_EQ(ErrorManager::LastMessageOnThread(), "Broken thing");
  EXPECT_NO_THROW(yulcore::config::ThrowError(0, "$$$/E/Y=Contract"));

  testing::internal::CaptureStderr();
  bool clean = ErrorManager::Get()->ExecuteFunctionWithTopLevelExceptionHandler(
      [] { yulcore::config::ThrowError(1, "$$$/E/Z=Deep failure"); });
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(clean);
  EXPECT_NE(err.find("Deep failure"), std::string::npos) << err;
  EXPECT_TRUE(ErrorManager::Get()->ExecuteFunctionWithTopLevelExceptionHandler([] {}));
}

struct Node : yulcore::utility::RefCountedObject {};
struct Button : Node {};
struct Text : Node {};

TEST(CheckedCastTest, WrongClassReportsInvalidTypeConversionAtLevelOne) {
  auto recording = std::make_shared<Recording>();
  ErrorManager::Set(recording);
  boost::intrusive_ptr<Node> button(new Button);
  boost::intrusive_ptr<Node> none;
  // A right class and a null pointer both pass without a report.
  EXPECT_EQ(yulcore::utility::CheckedCast<Button>(button).get(), button.get());
  EXPECT_FALSE(yulcore::utility::CheckedCast<Button>(none));
  EXPECT_TRUE(recording->reports.empty());
  EXPECT_FALSE(yulcore::utility::CheckedCast<Text>(button));
  ASSERT_EQ(recording->reports.size(), 1u);
  EXPECT_EQ(recording->reports[0].level, 1);
  EXPECT_EQ(ErrorManager::FormatMessage(recording->reports[0].key, {}), u"Invalid type conversion.");
  ErrorManager::Set(nullptr);
  // With the base manager back, the level 1 report throws an int instead of yielding null.
  EXPECT_THROW(yulcore::utility::CheckedCast<Text>(button), int);
}

TEST(FlagsTest, SetClearAndTest) {
  yulcore::utility::Flags<std::uint8_t> mods;
  mods.Set(1 | 4);
  EXPECT_TRUE(mods.IsSet(4));
  // IsSet needs all the bits asked for: 5 holds 1 but not 2. Any is content with one, here 4.
  EXPECT_FALSE(mods.IsSet(1 | 2));
  EXPECT_TRUE(mods.Any(2 | 4));
  mods.Clear(4);
  EXPECT_EQ(mods, yulcore::utility::Flags<std::uint8_t>(1));
}

}  // namespace
