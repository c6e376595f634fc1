/*
 * Writes and recognises a fixed 20-byte data block: the writer appends the tag and four words, and
 * the reader checks length and tag before it takes the version.
 */
#include "Movscan/DataBlock.h"

#include <cstring>

namespace QT {

namespace {

constexpr char kMagic[4] = {'M', 'S', 'D', 'B'};
constexpr std::size_t kBytes = 20;

void Put(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

std::vector<std::uint8_t> WriteDataBlock(bool infoRead, bool videoNative, bool audioNative, bool extra,
                                         std::int32_t first, std::int32_t second) {
  std::vector<std::uint8_t> out(kMagic, kMagic + 4);
  Put(out, kDataBlockVersion);
  // Information read and audio native, for example, give 1 | 4 = 5.
  Put(out, (infoRead ? 1u : 0u) | (videoNative ? 2u : 0u) | (audioNative ? 4u : 0u) | (extra ? 8u : 0u));
  Put(out, static_cast<std::uint32_t>(first));
  Put(out, static_cast<std::uint32_t>(second));
  return out;
}

std::int32_t GetVersion(const std::vector<std::uint8_t>& block) {
  if (block.size() < kBytes || std::memcmp(block.data(), kMagic, 4) != 0) return -1;
  const std::uint32_t version =
      block[4] | block[5] << 8 | block[6] << 16 | static_cast<std::uint32_t>(block[7]) << 24;
  // Values above 0x7FFFFFFF do not fit the signed result, where a negative number means no block.
  return version > 0x7FFFFFFF ? -1 : static_cast<std::int32_t>(version);
}

}  // namespace QT
