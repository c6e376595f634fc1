#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zul/uisupport/CommandAttachment.h"

namespace zul::uisupport {

// The named commands of the program, read from the command registry
// resource: root "cmdreg", one "cmd" per command with "name", "displayname"
// and "description" (localisation texts in parentheses), "id" in decimal
// and an optional "repeatable" of "true". An entry that cannot be used (no
// name, an id that is not a number, a name or id already taken) is skipped
// and reported; the rest loads. One registry per process.
class CommandRegistry {
 public:
  static CommandRegistry& Get();

  // Reads a registry; `merge` keeps what was loaded before. False when the
  // bytes are not a registry at all (nothing is changed then).
  bool LoadFromBuffer(std::span<const std::uint8_t> bytes, bool merge);
  void Clear();

  // The command's name, its localised description and whether its key
  // repeats while held; false when the id is not registered.
  bool CommandLookup(CommandID id, std::string& name, std::u16string& description, bool& repeatable) const;
  std::optional<CommandID> LookupCommandID(const std::string& name) const;
  std::optional<std::string> LookupCommandName(CommandID id) const;
  // The localised display name ("Edit.Undo"); empty for an unknown id.
  std::u16string GetDisplayName(CommandID id) const;
  // Every registered id, ascending.
  std::vector<CommandID> GetCommandIDs() const;

  // Where problems go (default: one line on standard error each).
  using Reporter = std::function<void(const std::string& problem)>;
  static void SetReporter(Reporter reporter);
  static void Report(const std::string& problem);

 private:
  struct Entry {
    std::string name;
    std::string displayName;
    std::string description;
    bool repeatable = false;
  };
  CommandRegistry() = default;
  std::map<CommandID, Entry> entries_;
  std::map<std::string, CommandID> byName_;
};

}  // namespace zul::uisupport
