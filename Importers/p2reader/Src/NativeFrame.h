#pragma once

#include <cstdint>
#include <vector>

#include "p2reader.h"

namespace p2reader {

// The bytes of edit unit `frame` of a segment's picture essence (its last
// one past the end): 0, 2 for an error of the MXF library, 29 when the
// essence has no such frame or it is shorter than `frameBytes`. An edit
// unit longer than `frameBytes` is read whole.
std::int32_t ReadNativeFrame(Segment& segment, std::uint32_t frame, std::uint32_t frameBytes,
                             std::vector<std::uint8_t>* bytes);

// `count` bytes of a segment's sound essence from byte `offset` of its
// essence element; the bytes read, -1 on an error of the MXF library.
std::int64_t ReadSoundBytes(Segment& segment, std::uint64_t offset, std::size_t count, std::uint8_t* into);

// The frame rate a DV frame's VAUX 0x64 pack names (23.976, 25 or 29.97),
// 0 when it names none.
double DVFrameRateOfPack(const std::vector<std::uint8_t>& frame);

}  // namespace p2reader
