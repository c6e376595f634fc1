#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "KWBFoundation/KWBExport.h"
#include "registry/HiveFile.h"
#include "registry/Store.h"

namespace KWB {

// One registry key and its 32-bit, binary and text values. A key works
// either on the store itself (every call reads or writes the hive file) or
// on a hive the caller read once and writes back in one go (a batch), which
// is how many keys are read at start and written at the end of a scan.
class KWB_API RegistryKey {
 public:
  static constexpr std::int32_t kNotFound = static_cast<std::int32_t>(0x80070002u);
  static constexpr std::int32_t kWrongType = static_cast<std::int32_t>(0x8007000Du);

  // The key `path` (components joined by "\") of a hive of the store.
  RegistryKey(registry::Hive hive, std::u16string path);
  // The key `path` inside a batch (not owned; it must outlive the key).
  RegistryKey(registry::HiveFile* batch, std::u16string path);

  const std::u16string& Path() const { return path_; }
  // The key below this one.
  RegistryKey SubKey(std::u16string_view name) const;
  // Whether the key holds a value or a key below it.
  bool Exists() const;

  // 0 and the value; kNotFound when it is missing, kWrongType when it has
  // another type (the out value is left alone then).
  std::int32_t GetUInt32(std::u16string_view name, std::uint32_t* value) const;
  std::int32_t GetBinary(std::u16string_view name, std::string* bytes) const;
  std::int32_t GetString(std::u16string_view name, std::u16string* text) const;

  // 0, or the store's error.
  std::int32_t SetUInt32(std::u16string_view name, std::uint32_t value);
  std::int32_t SetBinary(std::u16string_view name, std::string_view bytes);
  std::int32_t SetString(std::u16string_view name, std::u16string_view text);

 private:
  const registry::Value* Find(std::u16string_view name, registry::Value* storage) const;
  std::int32_t Set(std::u16string_view name, const registry::Value& value);

  registry::Hive hive_ = registry::Hive::kCurrentUser;
  registry::HiveFile* batch_ = nullptr;
  std::u16string path_;
};

}  // namespace KWB
