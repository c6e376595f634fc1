/*
 * Converts an alert record to and from its 296-byte stored form. Both directions move one cursor
 * through the same field order, so a change to Write needs the same change in Read. The sizes add
 * up as 4 + 4 + 8 + 8 + 8 + 260 + 4 = 296.
 */
#include "picture/AnalyzerDefect.h"

#include <cstring>

namespace qd::ctrl {

namespace {

// Shifting puts the low byte first on any machine: 0x01020304 is stored as 04 03 02 01. The
// pointer is passed by reference and advances past the value.
void Put32(unsigned char*& p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) *p++ = static_cast<unsigned char>(v >> (8 * i));
}
void Put64(unsigned char*& p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) *p++ = static_cast<unsigned char>(v >> (8 * i));
}
std::uint32_t Get32(const unsigned char*& p) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(*p++) << (8 * i);
  return v;
}
std::uint64_t Get64(const unsigned char*& p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(*p++) << (8 * i);
  return v;
}

}  // namespace

void AnalyzerDefect::Write(unsigned char* out) const {
  unsigned char* p = out;
  Put32(p, type);
  Put32(p, pad);
  Put64(p, static_cast<std::uint64_t>(start));
  Put64(p, static_cast<std::uint64_t>(end));
  std::uint64_t bits;
  // Copies the bits of the double unchanged; a cast would convert the number and lose its
  // fraction.
  std::memcpy(&bits, &intensity, sizeof bits);
  Put64(p, bits);
  // The text's units; its last two carry the tag in the same bytes.
  for (std::size_t i = 0; i < 130; ++i) {
    *p++ = static_cast<unsigned char>(text[i]);
    *p++ = static_cast<unsigned char>(text[i] >> 8);
  }
  Put32(p, sourceTag);
}

bool AnalyzerDefect::Read(const unsigned char* in, std::size_t size) {
  if (in == nullptr || size < kBytes) return false;
  const unsigned char* p = in;
  type = Get32(p);
  pad = Get32(p);
  start = static_cast<std::int64_t>(Get64(p));
  end = static_cast<std::int64_t>(Get64(p));
  const std::uint64_t bits = Get64(p);
  std::memcpy(&intensity, &bits, sizeof bits);
  for (std::size_t i = 0; i < 130; ++i) {
    text[i] = static_cast<char16_t>(p[0] | (p[1] << 8));
    p += 2;
  }
  sourceTag = Get32(p);
  return true;
}

}  // namespace qd::ctrl
