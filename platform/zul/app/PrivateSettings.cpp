/*
 * Reads and writes single values under key_ in the current user's registry hive, going to the
 * store on each call and keeping no copy. Writes and deletes reduce the store's result code to a
 * bool, so callers learn that a call failed but not why.
 */
#include "zul/app/PrivateSettings.h"

#include "registry/Store.h"

namespace zul::app {

using registry::Hive;
using registry::Store;

std::optional<std::u16string> PrivateSettings::GetString(const std::u16string& name) const {
  std::optional<registry::Value> value = Store::Query(Hive::kCurrentUser, key_, name);
  // AsString gives an optional too, so a value it cannot return as a string looks like a missing
  // one.
  return value ? value->AsString() : std::nullopt;
}

bool PrivateSettings::SetString(const std::u16string& name, const std::u16string& value) {
  return Store::Set(Hive::kCurrentUser, key_, name, registry::Value::String(value)) == registry::kSuccess;
}

std::optional<std::uint32_t> PrivateSettings::GetDword(const std::u16string& name) const {
  std::optional<registry::Value> value = Store::Query(Hive::kCurrentUser, key_, name);
  return value ? value->AsDword() : std::nullopt;
}

bool PrivateSettings::SetDword(const std::u16string& name, std::uint32_t value) {
  return Store::Set(Hive::kCurrentUser, key_, name, registry::Value::Dword(value)) == registry::kSuccess;
}

bool PrivateSettings::DeleteValue(const std::u16string& name) {
  return Store::DeleteValue(Hive::kCurrentUser, key_, name) == registry::kSuccess;
}

std::vector<std::u16string> PrivateSettings::GetValueNames() const {
  return Store::ValueNames(Hive::kCurrentUser, key_);
}

}  // namespace zul::app
