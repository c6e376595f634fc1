/*
 * Loads the command registry and fills the framework's key command manager at start-up.
 * LoadStartupMappings tries the user's set file first, falls back to a key map held in the
 * program's resources, then adds a few fixed mappings on top. The methods are static and keep no
 * state of their own: mappings live in the KeyCommandManager singleton, and sets are files found
 * by name. SetFile joins a name into a path as it stands, so IsValidSetName has to come first.
 */
#include "Source/UI/KeyMaps.h"

#include <filesystem>
#include <system_error>

#include "base/Paths.h"
#include "base/ResourceTable.h"
#include "yulcore/Utf16.h"
#include "zul/uisupport/CommandRegistry.h"
#include "zul/uisupport/KeyCommandManager.h"

namespace kelvra::ui {

namespace {

namespace kc = yului::ui::keycode;
namespace mod = yului::ui::modifier;
using zul::uisupport::KeyCommandManager;

std::vector<std::uint8_t> Resource(const std::string& name) {
  std::span<const std::uint8_t> bytes = base::ResourceTable::Get().Find("xml", name);
  return {bytes.begin(), bytes.end()};
}

bool FileExists(const std::u16string& path) {
  // With an error code the check does not throw: a path that cannot be examined counts as no file.
  std::error_code ec;
  return std::filesystem::is_regular_file(yulcore::ToUTF8(path), ec);
}

}  // namespace

bool KeyMaps::LoadCommandRegistry() {
  std::vector<std::uint8_t> bytes = Resource("CommandRegistry");
  if (bytes.empty()) {
    zul::uisupport::CommandRegistry::Report("the program has no command registry resource");
    return false;
  }
  return zul::uisupport::CommandRegistry::Get().LoadFromBuffer(bytes, false);
}

std::vector<std::uint8_t> KeyMaps::DefaultKeyMap(const std::string& uiLocale) {
  std::string locale = uiLocale.empty() ? "en_US" : uiLocale;
  std::vector<std::uint8_t> bytes = Resource("kv_" + locale + "_DefaultKeyMap");
  if (bytes.empty() && locale != "en_US") bytes = Resource("kv_en_US_DefaultKeyMap");
  return bytes;
}

void KeyMaps::LoadStartupMappings(const std::u16string& setName, const std::string& uiLocale) {
  KeyCommandManager& keys = KeyCommandManager::Get();
  bool loaded = false;
  if (IsValidSetName(setName) && FileExists(SetFile(setName)))
    loaded = keys.LoadKeyMappings(SetFile(setName));
  // Reached for an unusable name and a missing file, but also for a file that exists and fails to
  // load.
  if (!loaded) keys.LoadKeyMappingsFromBuffer(DefaultKeyMap(uiLocale));
  AddProgramMappings();
}

void KeyMaps::AddStopMapping() {
  KeyCommandManager::Get().AddKeyMapping(kTransportStop, kc::kEscape, {}, KeyCommandManager::kKeyDown,
                                         nullptr, false, false);
}

void KeyMaps::AddProgramMappings() {
  KeyCommandManager& keys = KeyCommandManager::Get();
  AddStopMapping();
  yului::ui::Modifiers command;
  command.Set(mod::kCommand);
  keys.AddKeyMapping(kEditCut, kc::Character(u'X'), command, KeyCommandManager::kKeyDown, nullptr, false,
                     false);
  keys.AddKeyMapping(kEditCopy, kc::Character(u'C'), command, KeyCommandManager::kKeyDown, nullptr, false,
                     false);
  keys.AddKeyMapping(kEditPaste, kc::Character(u'V'), command, KeyCommandManager::kKeyDown, nullptr, false,
                     false);
}

bool KeyMaps::IsValidSetName(const std::u16string& name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  // The explicit length 3 keeps the NUL in the search set; without it the literal would end at the
  // backslash.
  if (name.find_first_of(std::u16string(u"/\\\0", 3)) != std::u16string::npos) return false;
  // The limit counts UTF-8 bytes, not characters: 251 plus the 4 of ".xml" makes 255, so 100
  // characters of three bytes each are too long.
  return yulcore::ToUTF8(name).size() <= kMaxSetNameBytes;
}

std::u16string KeyMaps::SetsFolder() {
  return yulcore::ToUTF16(base::JoinPath(base::PrefsDir(), "Shortcuts"));
}

bool KeyMaps::MakeSetsFolder() {
  std::error_code ec;
  std::string folder = yulcore::ToUTF8(SetsFolder());
  std::filesystem::create_directories(folder, ec);
  // The folder itself is tested because create_directories also returns false when the folder was
  // already there.
  return std::filesystem::is_directory(folder, ec);
}

std::u16string KeyMaps::SetFile(const std::u16string& name) { return SetsFolder() + u"/" + name + u".xml"; }

}  // namespace kelvra::ui
