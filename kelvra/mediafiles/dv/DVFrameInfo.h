#pragma once

#include <cstddef>
#include <cstdint>

namespace qd::dv {

inline constexpr std::size_t kDifBlockBytes = 80;
inline constexpr std::size_t kDifSequenceBytes = 12000;

// Video system types as the frame's VAUX source pack names them.
enum : std::int32_t {
  kFormatDvcpro25 = 0,
  kFormatDv25 = 1,
  kFormatDvcpro50 = 4,
  kFormatHd1080 = 20,
  kFormatHd1035 = 21,
  kFormatHd720 = 24,
};

// Everything the program needs to know about one DV frame. Refilled for every
// frame; some fields keep their previous value when the frame does not say.
struct DVFrameInfo {
  std::int32_t is525 = 0;
  std::int32_t wide = 0;
  std::int32_t format = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t frameBytes = 0;
  float rate = 0;
  std::int64_t contentTicksPerFrame = 0;
  std::int64_t frameTicksPerFrame = 0;
  std::int32_t rateNum = 0;
  std::int32_t rateDen = 0;
  std::int32_t picturesPerFrame = 0;
  std::int32_t chroma = 0;    // 0 = 4:2:0, 1 = 4:1:1, 2 = 4:2:2
  std::int32_t standard = 0;  // 2 = consumer DV, 0 = 25/50 Mbit/s professional, 1 = DVCPRO HD
  std::int32_t sequences = 0;
  std::int32_t channels = 0;
  std::int32_t audioChannels = 0;
  std::int32_t audioMaxSamples = 0;
  std::int32_t audioRate = 0;
  std::int32_t audioBits = 0;
  std::uint8_t audioFlag = 0;
  std::int32_t audioSamples = 0;
  // The four data bytes of a pack, first data byte in the lowest byte; all
  // ones when the frame carries no such pack.
  std::uint32_t aauxSourceControl = 0xFFFFFFFF;
  std::uint32_t aauxSource = 0xFFFFFFFF;
  std::uint32_t vauxSource = 0xFFFFFFFF;
  std::uint32_t vauxSourceControl = 0xFFFFFFFF;
  std::uint32_t vauxRate = 0xFFFFFFFF;
  std::uint32_t vauxRecDate = 0xFFFFFFFF;
  std::uint32_t vauxRecTime = 0xFFFFFFFF;
  std::uint32_t vauxTimecode = 0xFFFFFFFF;
  std::uint32_t vauxBinaryGroup = 0xFFFFFFFF;
};

// Time code and recording date as the camera wrote them; -1 where absent.
struct DVTimeInfo {
  std::int32_t timecode = -1;
  std::int32_t year = -1;
  std::int32_t month = -1;
  std::int32_t day = -1;
  std::int32_t hour = -1;
  std::int32_t minute = -1;
  std::int32_t second = -1;
};

// Data byte `index` (0..3) of a stored pack.
constexpr std::uint8_t PackByte(std::uint32_t pack, int index) {
  return static_cast<std::uint8_t>(pack >> (8 * index));
}

constexpr int FromBcd(std::uint8_t value) { return (value >> 4) * 10 + (value & 0x0F); }

}  // namespace qd::dv
