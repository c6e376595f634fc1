#pragma once

#include <cstdint>

// Private chunks of an AVI file written back: the time data (timecode, reel
// and comment texts), metadata blocks, the pixel aspect record and the
// pull-up values. Each takes a descriptor open for reading and writing and
// answers 0 or a negative code.
//
// A chunk that the file already holds, in a list of the same form type, is
// rewritten in place when the new data fits it (a metadata block only when
// it is the same size); otherwise the whole list is appended to the file's
// last RIFF piece, written before the piece's size grows, so a failed write
// leaves the file as it was. A reader that takes the last chunk of an id in
// file order then sees the new values.
namespace Reelkit {

inline constexpr std::int32_t kChunkWriteBadParameter = -1;
inline constexpr std::int32_t kChunkWriteBadFile = -2;
inline constexpr std::int32_t kChunkWriteFailed = -3;

// Bytes of the time data record and its fields' offsets: texts are
// terminated within their fields, the scale and sample-size words are
// little-endian 32-bit values.
inline constexpr std::uint32_t kTimeDataBytes = 392;
inline constexpr std::uint32_t kTimeDataTimecode = 0;     // 18 bytes
inline constexpr std::uint32_t kTimeDataScale = 20;       // 32-bit
inline constexpr std::uint32_t kTimeDataSampleSize = 24;  // 32-bit
inline constexpr std::uint32_t kTimeDataAltTimecode = 28;
inline constexpr std::uint32_t kTimeDataAltScale = 48;
inline constexpr std::uint32_t kTimeDataAltSampleSize = 52;
inline constexpr std::uint32_t kTimeDataReel = 56;      // 40 bytes
inline constexpr std::uint32_t kTimeDataAltReel = 96;   // 40 bytes
inline constexpr std::uint32_t kTimeDataComment = 136;  // 256 bytes

// "Tdat" (tc_O, ts_O, tz_O, tc_A, ts_A, tz_A, rn_O, rn_A; a scale or
// sample-size word of 0 only where the file holds one already) and "Cdat"
// (cmnt).
std::int32_t vfwAddTimeData(int fd, const std::uint8_t* timeData);
// One chunk of id `id` (as it stands in the file, first byte lowest); the
// chunks that describe the streams and indexes are refused.
std::int32_t vfwSetMetaData(int fd, std::uint32_t id, const void* data, std::uint32_t size);
// "CvmA": "PARf", its size, version 1, then the ratio, all big-endian.
std::int32_t vfwSetAspectData(int fd, std::int32_t numerator, std::int32_t denominator);
// "Pdat": Tlup (the pull-up mode), Slup (the pull-down phase).
std::int32_t vfwSetPullUpData(int fd, std::int32_t mode, std::int32_t phase);

}  // namespace Reelkit
