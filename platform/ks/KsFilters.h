#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ks/Ks.h"

// The audio filters the stand-in lists. One is built in: an SDL2 render
// filter ("\\?\sdl#audio#render", SDL's dummy driver in tests) with one
// render pin for 16-bit PCM. Tests register filters of their own, listed
// before it, whose pins play their packets on the process clock and record
// them.
namespace ks {

struct PinDescription {
  ULONG communication = KSPIN_COMMUNICATION_SINK;
  ULONG dataFlow = KSPIN_DATAFLOW_IN;
  bool standardInterface = true;
  bool standardMedium = true;
  // Empty: one range of 16-bit PCM, 1 or 2 channels, 8 to 192 kHz.
  std::vector<KSDATARANGE_AUDIO> ranges;
  // Claims the PCM range, yet refuses a connection in the extensible format.
  bool refusesExtensible = false;
  ULONG maxInstances = 1;
  std::u16string name = u"Speakers";
};

struct FilterDescription {
  std::u16string path;
  // The categories the filter's interfaces are listed in, and whether its
  // alias in the render category is active.
  bool audio = true;
  bool render = true;
  bool renderAliasActive = true;
  std::vector<PinDescription> pins;
  enum class Output { kRecorded, kSdl } output = Output::kRecorded;
};

inline const char16_t* const kSdlFilterPath = u"\\\\?\\sdl#audio#render";

KSDATARANGE_AUDIO PcmRange(ULONG maxChannels, ULONG minBits, ULONG maxBits, ULONG minRate, ULONG maxRate);

// Adds (or replaces) a filter; a filter's pins must not be in use.
void RegisterFilter(const FilterDescription& filter);
void UnregisterFilter(const std::u16string& path);
// Whether the built-in SDL filter is listed (it is unless a test says).
void ListSdlFilter(bool listed);

// What the pins of a recorded filter have played (interleaved 16-bit
// samples, in the order the packets completed), and how many packets.
std::vector<std::int16_t> PlayedSamples(const std::u16string& path);
std::int64_t PacketsPlayed(const std::u16string& path);

// How long closing a pin of the SDL filter waits for SDL to close its
// device. The close waits for SDL's audio thread, which the sound system can
// hold as long as it likes (D-Bus); after this time on the process clock the
// pin closes without it and the close ends by itself on a thread of its own.
inline constexpr std::uint32_t kSdlCloseWaitMilliseconds = 2000;
// Tests: `hold` runs on the closing thread just before SDL's close, as a
// sound system that holds the close would; null removes it.
void SetSdlCloseHoldForTests(std::function<void()> hold);

}  // namespace ks
