#pragma once

#include <string>
#include <string_view>

#include "KWBFoundation/KWBExport.h"

namespace KWB {

// The well-known folders of the application under string keys, in memory
// for the run of the process.
class KWB_API DirectoryRegistry {
 public:
  // Registers (or replaces) the folder of `key`.
  static void RegisterDirectory(const std::u16string& path, std::string_view key);
  // The folder of `key`; empty when none is registered.
  static std::u16string FindDirectory(std::string_view key);
  static bool IsRegistered(std::string_view key);
  // Forgets every key (tests).
  static void Clear();
};

}  // namespace KWB
