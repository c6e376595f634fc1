/*
 * Checks the path from a user's language preferences to the locale the interface uses. Preference
 * text is split into tags, and the offered locales are reordered so that those matching a tag come
 * first. The text comes from the registry, or from the environment when the registry holds none.
 * The registry test builds on its own earlier steps, so their order matters. The last test needs
 * /usr/bin/python3 with babel.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Source/UI/InstalledLocaleTable.h"
#include "Source/UI/LocaleTag.h"
#include "Source/UI/UILanguage.h"
#include "registry/Store.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace kelvra::ui {
namespace {

using Locales = std::vector<std::string>;

TEST(LocaleTag, ParsesTheGrammarAndWritesBothForms) {
  struct Row {
    const char* text;
    bool parses;
    const char* full;
    const char* shortForm;
  };
  // The short form drops the region but keeps a written script, so sr-latn-cs gives sr-Latn. For
  // Chinese the region supplies the script: zh-TW gives zh-Hant. mn-CN gets none from its region
  // and stays mn.
  const Row rows[] = {
      {"en_US", true, "en-US", "en"},
      {"EN-us", true, "en-US", "en"},
      {"de", true, "de", "de"},
      {"sr-latn-cs", true, "sr-Latn-CS", "sr-Latn"},
      {"zh-TW", true, "zh-TW", "zh-Hant"},
      {"zh_CN", true, "zh-CN", "zh-Hans"},
      {"zh-Hans", true, "zh-Hans", "zh-Hans"},
      {"mn-CN", true, "mn-CN", "mn"},
      {"es-419", true, "es-419", "es"},
      {"sr-Latn-CS-x", false, "", ""},
      {"english", false, "", ""},
      {"en--US", false, "", ""},
      {"-en", false, "", ""},
      {"", false, "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    LocaleTag tag;
    // Fills the tag first, so that a failed parse is seen to clear it: after "english" both forms
    // must be empty, with nothing left of de-AT.
    tag.Parse("de-AT");
    EXPECT_EQ(tag.Parse(row.text), row.parses);
    EXPECT_EQ(tag.FullForm(), row.full);
    EXPECT_EQ(tag.ShortForm(), row.shortForm);
  }
}

TEST(UILanguage, OrderingCases) {
  struct Row {
    const char* what;
    Locales offered;
    const char* preferences;
    Locales ordered;
    // Counts the offered locales that matched, not the preferences: "fr" alone gives 3, because
    // fr_FR, fr_CA and fr_BE all go ahead of en_US.
    int moved;
  };
  const Row rows[] = {
      {"primary locales of de and en", {"en_US", "de_DE"}, "de-AT;en", {"de_DE", "en_US"}, 2},
      {"zh-TW takes Hant: zh_TW but not zh_CN", {"zh_CN", "zh_TW"}, "zh-TW", {"zh_TW", "zh_CN"}, 1},
      {"sr-Latn-CS exactly, not sr_Cyrl_CS",
       {"sr_Cyrl_CS", "sr_Latn_CS"},
       "sr-Latn-CS",
       {"sr_Latn_CS", "sr_Cyrl_CS"},
       1},
      {"blanks separate like ';'", {"en_US", "fr_FR", "de_DE"}, "fr-CA de", {"fr_FR", "de_DE", "en_US"}, 2},
      {"four tokens match nothing", {"en_US", "de_DE"}, "de-Latn-DE-x", {"en_US", "de_DE"}, 0},
      {"nothing matches", {"en_US", "de_DE"}, "pt-BR;ru", {"en_US", "de_DE"}, 0},
      {"every locale of a language follows its primary",
       {"fr_CA", "en_US", "fr_FR", "fr_BE"},
       "fr",
       {"fr_FR", "fr_CA", "fr_BE", "en_US"},
       3},
      {"an exact match comes before the primary locale", {"de_DE", "de_AT"}, "de_AT", {"de_AT", "de_DE"}, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The list is reordered in place, so each row works on a copy.
    Locales offered = row.offered;
    EXPECT_EQ(OrderUILanguages(offered, row.preferences), row.moved);
    EXPECT_EQ(offered, row.ordered);
  }
  EXPECT_EQ(ChooseUILocale(OfferedUILocales(), "pt-BR"), "en_US");
  EXPECT_EQ(ChooseUILocale(OfferedUILocales(), "ja"), "ja_JP");
}

TEST(UILanguage, PreferencesFromTheRegistryElseTheEnvironment) {
  const std::filesystem::path prefs = kelvra::testkit::TempPath("uilanguage-prefs");
  // A value stored by an earlier run would take precedence over the environment set below.
  std::filesystem::remove_all(prefs);
  ::setenv("KELVRA_PREFS_DIR", prefs.c_str(), 1);
  ::setenv("LANGUAGE", "fr_CA:de", 1);
  ::setenv("LC_ALL", "", 1);
  ::setenv("LC_MESSAGES", "C", 1);
  ::setenv("LANG", "it_IT.UTF-8@euro", 1);
  // LANGUAGE's colons become semicolons, the empty LC_ALL and the "C" of LC_MESSAGES add nothing,
  // and LANG loses its encoding and modifier: it_IT.UTF-8@euro gives it_IT.
  EXPECT_EQ(GetUILanguagePreferences(), "fr_CA;de;it_IT");
  ::unsetenv("LANGUAGE");
  EXPECT_EQ(GetUILanguagePreferences(), "it_IT");
  ASSERT_EQ(registry::Store::Set(registry::Hive::kCurrentUser, u"Software\\Vostrel\\VLCID", u"MK8LangPref",
                                 registry::Value::String(u"ko ja")),
            registry::kSuccess);
  // The registry value replaces the environment's list instead of joining it, and keeps its blank
  // as the separator.
  EXPECT_EQ(GetUILanguagePreferences(), "ko ja");
  Locales offered = OfferedUILocales();
  EXPECT_EQ(OrderUILanguages(offered), 2);
  EXPECT_EQ(offered.front(), "ko_KR");
  registry::Store::Set(registry::Hive::kCurrentUser, u"Software\\Vostrel\\VLCID", u"MK8LangPref",
                       registry::Value::String(u""));
  EXPECT_EQ(GetUILanguagePreferences(), "it_IT") << "an empty value falls back";
}

TEST(InstalledLocaleTable, RecordsOfSpecialLocaleIds) {
  struct Row {
    std::uint32_t lcid;
    const char* full;
    bool primary;
  };
  // Primary is decided per language and script, so sr-Latn-CS and sr-Cyrl-CS both are. 66615 is
  // 65536 + 1079: an id cut to 16 bits would be looked up as 1079.
  const Row rows[] = {{1033, "en-US", true},      {2057, "en-GB", false}, {2074, "sr-Latn-CS", true},
                      {3098, "sr-Cyrl-CS", true}, {1125, "dv-MV", true},  {9225, "en-029", false},
                      {8218, "bs-Cyrl-BA", true}, {1131, "quz-BO", true}, {2052, "zh-CN", true},
                      {1028, "zh-TW", true},      {1067, "hy-AM", true},  {66615, "ka-GE", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.lcid);
    const auto record = InstalledLocaleTable::RecordOf(row.lcid);
    EXPECT_EQ(record.tag.FullForm(), row.full);
    EXPECT_EQ(record.primary, row.primary);
  }
  // The tag holds a script that its full form leaves out: 1067 is written hy-AM above.
  EXPECT_EQ(InstalledLocaleTable::RecordOf(1067).tag.script, "Armn");
  EXPECT_EQ(InstalledLocaleTable::RecordOf(1081).tag.script, "Deva");
  LocaleTag pseudo;
  pseudo.Parse("qps-ploc");
  EXPECT_FALSE(FindInstalledLocale(pseudo, false)) << "pseudo-locales are skipped";
  EXPECT_EQ(InstalledLocaleTable::Get().PrimaryLocale("sr-Latn"), "sr-Latn-CS");
  EXPECT_EQ(InstalledLocaleTable::Get().PrimaryLocale("xx"), "");
}

// python3-babel's likely subtags, an independent table, agree on the
// primary locale of each language of the default key maps.
TEST(InstalledLocaleTable, PrimaryLocalesAgreeWithBabelsLikelySubtags) {
  // Only the first and last parts are printed, so en_Latn_US becomes en-US, the form PrimaryLocale
  // returns.
  const std::string script =
      "from babel.core import get_global\n"
      "likely = get_global('likely_subtags')\n"
      "for l in ['en','de','es','fr','it','ja','ko']:\n"
      "    parts = likely[l].split('_')\n"
      "    print(l, parts[0] + '-' + parts[-1])\n";
  int status = -1;
  const std::string out =
      kelvra::testkit::RunTool("/usr/bin/python3 -c " + kelvra::testkit::Quote(script), &status);
  ASSERT_EQ(status, 0) << "python3-babel is needed";
  std::istringstream lines(out);
  int checked = 0;
  for (std::string language, locale; lines >> language >> locale; ++checked)
    EXPECT_EQ(InstalledLocaleTable::Get().PrimaryLocale(language), locale) << language;
  // Without this count, empty output would pass, as the loop would compare nothing.
  EXPECT_EQ(checked, 7);
}

}  // namespace
}  // namespace kelvra::ui
