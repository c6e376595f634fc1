/*
 * Builds AVI bytes from the inside out: the Put functions append little-endian fields, Chunk sets
 * an id and a size before finished data, and List is a Chunk whose data starts with a type. Sizes
 * come from data that is already complete, so children are built before their parent. A test gets
 * a malformed file by passing odd values or by putting bytes together itself.
 */
#pragma once

// Small AVI files built in memory for the parser's tests and fuzz seeds:
// chunks, lists and the headers a test changes.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace avitest {

using Bytes = std::vector<std::uint8_t>;

inline void Put32(Bytes& b, std::uint32_t v) {
  // Shifting puts the low byte first whatever the machine's byte order: 0x11223344 becomes 44 33
  // 22 11.
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void Put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Put64(Bytes& b, std::uint64_t v) {
  Put32(b, static_cast<std::uint32_t>(v));
  Put32(b, static_cast<std::uint32_t>(v >> 32));
}
inline void PutTag(Bytes& b, const char* tag) {
  // Copies four bytes without looking for a terminator, so zeros may be part of a tag.
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(tag[i]));
}
inline void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

inline Bytes Chunk(const char* id, const Bytes& data) {
  Bytes b;
  PutTag(b, id);
  // The size leaves out the 8-byte head and the pad byte: 3 bytes of data give a size of 3 and a
  // chunk of 12 bytes.
  Put32(b, static_cast<std::uint32_t>(data.size()));
  Append(b, data);
  if (data.size() % 2 != 0) b.push_back(0);
  return b;
}

inline Bytes List(const char* id, const char* type, const std::vector<Bytes>& children) {
  Bytes data;
  // The type counts towards the list's size, so a list without children has size 4.
  PutTag(data, type);
  for (const Bytes& c : children) Append(data, c);
  return Chunk(id, data);
}

inline Bytes MainHeader(std::uint32_t streams, std::uint32_t flags = 0x10, std::uint32_t width = 8,
                        std::uint32_t height = 4) {
  Bytes b;
  for (std::uint32_t v : {40000u, 0u, 0u, flags, 0u, 0u, streams, 0u, width, height, 0u, 0u, 0u, 0u})
    Put32(b, v);
  return Chunk("avih", b);
}

inline Bytes StreamHeader(const char* type, const char* handler, std::uint32_t scale, std::uint32_t rate,
                          std::uint32_t length, std::uint32_t start = 0) {
  Bytes b;
  PutTag(b, type);
  PutTag(b, handler);
  for (std::uint32_t v : {0u, 0u, 0u, scale, rate, start, length, 0u, 0u, 0u}) Put32(b, v);
  Put64(b, 0);
  return Chunk("strh", b);
}

inline Bytes BitmapFormat(std::int32_t width, std::int32_t height, const char* compression,
                          std::uint16_t bits = 16) {
  Bytes b;
  Put32(b, 40);
  Put32(b, static_cast<std::uint32_t>(width));
  Put32(b, static_cast<std::uint32_t>(height));
  Put16(b, 1);
  Put16(b, bits);
  PutTag(b, compression);
  for (int i = 0; i < 5; ++i) Put32(b, 0);
  return Chunk("strf", b);
}

inline Bytes WaveFormat(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  Bytes b;
  // Bytes in one sample of all channels: 2 channels of 16 bits give 4, and at 48000 Hz a byte rate
  // of 192000.
  const auto align = static_cast<std::uint16_t>(channels * bits / 8);
  Put16(b, tag);
  Put16(b, channels);
  Put32(b, rate);
  Put32(b, rate * align);
  Put16(b, align);
  Put16(b, bits);
  Put16(b, 0);
  return Chunk("strf", b);
}

// One legacy index entry.
struct Entry {
  const char* id;
  std::uint32_t flags, offset, size;
};
inline Bytes LegacyIndex(const std::vector<Entry>& entries) {
  Bytes b;
  // Offsets go in as given; whether they count from "movi" or from the file's start is up to the
  // caller.
  for (const Entry& e : entries) {
    PutTag(b, e.id);
    Put32(b, e.flags);
    Put32(b, e.offset);
    Put32(b, e.size);
  }
  return Chunk("idx1", b);
}

inline Bytes Riff(const std::vector<Bytes>& children) { return List("RIFF", "AVI ", children); }

}  // namespace avitest
