/*
 * Maps a type and name to a span of bytes under one mutex, upper-casing both keys when storing and
 * when looking up.
 */
#include "base/ResourceTable.h"

namespace base {

namespace {

std::string Upper(std::string s) {
  // Converts ASCII letters by hand, so the keys do not depend on the locale.
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

}  // namespace

ResourceTable& ResourceTable::Get() {
  // Never destroyed, so destructors of static objects can still look up resources at exit.
  static ResourceTable* table = new ResourceTable;
  return *table;
}

void ResourceTable::Add(const std::string& type, const std::string& name,
                        std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  resources_[{Upper(type), Upper(name)}] = bytes;
}

std::span<const std::uint8_t> ResourceTable::Find(const std::string& type, const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto it = resources_.find({Upper(type), Upper(name)});
  return it == resources_.end() ? std::span<const std::uint8_t>() : it->second;
}

}  // namespace base
