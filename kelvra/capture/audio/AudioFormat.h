#pragma once

#include <cstdint>

namespace qd::audio {

// Sample type of the program's own 16-bit integer streams.
inline constexpr std::uint32_t kSampleTypeInt16 = 3;

// The format of an audio stream or device: eight 32-bit words.
struct AudioFormat {
  std::uint32_t channels = 0;
  std::uint32_t rate = 0;  // frames per second
  std::uint32_t bits = 0;
  std::uint32_t bytesPerSample = 0;
  std::uint32_t sampleType = 0;
  std::uint32_t samplesAreFloat = 0;  // streams: the block is already 32-bit float
  std::uint32_t reserved[2] = {};

  // The first four words are what a consumer needs to place samples.
  bool IsComplete() const { return channels != 0 && rate != 0 && bits != 0 && bytesPerSample != 0; }
};
static_assert(sizeof(AudioFormat) == 32);

// A frame position in a stream or device ring, with the playback rate that
// produced it (1.0 for every source here).
struct position_t {
  std::int64_t frame = 0;
  double rate = 1.0;
};

// What an audio stream announces to its destinations, and what a device
// reports of the samples it has played. Samples are interleaved 32-bit floats
// in [-1, 1]. Every call returns 0 or a failure code.
class notification_t {
 public:
  virtual ~notification_t() = default;
  virtual std::int32_t FormatChanged(std::uint32_t cookie, const AudioFormat* format) = 0;
  virtual std::int32_t Started(std::uint32_t cookie) = 0;
  virtual std::int32_t Samples(std::uint32_t cookie, const float* samples, std::uint32_t frames,
                               const position_t* start, const position_t* end, std::uint32_t flags) = 0;
  virtual std::int32_t Stopped(std::uint32_t cookie) = 0;
};

}  // namespace qd::audio
