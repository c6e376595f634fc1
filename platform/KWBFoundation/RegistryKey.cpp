/*
 * Gives typed access to the values under one registry key, held either in the store or in a batch
 * hive in memory. The public getters go through Find and the setters through Set; these two and
 * Exists pick the target by testing batch_ for null. A key is only a path plus its target, so
 * making one or stepping to a subkey touches no data.
 */
#include "KWBFoundation/RegistryKey.h"

#include <optional>
#include <utility>

namespace KWB {

RegistryKey::RegistryKey(registry::Hive hive, std::u16string path) : hive_(hive), path_(std::move(path)) {}

RegistryKey::RegistryKey(registry::HiveFile* batch, std::u16string path)
    : batch_(batch), path_(std::move(path)) {}

RegistryKey RegistryKey::SubKey(std::u16string_view name) const {
  RegistryKey key = *this;
  // The hive's root has an empty path and takes no separator: "" with "A" gives "A", and "A" with
  // "B" gives "A\B".
  if (!key.path_.empty()) key.path_ += u'\\';
  key.path_ += name;
  return key;
}

bool RegistryKey::Exists() const {
  if (batch_ != nullptr) return batch_->FindKey(path_) != nullptr || !batch_->SubKeys(path_).empty();
  return registry::Store::KeyExists(hive_, path_);
}

// Null when the value is missing. A batch answers with its own pointer and leaves storage
// untouched; a store query is moved into storage, so that result lasts only as long as the
// caller's storage.
const registry::Value* RegistryKey::Find(std::u16string_view name, registry::Value* storage) const {
  if (batch_ != nullptr) return batch_->Find(path_, name);
  std::optional<registry::Value> found = registry::Store::Query(hive_, path_, name);
  if (!found) return nullptr;
  *storage = std::move(*found);
  return storage;
}

std::int32_t RegistryKey::GetUInt32(std::u16string_view name, std::uint32_t* value) const {
  registry::Value storage;
  const registry::Value* found = Find(name, &storage);
  if (found == nullptr) return kNotFound;
  const std::optional<std::uint32_t> number = found->AsDword();
  if (!number) return kWrongType;
  *value = *number;
  return 0;
}

std::int32_t RegistryKey::GetBinary(std::u16string_view name, std::string* bytes) const {
  registry::Value storage;
  const registry::Value* found = Find(name, &storage);
  if (found == nullptr) return kNotFound;
  if (found->type != registry::kBinary) return kWrongType;
  *bytes = found->data;
  return 0;
}

std::int32_t RegistryKey::GetString(std::u16string_view name, std::u16string* text) const {
  registry::Value storage;
  const registry::Value* found = Find(name, &storage);
  if (found == nullptr) return kNotFound;
  std::optional<std::u16string> string = found->AsString();
  if (!string) return kWrongType;
  *text = std::move(*string);
  return 0;
}

std::int32_t RegistryKey::Set(std::u16string_view name, const registry::Value& value) {
  if (batch_ != nullptr) {
    // The change stays in the batch, and success is reported unconditionally; only the store path
    // below can return an error.
    batch_->Set(path_, name, value);
    return 0;
  }
  return registry::Store::Set(hive_, path_, name, value);
}

std::int32_t RegistryKey::SetUInt32(std::u16string_view name, std::uint32_t value) {
  return Set(name, registry::Value::Dword(value));
}

std::int32_t RegistryKey::SetBinary(std::u16string_view name, std::string_view bytes) {
  return Set(name, registry::Value::Binary(bytes));
}

std::int32_t RegistryKey::SetString(std::u16string_view name, std::u16string_view text) {
  return Set(name, registry::Value::String(text));
}

}  // namespace KWB
