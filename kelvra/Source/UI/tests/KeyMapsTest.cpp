// The start-up load of the key mappings, the program's own mappings, and
// shortcut texts.
#include <gtest/gtest.h>

#include <filesystem>

#include "AppTestSupport.h"
#include "Source/UI/KeyMaps.h"
#include "Source/UI/ShortcutText.h"
#include "testing/TempFiles.h"
#include "yulcore/Utf16.h"
#include "zul/uisupport/CommandRegistry.h"
#include "zul/uisupport/KeyCommandManager.h"

namespace kelvra::ui {
namespace {

using zul::uisupport::KeyCommand;
using zul::uisupport::KeyCommandManager;
namespace kc = yului::ui::keycode;
namespace mod = yului::ui::modifier;

// The command answering a key press without hold, or 0.
int CommandOf(yului::ui::KeyboardCode key, std::uint8_t modifiers = 0) {
  const KeyCommand* k = KeyCommandManager::Get().FindMapping(key, modifiers, false);
  return k != nullptr ? k->GetCommandID() : 0;
}

struct KeyMapsTest : ::testing::Test {
  testsupport::AppHome home;
  void SetUp() override {
    ASSERT_TRUE(KeyMaps::LoadCommandRegistry());
    std::filesystem::remove_all(yulcore::ToUTF8(KeyMaps::SetsFolder()));
  }
  void WriteSet(const std::u16string& name, const std::string& text) {
    ASSERT_TRUE(KeyMaps::MakeSetsFolder());
    ASSERT_TRUE(testkit::WriteFile(yulcore::ToUTF8(KeyMaps::SetFile(name)), text));
  }
};

TEST_F(KeyMapsTest, StartUpLoadsTheSetOrTheLocalesDefaultAndAddsTheProgramsFourMappings) {
  // A set that binds Undo to F2 only, so it is told from the default map.
  const std::string set = "<keymap><keycmd><cmd>Edit.Undo</cmd><key>9</key></keycmd></keymap>";
  WriteSet(u"Mine", set);
  WriteSet(u"..", set);  // "...xml": a name that is no set name is never read
  struct {
    std::u16string setName;
    std::string locale;
    int f2;         // command of F2
    int backquote;  // command of "`"
    int hash;       // command of "#"
  } cases[] = {
      {u"", "en_US", 0, 39113, 0},     {u"", "", 0, 39113, 0},  // no locale: EN_US
      {u"", "de_DE", 0, 0, 39113},                              // the German keyboard's key
      {u"", "xx_XX", 0, 39113, 0},                              // a locale without a map of its own: EN_US
      {u"Gone", "de_DE", 0, 0, 39113},  // a set without its file: the default, silently
      {u"Mine", "de_DE", 35208, 0, 0}, {u"..", "en_US", 0, 39113, 0},
      {u"a/b", "en_US", 0, 39113, 0},  {std::u16string(300, u'x'), "en_US", 0, 39113, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(yulcore::ToUTF8(c.setName) + " " + c.locale);
    KeyMaps::LoadStartupMappings(c.setName, c.locale);
    EXPECT_EQ(CommandOf(kc::kF2), c.f2);
    EXPECT_EQ(CommandOf(kc::Character(u'`')), c.backquote);
    EXPECT_EQ(CommandOf(kc::Character(u'#')), c.hash);
    // Found in no key map, there after every load.
    EXPECT_EQ(CommandOf(kc::kEscape), 39114);
    EXPECT_EQ(CommandOf(kc::Character(u'X'), mod::kCommand), 35201);
    EXPECT_EQ(CommandOf(kc::Character(u'C'), mod::kCommand), 35202);
    EXPECT_EQ(CommandOf(kc::Character(u'V'), mod::kCommand), 35203);
  }
}

TEST_F(KeyMapsTest, ShortcutTextsLeaveHoldMappingsOut) {
  KeyMaps::LoadStartupMappings(u"", "en_US");
  EXPECT_EQ(GetCommandShortcutList(35804), u"Del, Ctrl+Shift+Del");
  EXPECT_EQ(GetCommandShortcutText(35208), u" (Ctrl+Z)");
  EXPECT_EQ(GetCommandShortcutText(39005), u" (Right)");  // its hold mapping is not shown
  EXPECT_EQ(GetCommandsShortcutText({39003, 35001, 39023}), u" (Space, Ctrl+Space)");
  EXPECT_EQ(GetCommandsShortcutText({35001}), u"");
  // A command whose only mapping is a hold mapping has no shortcut text.
  KeyCommandManager::Get().RemoveKeyMapping(39005, kc::kRight, {}, 1, nullptr, false, false);
  EXPECT_EQ(GetCommandShortcutList(39005), u"");
  EXPECT_EQ(GetCommandShortcutText(39005), u"");
}

TEST(KeyMapSetNames, OnlyUsableFileTitlesAreSetNames) {
  struct {
    std::u16string name;
    bool valid;
  } cases[] = {
      {u"Custom 1", true},
      {u"Réglages", true},
      {u"", false},
      {u".", false},
      {u"..", false},
      {u"a/b", false},
      {u"a\\b", false},
      {std::u16string(u"a\0b", 3), false},
      {std::u16string(251, u'x'), true},
      {std::u16string(252, u'x'), false},
      {std::u16string(126, u'é'), false},  // 252 bytes in UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(KeyMaps::IsValidSetName(c.name), c.valid) << yulcore::ToUTF8(c.name);
}

}  // namespace
}  // namespace kelvra::ui
