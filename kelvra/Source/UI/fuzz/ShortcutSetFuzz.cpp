// Fuzz harness: a keyboard-shortcut set file (a key map) from the Shortcuts
// folder, as a user edits or copies it. A load that fails changes no live
// mapping; one that succeeds is saved, and the saved file loads to the same
// mappings and saves to the same bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "Source/UI/KeyMaps.h"
#include "testing/FuzzCheck.h"
#include "zul/uisupport/KeyCommandManager.h"

namespace {

using zul::uisupport::KeyCommand;
using zul::uisupport::KeyCommandManager;

struct Mapping {
  int command;
  int key;
  int modifiers;
  int action;
  bool hold;
  bool operator==(const Mapping&) const = default;
};

std::vector<Mapping> Live() {
  std::vector<Mapping> out;
  for (const KeyCommand& k : KeyCommandManager::Get().GetAllMappings())
    out.push_back({static_cast<int>(k.GetCommandID()), static_cast<int>(k.GetKeyboardCode()),
                   static_cast<int>(k.GetModifiers().Get()), k.GetKeyAction(), k.GetIsRepeat()});
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool registry = kelvra::ui::KeyMaps::LoadCommandRegistry();
  KELVRA_FUZZ_CHECK(registry);
  KeyCommandManager& manager = KeyCommandManager::Get();
  manager.RemoveAllKeyMappings();
  kelvra::ui::KeyMaps::AddProgramMappings();
  const std::vector<Mapping> before = Live();
  if (!manager.LoadKeyMappingsFromBuffer(std::span<const std::uint8_t>(data, size))) {
    KELVRA_FUZZ_CHECK(Live() == before);
    return 0;
  }
  const std::vector<Mapping> loaded = Live();
  for (const KeyCommand& k : manager.GetAllMappings())
    KeyCommandManager::GetShortcutString(k.GetKeyboardCode(), k.GetModifiers());
  std::vector<std::uint8_t> saved;
  KELVRA_FUZZ_CHECK(manager.SaveKeyMappingsToBuffer(saved));
  manager.RemoveAllKeyMappings();
  KELVRA_FUZZ_CHECK(manager.LoadKeyMappingsFromBuffer(saved));
  KELVRA_FUZZ_CHECK(Live() == loaded);
  std::vector<std::uint8_t> again;
  KELVRA_FUZZ_CHECK(manager.SaveKeyMappingsToBuffer(again));
  KELVRA_FUZZ_CHECK(again == saved);
  return 0;
}
