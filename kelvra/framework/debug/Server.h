#pragma once

#include <cstdint>

#include "framework/debug/Registry.h"

namespace qd::debug {

// Value types of registered debug values.
enum ValueType : std::int32_t {
  kNoValue = 0,
  kUInt32 = 1,
  kUInt64 = 2,
};

// The process-wide holder of the debug value registry. Nothing in the program
// opens a connection for it: values are registered and can be read in
// process, and no port is ever listened on.
class Server {
 public:
  // The process-wide server, created on first use and never destroyed (values
  // are registered from static initialisers and read until exit).
  static Server& Get();

  // Registers "group/item" with its type and the address of its variable.
  // Returns the item id, or 0 when the path has no '/'.
  static std::uint32_t Register(const char* path, std::int32_t type, void* value);

  Registry& registry() { return registry_; }

 private:
  Server() = default;
  Registry registry_;
};

}  // namespace qd::debug
