#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "asio/Asio.h"
#include "capture/audio/AudioBuffer.h"
#include "com/Result.h"

namespace trovan::asio {

// Plays the sample ring on a sound card through its ASIO driver: the
// driver's thread calls back once per buffer period, and the period is
// rendered from the ring into every output channel. The driver calls reach
// one process-wide device, so one ASIO device is open at a time.
class AudioDeviceASIO : public qd::audio::AudioBuffer {
 public:
  static constexpr std::uint32_t kScratchFrames = 8192;
  static constexpr std::int32_t kMaxChannels = 32;

  // Failure results of Open.
  static constexpr std::int32_t kErrNoDriverList = static_cast<std::int32_t>(0x80004002u);
  static constexpr std::int32_t kErrLoad = static_cast<std::int32_t>(0x80000001u);
  static constexpr std::int32_t kErrInit = static_cast<std::int32_t>(0x80000002u);
  static constexpr std::int32_t kErrConfigure = static_cast<std::int32_t>(0x80000003u);
  static constexpr std::int32_t kErrCreateBuffers = static_cast<std::int32_t>(0x80000004u);
  // Another ASIO device is open.
  static constexpr std::int32_t kErrBusy = com::E_FAIL;

  AudioDeviceASIO();
  // A device still open shuts its driver down first.
  ~AudioDeviceASIO() override;

  // Loads the driver (the name after "@asio:"), initialises it with the main
  // window, sets it up and makes its buffers; 0 or one of the codes above.
  // Nothing stays loaded when it fails.
  std::int32_t Open(const std::u16string& driverName);
  // Starts the driver (0x80004005 when it will not), then tells the sink.
  std::int32_t Start() override;
  std::int32_t Prepare() override { return 0; }
  // Tells the sink, then stops the driver and shuts it down: a device is
  // used once, from Open to Stop.
  std::int32_t Stop() override;

  // What Open found (tests and diagnostics).
  double SampleRate() const { return sampleRate_; }
  std::int32_t PreferredSize() const { return preferredSize_; }
  std::int32_t UsedInputs() const { return usedInputs_; }
  std::int32_t UsedOutputs() const { return usedOutputs_; }
  const ASIOBufferInfo& BufferInfo(int i) const { return bufferInfos_[static_cast<std::size_t>(i)]; }
  const ASIOChannelInfo& ChannelInfo(int i) const { return channelInfos_[static_cast<std::size_t>(i)]; }
  bool OutputReadySupported() const { return outputReady_; }

  // The driver callbacks.
  static void BufferSwitch(std::int32_t index, ASIOBool processNow);
  static void SampleRateChanged(ASIOSampleRate rate);
  static std::int32_t Message(std::int32_t selector, std::int32_t value, void* message, double* opt);
  static ASIOTime* BufferSwitchTimeInfo(ASIOTime* time, std::int32_t index, ASIOBool processNow);

 private:
  std::int32_t Configure();
  std::int32_t CreateBuffers();
  // Fills half `index` of every output for one period.
  void Switch(std::int32_t index);
  void Shutdown();

  ASIODriverInfo driverInfo_;
  std::int32_t inputs_ = 0;
  std::int32_t outputs_ = 0;
  std::int32_t minSize_ = 0;
  std::int32_t maxSize_ = 0;
  std::int32_t preferredSize_ = 0;
  std::int32_t granularity_ = 0;
  double sampleRate_ = 0;
  bool outputReady_ = false;
  std::int32_t inputLatency_ = 0;
  std::int32_t outputLatency_ = 0;
  std::int32_t usedInputs_ = 0;
  std::int32_t usedOutputs_ = 0;
  std::array<ASIOBufferInfo, 2 * kMaxChannels> bufferInfos_{};
  std::array<ASIOChannelInfo, 2 * kMaxChannels> channelInfos_{};
  ASIOCallbacks callbacks_{};
  bool open_ = false;
  bool running_ = false;
  // One period at a time, in pieces of at most kScratchFrames frames.
  std::vector<std::int16_t> stereo_;
  std::vector<std::int32_t> left_;
  std::vector<std::int32_t> right_;
};

}  // namespace trovan::asio
