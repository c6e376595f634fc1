/*
 * Collects RIFF records in one growing byte vector and patches their sizes once their contents are
 * known. The handles from BeginList and BeginChunk are offsets, which stay valid when the vector
 * reallocates. Inner records must be ended before outer ones, since a size runs to the current end
 * of the bytes.
 */
#include "RiffBlock.h"

#include "base/ByteOrder.h"

namespace riffle {

void RiffBlock::U16(uint16_t v) {
  uint8_t b[2];
  base::bytes::PutLE16(b, v);
  Bytes(b, 2);
}

void RiffBlock::U32(uint32_t v) {
  uint8_t b[4];
  base::bytes::PutLE32(b, v);
  Bytes(b, 4);
}

void RiffBlock::U64(uint64_t v) {
  uint8_t b[8];
  base::bytes::PutLE64(b, v);
  Bytes(b, 8);
}

void RiffBlock::Bytes(const void* data, size_t n) {
  if (n == 0) return;
  const auto* p = static_cast<const uint8_t*>(data);
  bytes_.insert(bytes_.end(), p, p + n);
}

size_t RiffBlock::BeginList(uint32_t id, uint32_t form) {
  const size_t at = bytes_.size();
  U32(id);
  U32(4);
  U32(form);
  return at;
}

void RiffBlock::EndList(size_t list) { Put32At(list + 4, static_cast<uint32_t>(bytes_.size() - list - 8)); }

void RiffBlock::Chunk(uint32_t id, const void* data, size_t n) {
  const size_t at = BeginChunk(id);
  Bytes(data, n);
  EndChunk(at);
}

size_t RiffBlock::BeginChunk(uint32_t id) {
  const size_t at = bytes_.size();
  U32(id);
  U32(0);
  return at;
}

// The pad byte is added after n is taken: 5 payload bytes store size 5 but occupy 14 bytes.
void RiffBlock::EndChunk(size_t chunk) {
  const size_t n = bytes_.size() - chunk - 8;
  Put32At(chunk + 4, static_cast<uint32_t>(n));
  if (n & 1) bytes_.push_back(0);
}

void RiffBlock::Put32At(size_t offset, uint32_t v) { base::bytes::PutLE32(bytes_.data() + offset, v); }

}  // namespace riffle
