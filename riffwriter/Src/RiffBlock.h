#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace riffle {

// Builds RIFF records in memory, so that their whole size is known before any is written.
class RiffBlock {
 public:
  size_t Size() const { return bytes_.size(); }
  const uint8_t* Data() const { return bytes_.data(); }

  void U16(uint16_t v);
  void U32(uint32_t v);
  void U64(uint64_t v);
  void Bytes(const void* data, size_t n);
  // Opens a "RIFF" or "LIST" (id) of form `form`; returns the handle for EndList.
  size_t BeginList(uint32_t id, uint32_t form);
  void EndList(size_t list);
  // A whole chunk with its pad byte.
  void Chunk(uint32_t id, const void* data, size_t n);
  // A chunk header whose size is patched by EndChunk, which also adds the pad byte.
  size_t BeginChunk(uint32_t id);
  void EndChunk(size_t chunk);
  void Put32At(size_t offset, uint32_t v);

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace riffle
