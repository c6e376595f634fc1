#pragma once

// The MPEG import library: MPEG-1 and MPEG-2 program and transport streams,
// elementary streams, MPEG-4 and AVC in MP4 and QuickTime files, and XDCAM
// HD 422 MXF, decoded by libavformat and libavcodec. Files are reached only
// through the caller's file callbacks, memory for the library's records only
// through its allocator.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mc_mfimport {

// Handed to the library when a decoder is made: returns the caller's
// function for a name ("malloc", "free", "err_printf", "wrn_printf",
// "prg_printf", "inf_printf"), or null.
using GetFunction = void* (*)(const char* name);
using MallocFunction = void* (*)(std::size_t size);
using FreeFunction = void (*)(void* address);

// File callbacks: open answers the handle (the number given, or -1); seek
// 0 when the file pointer now stands at the offset, else 1; read the bytes
// read (0 on failure or at the end).
using OpenFileW = std::int32_t (*)(std::int32_t handle, const char16_t* path);
using OpenFileA = std::int32_t (*)(std::int32_t handle, const char* path);
using SeekFile = std::int32_t (*)(std::int32_t handle, std::int64_t offset);
using ReadFile = std::int32_t (*)(std::int32_t handle, void* buffer, std::int32_t count);
using CloseFile = void (*)(std::int32_t handle);

// Where one decode writes its picture. Packed: the caller gives the address
// and row bytes of a UYVY frame of width x height. Planar (format 0): the
// library fills the three 8-bit 4:2:0 planes and their strides, valid until
// the next call on the decoder.
struct OutputFrame {
  std::int32_t width;       // 0
  std::int32_t height;      // 4
  std::uint32_t fourcc;     // 8: kFourccUYVY, or 0 for planes
  std::int32_t reserved12;  // 12
  void* planes[3];          // 16, 20, 24 on the 32-bit design
  std::int32_t strides[3];  // 32, 36, 40
};
inline constexpr std::uint32_t kFourccUYVY = 0x59565955;  // 'UYVY'

// Stream kinds.
enum : std::int32_t { kKindMpeg2 = 2, kKindMpeg1 = 1, kKindXdcam422 = 5, kKindMpeg4 = 7 };
// Audio coding kinds; 4 and 10 to 12 are linear PCM.
enum : std::int32_t {
  kAudioMpeg = 1,
  kAudioAc3 = 2,
  kAudioAac = 3,
  kAudioPcm = 4,
  kAudioPcmBluray = 10,
  kAudioPcmDvd = 11,
  kAudioPcmOther = 12
};

// Option ids of SetOption: the size a decode delivers planes at (value 1 is
// full size, 0 half) and the reduction of the planes (0 none, 2 halved).
inline constexpr std::int32_t kOptionFullSize = 0x10085;
inline constexpr std::int32_t kOptionReduce = 0x1008A;
// The next OpenFile may be given a shot list ("DZMP", then each file's path
// and ";\n"): the stream files of one card's STREAM folder, or the clips of
// an XDCAM EX take, read as one stream. Without it such a file is read as
// what it is.
inline constexpr std::int32_t kOptionAcceptShotList = 0x20001;

struct DecoderState;

// The record a decoder is: the caller sets the fixed settings, the file
// callbacks, the file size and the callback instance before OpenFile; the
// library fills what it found. Offsets are those of the design's layout.
struct DecoderRecord {
  std::int32_t setting10 = 0;             // 0x0010 fixed setting (1)
  std::int32_t streamKind = 0;            // 0x0020 kKind*
  std::uint8_t hasVideo = 0;              // 0x0024
  std::int32_t frameCount = 0;            // 0x0028
  std::int32_t codedWidth = 0;            // 0x002C
  std::int32_t codedHeight = 0;           // 0x0030 picture rows delivered
  double frameRate = 0;                   // 0x0048 frames a second
  std::uint8_t hasAudio = 0;              // 0x0080
  std::int32_t audioDuration = 0;         // 0x0084 sample frames
  std::uint32_t audioSampleRate = 0;      // 0x008C
  std::int32_t audioBitsPerSample = 0;    // 0x0094
  std::int32_t settingBC = 0;             // 0x00BC fixed setting (1)
  OutputFrame* outputFrame = nullptr;     // 0x00CC during one decode
  std::int32_t settingD0 = 0;             // 0x00D0 fixed setting (1)
  std::int32_t avcReducedDecode = 0;      // 0x0110 AVC of 1080 or 720 rows
  std::int32_t aspectCode = 0;            // 0x0174 MPEG-1/2 aspect code 1 to 4
  std::int32_t progressive = 0;           // 0x018C
  std::int32_t colourPrimaries709 = 0;    // 0x01A4
  std::int32_t colourMatrix709 = 0;       // 0x01A8
  std::uint8_t sampleAspectPresent = 0;   // 0x0898 AVC and MPEG-4
  std::uint8_t sampleAspectCode = 0;      // 0x0899
  std::uint16_t sampleAspectWidth = 0;    // 0x089A
  std::uint16_t sampleAspectHeight = 0;   // 0x089C
  std::int32_t audioChannels = 0;         // 0x0CA0
  std::int32_t settingD04 = 0;            // 0x0D04 fixed setting (1)
  std::uint32_t fileSizeLow = 0;          // 0x4CE8
  std::uint32_t fileSizeHigh = 0;         // 0x4CEC
  std::int32_t audioMultichannel = 0;     // 0x4E38 compressed audio of up to six channels
  std::int32_t audioMultichannelOn = 0;   // 0x4E54 set by the caller with the previous one
  std::int32_t audioCoding = 0;           // 0x4E58 kAudio*
  std::int32_t isAvc = 0;                 // 0x51B4
  OpenFileA openFileA = nullptr;          // 0x51B8
  SeekFile seekFile = nullptr;            // 0x51BC
  ReadFile readFile = nullptr;            // 0x51C0
  CloseFile closeFile = nullptr;          // 0x51C4
  void* moreFileCallbacks = nullptr;      // 0x51C8 none (0)
  std::int32_t callbackInstance = 0;      // 0x51CC
  OpenFileW openFileW = nullptr;          // 0x520C
  std::int32_t isMpeg4Part2 = 0;          // 0x5210
  std::uint8_t audioSamplesAreFloat = 0;  // 0xAE93

  DecoderState* state = nullptr;  // the library's own
};

// The files a shot list names: each a five-digit .MTS or .m2ts of one
// card's BDMV/STREAM folder, or each an XDCAM EX clip
// <cards>/<card>/BPAV/CLPR/<clip>/<clip>.MP4 of cards in one folder; empty
// when the text is not such a list.
std::vector<std::string> ParseShotList(std::string_view text);

// Ordinal 43: a new record (null when the allocator gives none).
DecoderRecord* mfimport_Create(GetFunction getFunction, void* reserved);
// Ordinal 52: opens the file at `path` (or the files a "DZMP" list names,
// as one stream); 0 when it is an MPEG file the library reads.
std::int32_t mfimport_OpenFile(DecoderRecord* decoder, const char16_t* path);
// Ordinal 48: lets go of the files; the record keeps what it found.
std::int32_t mfimport_Quiet(DecoderRecord* decoder);
// Ordinal 47: opens the files again after Quiet.
std::int32_t mfimport_Resume(DecoderRecord* decoder);
// Ordinal 45: closes the files.
std::int32_t mfimport_Close(DecoderRecord* decoder);
// Ordinal 46: frees the record.
std::int32_t mfimport_Free(DecoderRecord* decoder);
// Ordinal 4: decodes frame `frame` into decoder->outputFrame; 0 when done.
std::int32_t mfimport_DecodeFrame(DecoderRecord* decoder, std::int32_t frame);
// Ordinal 57: sets a decoding option.
std::int32_t mfimport_SetOption(DecoderRecord* decoder, std::int32_t value, std::int32_t option,
                                std::int32_t reserved1, std::int32_t reserved2);
// Ordinal 49: the audio is read on from sample frame (high << 32 | low).
std::int32_t mfimport_SeekAudio(DecoderRecord* decoder, std::int32_t reserved, std::uint32_t low,
                                std::int32_t high, std::int32_t reserved2);
// Ordinal 7: up to `samples` interleaved sample frames into `buffer` (float
// or integer of audioBitsPerSample, as the record says); the count read, 0 at
// the end, negative on error.
std::int32_t mfimport_ReadAudio(DecoderRecord* decoder, void* buffer, std::int32_t samples);

}  // namespace mc_mfimport
