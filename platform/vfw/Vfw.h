#pragma once

#include <cstdint>

// The installable-compressor calls of Video for Windows that a reader of
// AVI video makes: find a decompressor for a bitmap format, ask it about
// output formats, run a decompression sequence, close it. The decoders are
// libavcodec's, picked by the format's four-character code.
namespace vfw {

#pragma pack(push, 2)
struct BITMAPINFOHEADER {
  std::uint32_t biSize = 40;
  std::int32_t biWidth = 0;
  std::int32_t biHeight = 0;  // positive: bottom row first in memory
  std::uint16_t biPlanes = 1;
  std::uint16_t biBitCount = 0;
  std::uint32_t biCompression = 0;
  std::uint32_t biSizeImage = 0;
  std::int32_t biXPelsPerMeter = 0;
  std::int32_t biYPelsPerMeter = 0;
  std::uint32_t biClrUsed = 0;
  std::uint32_t biClrImportant = 0;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct Decompressor;
using HIC = Decompressor*;
using LRESULT = std::intptr_t;

inline constexpr std::uint32_t BI_RGB = 0;
inline constexpr std::uint32_t ICTYPE_VIDEO = 0x63646976;  // "vidc"
inline constexpr std::uint16_t ICMODE_DECOMPRESS = 2;

inline constexpr LRESULT ICERR_OK = 0;
inline constexpr LRESULT ICERR_UNSUPPORTED = -1;
inline constexpr LRESULT ICERR_BADFORMAT = -2;
inline constexpr LRESULT ICERR_MEMORY = -3;
inline constexpr LRESULT ICERR_ERROR = -100;
inline constexpr LRESULT ICERR_BADPARAM = -106;

inline constexpr std::uint32_t ICM_DECOMPRESS_GET_FORMAT = 0x400A;
inline constexpr std::uint32_t ICM_DECOMPRESS_QUERY = 0x400B;
inline constexpr std::uint32_t ICM_DECOMPRESS_BEGIN = 0x400C;
inline constexpr std::uint32_t ICM_DECOMPRESS_END = 0x400E;

// A frame that is not a key frame: the decoder keeps what earlier frames
// left it. Without the flag the decoder starts afresh.
inline constexpr std::uint32_t ICDECOMPRESS_NOTKEYFRAME = 0x08000000;

struct ICINFO {
  std::uint32_t dwSize = sizeof(ICINFO);
  std::uint32_t fccType = 0;
  std::uint32_t fccHandler = 0;
  std::uint32_t dwFlags = 0;
  std::uint32_t dwVersion = 0;
  std::uint32_t dwVersionICM = 0x104;
  char16_t szName[16] = {};
  char16_t szDescription[128] = {};
  char16_t szDriver[128] = {};
};

// A decompressor of `input` (its biSize bytes, codec extra data after the
// first 40 among them), or null when no decoder takes its compression.
// `output`, when given, must be an output the decompressor makes.
HIC ICLocate(std::uint32_t type, std::uint32_t handler, const BITMAPINFOHEADER* input,
             const BITMAPINFOHEADER* output, std::uint16_t mode);
LRESULT ICGetInfo(HIC hic, ICINFO* info, std::uint32_t bytes);
LRESULT ICClose(HIC hic);

// The messages of a decompression: GET_FORMAT (input, output or null: the
// size of the output header, else fills it), QUERY (input, output or null),
// BEGIN (input, output), END.
LRESULT ICSendMessage(HIC hic, std::uint32_t message, std::uintptr_t first, std::uintptr_t second);

// One frame: `data` of input->biSizeImage bytes into `bits`, a picture of
// `output` (32-bit BGRA, or 24-bit BGR, bottom-up for a positive height).
LRESULT ICDecompress(HIC hic, std::uint32_t flags, const BITMAPINFOHEADER* input, const void* data,
                     const BITMAPINFOHEADER* output, void* bits);

// Decompressors open in the process (a test's view of the callers' pool).
int OpenDecompressorCount();

}  // namespace vfw
