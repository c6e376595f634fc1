/*
 * Drives one ASIO sound card from open to shutdown and feeds it from the inherited sample ring.
 * Open claims the process-wide slot `current`, loads and initialises the driver, then fits the
 * ring's rate to the card and creates the double buffers. After Start, the driver's callbacks
 * carry no object, so they find the device through `current` and end in Switch, which renders a
 * period, copies it to the outputs and recycles what was played. Stop and the destructor both end
 * in Shutdown, which gives the slot back.
 */
#include "capture/audio/AudioDeviceASIO.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "capture/audio/AsioDriverList.h"
#include "com/Result.h"
#include "yulcore/Utf16.h"

namespace trovan::asio {

namespace {

// The device the driver callbacks reach; set while one is open.
std::atomic<AudioDeviceASIO*> current{nullptr};

}  // namespace

// The scratch buffers get their full size here, so Switch allocates none of its own during a
// period. `stereo_` holds two samples per frame, the side buffers one.
AudioDeviceASIO::AudioDeviceASIO()
    : stereo_(std::size_t{kScratchFrames} * 2), left_(kScratchFrames), right_(kScratchFrames) {
  callbacks_.bufferSwitch = &BufferSwitch;
  callbacks_.sampleRateDidChange = &SampleRateChanged;
  callbacks_.asioMessage = &Message;
  callbacks_.bufferSwitchTimeInfo = &BufferSwitchTimeInfo;
}

AudioDeviceASIO::~AudioDeviceASIO() { Shutdown(); }

std::int32_t AudioDeviceASIO::Open(const std::u16string& driverName) {
  if (asioDrivers == nullptr || GetMainWindowHandle() == nullptr) return kErrNoDriverList;
  // The callbacks carry no device: a second open device would take the
  // first one's periods.
  AudioDeviceASIO* expected = nullptr;
  // On failure the exchange puts the present holder into `expected`: this device being open
  // already counts as success and nothing is loaded again.
  if (!current.compare_exchange_strong(expected, this)) return expected == this ? 0 : kErrBusy;

  std::string name = yulcore::ToUTF8(driverName);
  if (name.size() > 31) name.resize(31);
  if (!asioDrivers->loadDriver(name.c_str())) {
    current = nullptr;
    return kErrLoad;
  }
  driverInfo_ = ASIODriverInfo{};
  driverInfo_.asioVersion = 2;
  driverInfo_.sysRef = GetMainWindowHandle();
  std::int32_t result = 0;
  if (ASIOInit(&driverInfo_) != ASE_OK) {
    result = kErrInit;
  } else if (Configure() != 0) {
    result = kErrConfigure;
  } else if (CreateBuffers() != 0) {
    result = kErrCreateBuffers;
  }
  // `open_` is still false here, so Shutdown would do nothing; the driver is undone by hand and
  // the slot freed for the next Open.
  if (result != 0) {
    ASIODisposeBuffers();
    ASIOExit();
    asioDrivers->removeCurrentDriver();
    current = nullptr;
    return result;
  }
  open_ = true;
  return 0;
}

std::int32_t AudioDeviceASIO::Configure() {
  if (ASIOGetChannels(&inputs_, &outputs_) != ASE_OK) return -1;
  if (ASIOGetBufferSize(&minSize_, &maxSize_, &preferredSize_, &granularity_) != ASE_OK) return -2;
  if (ASIOCanSampleRate(48000.0) == ASE_OK) {
    ASIOSetSampleRate(48000.0);
  } else if (ASIOCanSampleRate(44100.0) == ASE_OK) {
    ASIOSetSampleRate(44100.0);
  }
  // The rate is read back because a card that takes neither 48000 nor 44100 keeps its own.
  ASIOGetSampleRate(&sampleRate_);
  // A rate beyond what a rate field holds (or infinite) is no rate a card
  // runs at: refused, rather than carried into the ring's format.
  if (sampleRate_ >= 4294967295.0) return -3;
  outputReady_ = ASIOOutputReady() == ASE_OK;
  // The ring runs at the card's rate, so destinations convert to it.
  if (sampleRate_ >= 1.0) {
    qd::audio::AudioFormat format = format_;
    // Rounds to the nearest whole rate, so 44099.7 becomes 44100. The limit checked above keeps
    // the sum within 32 bits.
    format.rate = static_cast<std::uint32_t>(sampleRate_ + 0.5);
    SetFormat(format);
  }
  return 0;
}

std::int32_t AudioDeviceASIO::CreateBuffers() {
  // A count below zero is none.
  usedInputs_ = std::clamp(inputs_, 0, kMaxChannels);
  // With at most 32 of each kind, the joint list never outgrows the 64 entries of the info arrays.
  usedOutputs_ = std::clamp(outputs_, 0, kMaxChannels);
  bufferInfos_.fill(ASIOBufferInfo{});
  channelInfos_.fill(ASIOChannelInfo{});
  const std::int32_t count = usedInputs_ + usedOutputs_;
  // Inputs come first, then outputs numbered from 0 again: with 2 inputs and 2 outputs, entries 2
  // and 3 are outputs 0 and 1.
  for (std::int32_t i = 0; i < count; ++i) {
    ASIOBufferInfo& info = bufferInfos_[static_cast<std::size_t>(i)];
    info.isInput = i < usedInputs_ ? ASIOTrue : ASIOFalse;
    info.channelNum = i < usedInputs_ ? i : i - usedInputs_;
  }
  if (count == 0 || preferredSize_ <= 0) return ASE_InvalidMode;
  const ASIOError created = ASIOCreateBuffers(bufferInfos_.data(), count, preferredSize_, &callbacks_);
  if (created != ASE_OK) return created;
  for (std::int32_t i = 0; i < count; ++i) {
    ASIOChannelInfo& info = channelInfos_[static_cast<std::size_t>(i)];
    info.channel = bufferInfos_[static_cast<std::size_t>(i)].channelNum;
    info.isInput = bufferInfos_[static_cast<std::size_t>(i)].isInput;
    const ASIOError status = ASIOGetChannelInfo(&info);
    if (status != ASE_OK) return status;
    // Both halves start silent, whatever the driver left in them.
    const std::size_t bytes = static_cast<std::size_t>(preferredSize_) * ASIOSampleBytes(info.type);
    for (void* half : bufferInfos_[static_cast<std::size_t>(i)].buffers)
      if (half != nullptr) std::memset(half, 0, bytes);
  }
  return ASIOGetLatencies(&inputLatency_, &outputLatency_);
}

std::int32_t AudioDeviceASIO::Start() {
  if (!open_ || ASIOStart() != ASE_OK) return com::E_FAIL;
  running_ = true;
  if (sink_ != nullptr) sink_->Started(sinkCookie_);
  return 0;
}

std::int32_t AudioDeviceASIO::Stop() {
  if (sink_ != nullptr) sink_->Stopped(sinkCookie_);
  Shutdown();
  return 0;
}

// `open_` turns a second call into nothing, as when the destructor follows Stop. The driver is
// stopped before its buffers are disposed of, and unloaded last.
void AudioDeviceASIO::Shutdown() {
  if (!open_) return;
  ASIOStop();
  ASIODisposeBuffers();
  ASIOExit();
  if (asioDrivers != nullptr) asioDrivers->removeCurrentDriver();
  open_ = false;
  running_ = false;
  AudioDeviceASIO* self = this;
  current.compare_exchange_strong(self, nullptr);
}

void AudioDeviceASIO::Switch(std::int32_t index) {
  if (index < 0 || index > 1 || preferredSize_ <= 0) return;
  // Taken before rendering, since each RenderInt16 call advances the read position and
  // RecyclePlayed needs where the period began.
  const std::int64_t oldReadPosition = GetReadPosition();
  const std::int32_t count = usedInputs_ + usedOutputs_;
  // A period longer than the scratch goes in pieces.
  for (std::int32_t done = 0; done < preferredSize_;) {
    // A period of 20000 frames goes as 8192, 8192 and 3616.
    const std::int32_t frames = std::min<std::int32_t>(preferredSize_ - done, kScratchFrames);
    RenderInt16(stereo_.data(), static_cast<std::uint32_t>(frames));
    for (std::int32_t i = 0; i < frames; ++i) {
      // The 16-bit sample becomes the upper half of a 32-bit one. Going through unsigned types
      // keeps the sign bits from spreading and avoids shifting a negative value: -1 is 0xFFFF,
      // then 0xFFFF0000, which is -65536.
      left_[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(
          static_cast<std::uint32_t>(static_cast<std::uint16_t>(stereo_[2 * static_cast<std::size_t>(i)]))
          << 16);
      right_[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(
          static_cast<std::uint32_t>(static_cast<std::uint16_t>(stereo_[2 * static_cast<std::size_t>(i) + 1]))
          << 16);
    }
    for (std::int32_t c = 0; c < count; ++c) {
      const ASIOBufferInfo& info = bufferInfos_[static_cast<std::size_t>(c)];
      if (info.isInput || info.buffers[index] == nullptr) continue;
      const ASIOSampleType type = channelInfos_[static_cast<std::size_t>(c)].type;
      const int bytes = ASIOSampleBytes(type);
      // Each piece lands behind the ones before it: with 4-byte samples the second starts 32768
      // bytes into the half.
      auto* half = static_cast<std::uint8_t*>(info.buffers[index]) + static_cast<std::size_t>(done) * bytes;
      if (type == ASIOSTInt32LSB) {
        // Left on the even outputs, right on the odd ones, by the output's
        // own number (inputs before it in the list do not shift it).
        const std::vector<std::int32_t>& side = info.channelNum % 2 == 0 ? left_ : right_;
        std::memcpy(half, side.data(), static_cast<std::size_t>(frames) * 4);
      } else {
        std::memset(half, 0, static_cast<std::size_t>(frames) * bytes);
      }
    }
    done += frames;
  }
  // Told only once every output's half is filled, and only to a driver that accepted the call in
  // Configure.
  if (outputReady_) ASIOOutputReady();
  RecyclePlayed(oldReadPosition);
}

// Both buffer callbacks share one path, so a period is rendered the same way whichever the driver
// uses.
void AudioDeviceASIO::BufferSwitch(std::int32_t index, ASIOBool processNow) {
  ASIOTime time;
  if (ASIOGetSamplePosition(&time.timeInfo.samplePosition, &time.timeInfo.systemTime) == ASE_OK)
    time.timeInfo.flags = kSystemTimeValid | kSamplePositionValid;
  BufferSwitchTimeInfo(&time, index, processNow);
}

ASIOTime* AudioDeviceASIO::BufferSwitchTimeInfo(ASIOTime* time, std::int32_t index, ASIOBool) {
  // With no device in the slot the period is left alone.
  if (AudioDeviceASIO* device = current.load()) device->Switch(index);
  return time;
}

void AudioDeviceASIO::SampleRateChanged(ASIOSampleRate) {}

std::int32_t AudioDeviceASIO::Message(std::int32_t selector, std::int32_t value, void*, double*) {
  switch (selector) {
    // Here `value` is itself a selector, and the answer says whether the host knows it.
    case kAsioSelectorSupported:
      return (value == kAsioResetRequest || value == kAsioEngineVersion || value == kAsioResyncRequest ||
              value == kAsioLatenciesChanged || value == kAsioSupportsTimeInfo ||
              value == kAsioSupportsTimeCode || value == kAsioSupportsInputMonitor)
                 ? 1
                 : 0;
    case kAsioEngineVersion:
      return 2;
    case kAsioResetRequest:
    case kAsioResyncRequest:
    case kAsioLatenciesChanged:
    case kAsioSupportsTimeInfo:
      return 1;
    default:
      return 0;
  }
}

}  // namespace trovan::asio
