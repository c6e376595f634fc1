#pragma once

#include <cstdint>

#include "winmm/MMResult.h"
#include "winmm/WaveFormat.h"

// The Audio Compression Manager calls a reader of AVI sound makes to turn
// compressed sound into 16-bit PCM: suggest the PCM format for a source,
// open a conversion stream, ask how many PCM bytes a number of source bytes
// gives, convert buffers through a prepared stream header, close. The
// decoders are libavcodec's, picked by the wave format tag: Microsoft and
// IMA ADPCM, A-law, µ-law and GSM 6.10.
namespace vfw {

// As stored in a file: extra bytes of the codec (cbSize of them) follow it.
using winmm::WAVE_FORMAT_PCM;
using winmm::WAVEFORMATEX;

using winmm::MMRESULT;
using winmm::MMSYSERR_INVALFLAG;
using winmm::MMSYSERR_INVALHANDLE;
using winmm::MMSYSERR_INVALPARAM;
using winmm::MMSYSERR_NOERROR;
using winmm::MMSYSERR_NOMEM;
struct AcmDriver;
struct AcmStream;
using HACMDRIVER = AcmDriver*;
using HACMDRIVERID = AcmDriver*;
using HACMSTREAM = AcmStream*;

inline constexpr MMRESULT ACMERR_NOTPOSSIBLE = 512;
inline constexpr MMRESULT ACMERR_UNPREPARED = 514;

inline constexpr std::uint32_t ACM_FORMATSUGGESTF_WFORMATTAG = 0x00010000;
inline constexpr std::uint32_t ACM_STREAMOPENF_NONREALTIME = 0x00000004;
inline constexpr std::uint32_t ACM_STREAMSIZEF_SOURCE = 0x00000000;
inline constexpr std::uint32_t ACM_STREAMCONVERTF_BLOCKALIGN = 0x00000004;
inline constexpr std::uint32_t ACM_STREAMCONVERTF_START = 0x00000010;
inline constexpr std::uint32_t ACM_STREAMCONVERTF_END = 0x00000020;
inline constexpr std::uint32_t ACMSTREAMHEADER_STATUSF_DONE = 0x00010000;
inline constexpr std::uint32_t ACMSTREAMHEADER_STATUSF_PREPARED = 0x00020000;

struct ACMSTREAMHEADER {
  std::uint32_t cbStruct = sizeof(ACMSTREAMHEADER);
  std::uint32_t fdwStatus = 0;
  std::uintptr_t dwUser = 0;
  std::uint8_t* pbSrc = nullptr;
  std::uint32_t cbSrcLength = 0;
  std::uint32_t cbSrcLengthUsed = 0;
  std::uintptr_t dwSrcUser = 0;
  std::uint8_t* pbDst = nullptr;
  std::uint32_t cbDstLength = 0;
  std::uint32_t cbDstLengthUsed = 0;
  std::uintptr_t dwDstUser = 0;
  std::uintptr_t dwReservedDriver[10] = {};
};

struct ACMDRIVERDETAILSW {
  std::uint32_t cbStruct = sizeof(ACMDRIVERDETAILSW);
  char16_t szShortName[32] = {};
  char16_t szLongName[128] = {};
};

// The PCM format `source` converts to: `destination->wFormatTag` must be
// PCM; channels and rate are the source's, 16 bits a sample.
MMRESULT acmFormatSuggest(HACMDRIVER driver, const WAVEFORMATEX* source, WAVEFORMATEX* destination,
                          std::uint32_t destinationBytes, std::uint32_t flags);
// `source` with its extra bytes after it; `destination` as suggested.
MMRESULT acmStreamOpen(HACMSTREAM* stream, HACMDRIVER driver, const WAVEFORMATEX* source,
                       const WAVEFORMATEX* destination, void* filter, std::uintptr_t callback,
                       std::uintptr_t instance, std::uint32_t flags);
// PCM bytes that `inputBytes` source bytes (whole blocks) give.
MMRESULT acmStreamSize(HACMSTREAM stream, std::uint32_t inputBytes, std::uint32_t* outputBytes,
                       std::uint32_t flags);
MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, std::uint32_t flags);
// Decodes the header's whole source blocks into its destination; START
// first forgets what earlier blocks left the decoder.
MMRESULT acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, std::uint32_t flags);
MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, std::uint32_t flags);
MMRESULT acmStreamClose(HACMSTREAM stream, std::uint32_t flags);
// The driver that serves an open stream, and its names (the decoder's).
MMRESULT acmDriverID(HACMSTREAM stream, HACMDRIVERID* driver, std::uint32_t flags);
MMRESULT acmDriverDetailsW(HACMDRIVERID driver, ACMDRIVERDETAILSW* details, std::uint32_t flags);

}  // namespace vfw
