#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "capture/audio/AudioBuffer.h"
#include "capture/audio/ks/CKsAudRenFilter.h"
#include "framework/os/CriticalSection.h"
#include "framework/os/Thread.h"
#include "ks/Ks.h"

namespace qd::audio {

// Plays the sample ring directly on a kernel-streaming render pin: the first
// audio render filter whose render-sink pin takes 16-bit PCM in the device
// format, fed with four packets of 25 ms from a time-critical render thread.
// Created only for the output name "@ks:"; never listed to the user.
class AudioDeviceKernelStream : public AudioBuffer, public qd::os::Thread::Runnable {
 public:
  static constexpr int kPackets = 4;

  enum State : std::int32_t { kStopped = 0, kPaused = 2, kRunning = 3 };

  AudioDeviceKernelStream();
  // When open: ends the render thread, which closes the pin.
  ~AudioDeviceKernelStream() override;

  // Finds a render pin (the extensible format first, plain PCM when no pin
  // takes that) and starts the render thread; 0 or 0x80004005.
  std::int32_t Open();

  std::int32_t Start() override;
  std::int32_t Prepare() override { return 0; }
  std::int32_t Stop() override;
  std::int32_t SetNotification(notification_t* sink, std::uint32_t cookie) override;

  int Run() override;

  // What Open chose and what the thread does (tests and diagnostics).
  const ks::WAVEFORMATEXTENSIBLE& WaveFormat() const { return wave_; }
  std::u16string FilterPath() const;
  std::int32_t GetState() const { return state_.load(); }
  std::uint32_t PacketFrames() const;
  std::uint32_t EstimatedRate();

 private:
  enum EventIndex { kQuit = 0, kStop, kPause, kStart, kPacketDone, kEventCount };

  struct Packet {
    ks::KSSTREAM_HEADER header;
    ks::OVERLAPPED overlapped;
    std::vector<std::uint8_t> data;
  };

  void Signal(EventIndex event) { ks::SetEvent(events_[event]); }
  static void BuildWaveFormat(const AudioFormat& format, bool extensible, ks::WAVEFORMATEXTENSIBLE* wave);
  // Renders the next packet's frames into packet `index` and writes it.
  void Refill(int index);
  void UpdateRateEstimate();
  void CloseAll();

  // 100-ns units of the process clock.
  static std::int64_t Now();

  ks::HANDLE events_[kEventCount] = {};
  qd::os::Thread* thread_ = nullptr;
  std::atomic<bool> threadStarted_{false};
  std::atomic<bool> open_{false};
  std::atomic<std::int32_t> state_{kStopped};
  std::unique_ptr<CKsAudRenFilter> filter_;
  std::unique_ptr<CKsAudRenPin> pin_;
  ks::WAVEFORMATEXTENSIBLE wave_;
  std::uint32_t packetBytes_ = 0;
  Packet packets_[kPackets];
  int index_ = 0;
  std::int64_t timeStamp_ = 0;
  // The rate estimate: the last 32 packet intervals and the running totals.
  qd::os::CriticalSection rateLock_;
  std::int64_t lastCompletion_ = 0;
  std::int64_t completed_ = 0;
  std::vector<std::int64_t> intervals_;
  std::int64_t totalFrames_ = 0;
  std::int64_t totalTime_ = 0;
  std::uint32_t estimatedRate_ = 0;
};

}  // namespace qd::audio
