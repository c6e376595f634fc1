#pragma once

#include <atomic>
#include <cstdint>

#include "winmm/MMResult.h"
#include "winmm/WaveFormat.h"

namespace winmm {

inline constexpr MMRESULT WAVERR_BADFORMAT = 32;
inline constexpr MMRESULT WAVERR_STILLPLAYING = 33;
inline constexpr MMRESULT WAVERR_UNPREPARED = 34;

inline constexpr std::uint32_t WAVE_MAPPER = 0xFFFFFFFFu;

inline constexpr std::uint32_t CALLBACK_NULL = 0x00000000;
inline constexpr std::uint32_t CALLBACK_FUNCTION = 0x00030000;
inline constexpr std::uint32_t WAVE_ALLOWSYNC = 0x0002;

inline constexpr std::uint32_t WHDR_DONE = 0x01;
inline constexpr std::uint32_t WHDR_PREPARED = 0x02;
inline constexpr std::uint32_t WHDR_INQUEUE = 0x10;

inline constexpr std::uint32_t WOM_OPEN = 0x3BB;
inline constexpr std::uint32_t WOM_CLOSE = 0x3BC;
inline constexpr std::uint32_t WOM_DONE = 0x3BD;

struct WAVEHDR {
  char* lpData = nullptr;
  std::uint32_t dwBufferLength = 0;
  std::uint32_t dwBytesRecorded = 0;
  std::uintptr_t dwUser = 0;
  std::uint32_t dwFlags = 0;
  std::uint32_t dwLoops = 0;
  WAVEHDR* lpNext = nullptr;
  std::uintptr_t reserved = 0;
};

// The audio thread marks a queued buffer done while the program polls its
// flags, so flags of a buffer that may be queued are read and written through
// these two.
inline std::uint32_t HeaderFlags(WAVEHDR& header) {
  return std::atomic_ref<std::uint32_t>(header.dwFlags).load(std::memory_order_acquire);
}
inline void SetHeaderFlags(WAVEHDR& header, std::uint32_t flags) {
  std::atomic_ref<std::uint32_t>(header.dwFlags).store(flags, std::memory_order_release);
}

struct WaveOutDevice;
using HWAVEOUT = WaveOutDevice*;

// Called with WOM_OPEN, WOM_DONE (param1 = the WAVEHDR) and WOM_CLOSE. WOM_DONE
// may come from the audio thread; keep the work short.
using WaveOutProc = void (*)(HWAVEOUT device, std::uint32_t message, std::uintptr_t instance,
                             std::uintptr_t param1, std::uintptr_t param2);

MMRESULT waveOutOpen(HWAVEOUT* device, std::uint32_t deviceId, const WAVEFORMATEX* format,
                     std::uintptr_t callback, std::uintptr_t instance, std::uint32_t flags);
MMRESULT waveOutClose(HWAVEOUT device);
MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, std::uint32_t size);
MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, std::uint32_t size);
MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, std::uint32_t size);
MMRESULT waveOutPause(HWAVEOUT device);
MMRESULT waveOutRestart(HWAVEOUT device);
MMRESULT waveOutReset(HWAVEOUT device);

}  // namespace winmm
