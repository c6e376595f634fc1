/*
 * Turns a record header into its wire form, field by field, so struct padding never reaches the
 * client.
 */
#include "framework/debug/ServerWorkItemHeader.h"

#include <cstring>

namespace qd::debug {

namespace {

void Put(std::uint8_t* p, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

std::array<std::uint8_t, ServerWorkItemHeader::kSize> ServerWorkItemHeader::Serialize() const {
  std::array<std::uint8_t, kSize> out{};
  Put(out.data(), kind, 4);
  Put(out.data() + 4, id, 4);
  Put(out.data() + 8, nameLength, 2);
  // The value bytes are already in wire order, so they are copied unchanged.
  std::memcpy(out.data() + 10, value.data(), 8);
  Put(out.data() + 18, static_cast<std::uint64_t>(timeOrType), 8);
  Put(out.data() + 26, threadId, 4);
  return out;
}

}  // namespace qd::debug
