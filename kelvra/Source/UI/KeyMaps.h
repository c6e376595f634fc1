#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Source/UI/CommandIds.h"
#include "zul/uisupport/CommandAttachment.h"

namespace kelvra::ui {

// The command registry and the key mappings of the program: the command
// registry resource, the default key map of each UI locale (resources
// "kv_<locale>_DefaultKeyMap"), and the user's shortcut sets, key maps of
// the same form in the "Shortcuts" folder of the preferences folder, one
// file "<set name>.xml" a set. The default set has the empty name and no
// file.
class KeyMaps {
 public:
  // Reads the resource "CommandRegistry" into the framework's registry;
  // false when the resource is missing or not a registry.
  static bool LoadCommandRegistry();

  // The bytes of the default key map of `uiLocale` ("de_DE"; empty means
  // "en_US"). A locale without a key map of its own gets the EN_US map.
  static std::vector<std::uint8_t> DefaultKeyMap(const std::string& uiLocale);

  // The start-up load: the set's file when the name is a usable set name
  // and its file exists, otherwise the default key map of the locale; then
  // the program's own mappings (AddProgramMappings).
  static void LoadStartupMappings(const std::u16string& setName, const std::string& uiLocale);

  // Mappings the program adds after every load, found in no key map: Escape
  // for the transport's stop (39114) and the command key with X, C and V for
  // the Edit menu's Cut, Copy and Paste.
  static void AddProgramMappings();
  // Just the first of them, which the shortcut editor puts back after each
  // set it loads.
  static void AddStopMapping();

  // A set name that can be a file title in the Shortcuts folder: not empty,
  // not "." or "..", without "/", "\" or NUL, and short enough that its
  // file name ("<name>.xml" in UTF-8) fits the 255 bytes a file name has.
  static bool IsValidSetName(const std::u16string& name);
  static constexpr std::size_t kMaxSetNameBytes = 251;

  // The "Shortcuts" folder of the preferences folder (not created here).
  static std::u16string SetsFolder();
  // Creates the folder when missing; false when it cannot be made.
  static bool MakeSetsFolder();
  // The file of a set: "<folder>/<name>.xml".
  static std::u16string SetFile(const std::u16string& name);

  static constexpr zul::uisupport::CommandID kTransportStop = kelvra::command::kTransportStop;
  static constexpr zul::uisupport::CommandID kEditCut = kelvra::command::kEditCut;
  static constexpr zul::uisupport::CommandID kEditCopy = kelvra::command::kEditCopy;
  static constexpr zul::uisupport::CommandID kEditPaste = kelvra::command::kEditPaste;
};

}  // namespace kelvra::ui
