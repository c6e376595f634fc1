#pragma once

#include <cstdint>
#include <string>

namespace orbek_private {

// One item of a chained hash table.
class HashItem {
 public:
  virtual ~HashItem() = default;
  // Appends the item in the dictionary's text form (UTF-16 little-endian
  // bytes) to `out`; raw writes the key's bytes as they are.
  virtual void WriteText(std::string& out, bool raw, bool swapValue) const = 0;
  virtual std::uint32_t Hash(std::uint32_t modulus) const = 0;
  virtual bool Equals(const HashItem& other) const = 0;

  HashItem* next = nullptr;
};

}  // namespace orbek_private
