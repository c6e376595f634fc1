#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <utility>

namespace base {

// Data built into the program (layouts, dictionaries, images), found by type
// and name as the design found its module resources. Integer ids are named
// "#<number>". Registered once, typically by static initialisers; the bytes
// must live for the whole process.
class ResourceTable {
 public:
  static ResourceTable& Get();

  // Registers or replaces a resource.
  void Add(const std::string& type, const std::string& name, std::span<const std::uint8_t> bytes);

  // The bytes, or an empty span when there is no such resource. Names are
  // compared without regard to ASCII case, as resource names were.
  std::span<const std::uint8_t> Find(const std::string& type, const std::string& name) const;

  static std::string IdName(std::uint32_t id) { return "#" + std::to_string(id); }

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::span<const std::uint8_t>> resources_;
};

}  // namespace base
