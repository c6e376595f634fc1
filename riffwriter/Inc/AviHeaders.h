#pragma once

#include <cstdint>

// In-memory forms of the AVI main and stream headers that callers fill in. They are never
// written wholesale: the writer stores them field by field, little-endian.

struct MainAVIHeader {
  uint32_t dwMicroSecPerFrame;
  uint32_t dwMaxBytesPerSec;
  uint32_t dwPaddingGranularity;
  uint32_t dwFlags;
  uint32_t dwTotalFrames;
  uint32_t dwInitialFrames;
  uint32_t dwStreams;
  uint32_t dwSuggestedBufferSize;
  uint32_t dwWidth;
  uint32_t dwHeight;
  uint32_t dwReserved[4];
};
static_assert(sizeof(MainAVIHeader) == 56);

struct AVIStreamHeader {
  uint32_t fccType;
  uint32_t fccHandler;
  uint32_t dwFlags;
  uint16_t wPriority;
  uint16_t wLanguage;
  uint32_t dwInitialFrames;
  uint32_t dwScale;
  uint32_t dwRate;
  uint32_t dwStart;
  uint32_t dwLength;
  uint32_t dwSuggestedBufferSize;
  uint32_t dwQuality;
  uint32_t dwSampleSize;
  struct {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
  } rcFrame;
};
static_assert(sizeof(AVIStreamHeader) == 64);

// Main header flags the writer looks at.
inline constexpr uint32_t AVIF_HASINDEX = 0x10;
inline constexpr uint32_t AVIF_ISINTERLEAVED = 0x100;

// Flags of an index entry as passed to riffwriter::Write.
inline constexpr uint32_t AVIIF_LIST = 0x1;
inline constexpr uint32_t AVIIF_KEYFRAME = 0x10;
inline constexpr uint32_t AVIIF_NOTIME = 0x100;

// Result codes of the writer class.
inline constexpr int32_t AVIERR_OK = 0;
inline constexpr int32_t AVIERR_MEMORY = static_cast<int32_t>(0x80044067);
inline constexpr int32_t AVIERR_BADPARAM = static_cast<int32_t>(0x8004406A);
inline constexpr int32_t AVIERR_FILEREAD = static_cast<int32_t>(0x8004406D);
inline constexpr int32_t AVIERR_FILEWRITE = static_cast<int32_t>(0x8004406E);
inline constexpr int32_t AVIERR_FILEOPEN = static_cast<int32_t>(0x8004406F);

// A four-character code as stored in the file: first character in the lowest byte.
constexpr uint32_t AviFourCC(const char (&code)[5]) {
  return static_cast<uint32_t>(static_cast<unsigned char>(code[0])) |
         static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(code[3])) << 24;
}
