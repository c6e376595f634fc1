#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace YW {

// A block of bytes handed between the program and the media layer (metadata
// packets and the like). Copies what it is given.
class BinaryData {
 public:
  BinaryData() = default;
  // Null data gives an empty block. Data with a size of 0 or less violates
  // the input contract: the error is raised through the core library's error
  // manager (which throws).
  BinaryData(const void* data, std::int32_t size);

  const std::uint8_t* Data() const { return bytes_.data(); }
  std::size_t Size() const { return bytes_.size(); }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace YW
