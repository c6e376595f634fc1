#pragma once

#include <cstdint>
#include <vector>

namespace QT {

// The block an importer keeps in its accelerator file: what the last
// reading of the movie found, so a reopen knows which reader serves which
// half. Layout (little-endian): "MSDB", the block version (4), then one word
// of flags (bit 0 the information was read, bit 1 video native, bit 2 audio
// native, bit 3 the caller's further flag) and two words the caller keeps.
constexpr std::uint32_t kDataBlockVersion = 4;

std::vector<std::uint8_t> WriteDataBlock(bool infoRead, bool videoNative, bool audioNative, bool extra,
                                         std::int32_t first, std::int32_t second);
// The block's version, or -1 when the bytes are no data block.
std::int32_t GetVersion(const std::vector<std::uint8_t>& block);

}  // namespace QT
