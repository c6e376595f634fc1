#pragma once

#include <cstdint>
#include <vector>

#include "capture/audio/AudioBuffer.h"
#include "capture/audio/AudioFormat.h"
#include "framework/os/CriticalSection.h"
#include "framework/property/RefCounted.h"

namespace qd::audio {

// Writes an audio stream's samples into an output device's ring, ahead of
// what the device plays, with gain, mute and sample-rate conversion by a
// 32-tap polyphase windowed-sinc filter. Sound that comes after the device
// has played past its place is dropped, and the stream plays on where its
// samples belong. Stream threads call the notification side; the
// controller changes the device.
class AudioDestination : public notification_t, public qd::RefCounted {
 public:
  // Output starts this many frames ahead of the device's read position.
  static constexpr std::int64_t kLeadFrames = 4800;

  AudioDestination();
  ~AudioDestination() override;

  // Holds `device` (or none) and takes its format; gain 1, mute off.
  void SetDevice(AudioBuffer* device);
  AudioBuffer* Device() const { return device_; }
  void SetMute(bool on);
  // Silences half a ring of queued output from the write position.
  void ClearQueued();

  std::int32_t FormatChanged(std::uint32_t cookie, const AudioFormat* format) override;
  std::int32_t Started(std::uint32_t cookie) override;
  std::int32_t Samples(std::uint32_t cookie, const float* samples, std::uint32_t frames,
                       const position_t* start, const position_t* end, std::uint32_t flags) override;
  std::int32_t Stopped(std::uint32_t cookie) override;

  // Filter phases in use (0 for equal rates, 4 for whole-number ratios, else
  // 256); valid after the first block of a format.
  std::uint32_t PhaseCount();
  // The next device frame to be written, or -1 before the first block.
  std::int64_t WritePosition();

 private:
  void PrepareFilter();
  void PrepareHistory();
  void WritePiece(const float* samples, std::uint32_t frames);
  void ForgetFilter();
  int SourceChannelOf(std::uint32_t deviceChannel) const;

  qd::os::CriticalSection lock_;
  AudioFormat deviceFormat_;
  AudioFormat sourceFormat_;
  AudioBuffer* device_ = nullptr;
  std::int64_t writePosition_ = -1;
  float gain_ = 1.0f;
  bool mute_ = false;
  std::vector<float> filter_;
  std::uint32_t filterRate_ = 0;  // source rate the table was built for; 0 = none
  std::uint32_t phases_ = 0;
  // Per source channel 64 slots: each sample is stored at i and i + 32, so the
  // 32 most recent samples are always one contiguous run from the index.
  std::vector<float> history_;
  std::uint32_t historyIndex_ = 0;
  std::vector<float> output_;  // one value per device channel
  std::uint32_t phaseAccumulator_ = 0;
};

}  // namespace qd::audio
