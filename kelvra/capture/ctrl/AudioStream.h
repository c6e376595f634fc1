#pragma once

#include <cstdint>
#include <vector>

#include "capture/audio/AudioFormat.h"
#include "capture/ctrl/SampleStream.h"
#include "capture/ctrl/StreamAnalysis.h"

namespace qd::ctrl {

// The audio stream of a source: converts each block to 32-bit float, has it
// analysed and passes it on at once to every destination (the audio output,
// meters, taps), which it tells about format, start and stop.
class AudioStream : public SampleStream {
 public:
  explicit AudioStream(bool dropWhenLate = false);
  ~AudioStream() override;

  // Stores the format and tells the destinations, unless channels, rate and
  // sample type are unchanged and `force` is not set.
  void SetFormat(const qd::audio::AudioFormat& format, bool force);
  qd::audio::AudioFormat GetFormat();
  // A new destination is told the current format first.
  void AddDestination(qd::audio::notification_t* destination);
  void RemoveDestination(qd::audio::notification_t* destination);
  // Not owned; null for none.
  void SetAnalyzer(AudioStreamAnalysis* analyzer);
  AudioStreamAnalysis* GetAnalyzer();

  std::int32_t Start() override;
  void Stop() override;

  // One block on the stream thread: `frames` frames of 16-bit samples, or of
  // floats when the format says so, stamped with `time` in ticks.
  void DeliverSamples(const void* block, std::uint32_t frames, std::int64_t time);

 private:
  struct Destination {
    qd::audio::notification_t* sink;
    std::int64_t frames;
  };

  qd::audio::AudioFormat format_;
  float* work_ = nullptr;
  std::size_t workCapacity_ = 0;  // samples
  AudioStreamAnalysis* analyzer_ = nullptr;
  std::vector<Destination> destinations_;
};

}  // namespace qd::ctrl
