/*
 * Converts between the 18 bytes of a Targa header and its fields, and tests whether the fields
 * describe a picture that can be read. Numbers of two bytes are little-endian at fixed offsets.
 * Parse and Write both need all 18 bytes, and a depth of 15 that is parsed is written back as 16.
 */
#include "mediafiles/imageio/TgaHeader.h"

#include "base/ByteOrder.h"

namespace qd::imageio {

TgaHeader TgaHeader::Parse(const std::uint8_t* b) {
  using base::bytes::GetLE16;
  TgaHeader h;
  h.idLength = b[0];
  h.mapType = b[1];
  // Type 10 (0x0A) becomes kind 2 with runLength set.
  h.type = b[2] & ~0x08;
  h.runLength = (b[2] & 0x08) != 0;
  h.mapFirst = static_cast<std::uint16_t>(GetLE16(b + 3));
  h.mapLength = static_cast<std::uint16_t>(GetLE16(b + 5));
  h.mapBits = b[7] == 15 ? 16 : b[7];
  h.width = static_cast<std::uint16_t>(GetLE16(b + 12));
  h.height = static_cast<std::uint16_t>(GetLE16(b + 14));
  h.depth = b[16] == 15 ? 16 : b[16];
  h.descriptor = b[17];
  return h;
}

void TgaHeader::Write(std::uint8_t* b) const {
  using base::bytes::PutLE16;
  b[0] = idLength;
  b[1] = mapType;
  b[2] = static_cast<std::uint8_t>(type | (runLength ? 0x08 : 0));
  PutLE16(b + 3, mapFirst);
  PutLE16(b + 5, mapLength);
  b[7] = mapBits;
  // Parse skips bytes 8 to 11, the picture's origin; they are written as 0.
  PutLE16(b + 8, 0);
  PutLE16(b + 10, 0);
  PutLE16(b + 12, width);
  PutLE16(b + 14, height);
  b[16] = depth;
  b[17] = descriptor;
}

bool TgaHeader::Acceptable(bool checkDescriptor) const {
  if (width == 0 || height == 0) return false;
  if (depth != 8 && depth != 16 && depth != 24 && depth != 32) return false;
  if (checkDescriptor && (descriptor & 0xD0) != 0) return false;
  if (type < 1 || type > 3) return false;
  // A colour map is checked for types 2 and 3 too; type 1 cannot do without one.
  if (mapType != 0) return mapLength > 0 && (mapBits == 16 || mapBits == 24 || mapBits == 32);
  return type != 1;
}

}  // namespace qd::imageio
