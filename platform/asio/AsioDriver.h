#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "asio/Asio.h"

// The drivers the host finds. One is built in: "SDL Audio Output", stereo
// 32-bit outputs played through SDL2 on the default output device (SDL's
// dummy driver in tests). Tests register drivers of their own whose buffer
// switches run on the process clock and whose output is recorded.
namespace asio {

struct DriverConfig {
  std::int32_t inputs = 0;
  std::int32_t outputs = 2;
  // Sample type per output channel; channels past the list are 32-bit
  // little-endian integers, as are the inputs.
  std::vector<ASIOSampleType> outputTypes;
  // The rates it can run at, and its rate until one is set.
  std::vector<double> rates = {44100, 48000};
  double rate = 48000;
  std::int32_t minSize = 64;
  std::int32_t maxSize = 8192;
  std::int32_t preferredSize = 512;
  std::int32_t granularity = -1;
  std::int32_t inputLatency = 0;
  std::int32_t outputLatency = 512;
  bool outputReady = true;
  // Switches through bufferSwitchTimeInfo; without, through bufferSwitch.
  bool timeInfo = true;
  bool failInit = false;
  // Where the played buffers go: the process clock paces the switches and
  // the output is recorded, or SDL's audio thread asks for them.
  enum class Output { kRecorded, kSdl } output = Output::kRecorded;
};

// Adds (or replaces) a driver under `name` (at most 31 characters).
void RegisterDriver(const std::string& name, const DriverConfig& config);
void UnregisterDriver(const std::string& name);

// What a recorded driver has played: the samples of output `channel` as
// the host left them in each half it handed back (32-bit integer channels;
// others give zeros), oldest first.
std::vector<std::int32_t> PlayedSamples(const std::string& name, std::int32_t channel);
// Buffer switches of the loaded driver since it started.
std::int64_t SwitchCount();

// How long stopping the SDL driver waits for SDL to close its device. The
// close waits for SDL's audio thread, which the sound system can hold as
// long as it likes (D-Bus); after this time on the process clock the stop
// goes on and the close ends by itself on a thread of its own.
inline constexpr std::uint32_t kSdlCloseWaitMilliseconds = 2000;
// Tests: `hold` runs on the closing thread just before SDL's close, as a
// sound system that holds the close would; null removes it.
void SetSdlCloseHoldForTests(std::function<void()> hold);

}  // namespace asio
