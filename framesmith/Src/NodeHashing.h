#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "KWBFoundation/HashValue.h"
#include "Tapewell/TickTimeRange.h"
#include "com/Guid.h"
#include "framesmith/Inc/CutlistRenderer.h"
#include "yulmediatypes/OpenTime.h"

// What the node producers mix into their frame hashes, each value as its
// little-endian bytes, and the pair of instants an input at `offset` sees.
namespace QV::node_detail {

inline void MixHashWord(KWB::HashValue& hash, std::uint32_t value) {
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                 static_cast<std::uint8_t>(value >> 16),
                                 static_cast<std::uint8_t>(value >> 24)};
  MixHashBytes(hash, bytes, 4);
}
inline void MixHashWide(KWB::HashValue& hash, std::uint64_t value) {
  std::uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  MixHashBytes(hash, bytes, 8);
}
inline void MixHashDouble(KWB::HashValue& hash, double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, 8);
  MixHashWide(hash, bits);
}
inline void MixHashGuid(KWB::HashValue& hash, const com::GUID& id) {
  const std::array<std::uint8_t, 16> bytes = id.ToBytes();
  MixHashBytes(hash, bytes.data(), 16);
}
inline void MixHashFlag(KWB::HashValue& hash, bool flag) {
  const std::uint8_t byte = flag ? 1 : 0;
  MixHashBytes(hash, &byte, 1);
}

// The request fields that shape a rendered picture: size, pixel shape,
// scales, quality, deinterlacing and pixel format.
inline void MixHashRequestShape(KWB::HashValue& hash, const RenderParams& params) {
  MixHashWord(hash, params.width);
  MixHashWord(hash, params.height);
  MixHashWord(hash, static_cast<std::uint32_t>(params.pixelAspectRatio.numerator));
  MixHashWord(hash, static_cast<std::uint32_t>(params.pixelAspectRatio.denominator));
  MixHashDouble(hash, params.horizontalScale());
  MixHashDouble(hash, params.verticalScale());
  MixHashWord(hash, static_cast<std::uint32_t>(params.quality));
  MixHashWord(hash, params.deinterlaceOption());
  MixHashWord(hash, params.pixelFormat.fourCC);
  MixHashWord(hash, params.pixelFormat.properties);
}

inline YW::TickTimeRange ShiftTimes(const YW::TickTimeRange& times, yulmediatypes::TickTime offset) {
  return {yulmediatypes::SaturatingSubtract(times.first, offset),
          yulmediatypes::SaturatingSubtract(times.second, offset)};
}

}  // namespace QV::node_detail
