#pragma once

#include <cstdint>

#include "capture/audio/AudioDevice.h"
#include "capture/audio/AudioFormat.h"
#include "framework/os/CriticalSection.h"

namespace qd::audio {

// The part of a ring that a run of frames occupies: the first part up to the
// ring's end and, when the run wraps, a second part from the ring's start.
struct RingRegion {
  std::int64_t position = 0;
  float* first = nullptr;
  std::uint32_t firstFrames = 0;
  std::int64_t secondPosition = 0;
  float* second = nullptr;
  std::uint32_t secondFrames = 0;
};

// The base every output device builds on: a ring of interleaved float samples
// that destinations write ahead of the device's read position, rendered to
// 16-bit samples by the device's output thread and recycled to silence (with
// a "played" report to the sink) once played.
class AudioBuffer : public AudioDevice {
 public:
  static constexpr std::uint32_t kRingSamples = 262144;  // 1 MiB of floats

  AudioBuffer();
  ~AudioBuffer() override;

  std::int32_t SetNotification(notification_t* sink, std::uint32_t cookie) override;

  void GetFormat(AudioFormat* format, std::uint32_t* capacityFrames);
  // Enters the ring lock and describes `frames` frames from `position`; the
  // run is cut to the ring's frame capacity. Leave with UnlockRegion.
  void LockRegion(std::int64_t position, std::uint32_t frames, RingRegion* region);
  void UnlockRegion();
  std::int64_t GetReadPosition();

  // Converts `frames` frames at the read position (plus the lead) into
  // interleaved 16-bit samples and advances the read position, under the
  // ring's lock (destinations write ahead of it from their own threads).
  // Only the device's output thread calls it.
  void RenderInt16(std::int16_t* output, std::uint32_t frames);
  // Reports the frames from `oldReadPosition` to the read position to the
  // sink as played, then silences them.
  void RecyclePlayed(std::int64_t oldReadPosition);

  std::uint32_t NominalRate() const { return nominalRate_; }
  std::uint32_t CapacityFrames() const;

 protected:
  // Changes the ring's format (devices do this before they run); the ring is
  // silenced.
  void SetFormat(const AudioFormat& format);

  qd::os::CriticalSection lock_;
  float* ring_ = nullptr;
  std::uint32_t capacity_ = kRingSamples;
  std::uint32_t nominalRate_ = 48000;
  AudioFormat format_;
  std::int64_t readPosition_ = 0;
  std::uint32_t lead_ = 0;
  notification_t* sink_ = nullptr;
  std::uint32_t sinkCookie_ = 0;
};

// Each sample x 32767, saturated to [-32768, 32767]; groups of four are
// rounded to nearest, the rest truncated toward zero.
void FloatToInt16(std::uint32_t count, std::int16_t* output, const float* input);

}  // namespace qd::audio
