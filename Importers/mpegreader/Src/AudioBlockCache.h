#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace mpegreader {

// Raw layouts of one decoded sample.
enum AudioSampleFormat : std::int32_t {
  kSampleU8 = 2,
  kSampleS16 = 3,
  kSampleS24 = 4,
  kSampleS32 = 5,
  kSampleF32 = 6,
  kSampleF64 = 7,
};

// Audio read forward from the decoder in blocks and handed out as float
// channels. A request at 0 restarts the stream; a request elsewhere is
// served from there: on from the block when it continues the last request,
// after a seek otherwise.
class AudioBlockCache {
 public:
  // Fills `raw` with up to `capacity` sample frames from stream position
  // `start`: the frames read, 0 at the end, negative on error.
  using Reader = std::function<std::int32_t(std::int64_t start, std::int32_t capacity, std::uint8_t* raw)>;
  // Moves the decoder's audio to a sample frame.
  using Seeker = std::function<void(std::int64_t position)>;

  explicit AudioBlockCache(std::int32_t maxChannels) : maxChannels_(maxChannels) {}

  void SetChannels(std::int32_t source, std::int32_t output);
  void SetSingleChannel(std::int32_t source, std::int32_t channel);
  void SetChannelMap(const std::vector<std::int32_t>& map);
  void SetBlockSize(std::int32_t rawBytes);
  void SetSampleLayout(bool floating, std::int32_t bytesPerSample);
  void SetTotal(std::int64_t total) { total_ = total; }
  void SetReader(Reader reader, Seeker seeker) {
    reader_ = std::move(reader);
    seeker_ = std::move(seeker);
  }

  std::int32_t OutputChannels() const { return outputChannels_; }
  std::int64_t LastPosition() const { return lastPosition_; }
  std::int32_t Format() const { return format_; }

  // `count` sample frames from `position` into one buffer per output
  // channel: 0; 1 when the position lies past the end; a reader error.
  // Frames past the end come as silence.
  std::int32_t Read(std::int64_t position, std::int32_t count, float* const* channels);

  // One raw sample as float.
  static float ToFloat(std::int32_t format, const std::uint8_t* sample);

 private:
  std::int32_t Fill(std::int64_t position);

  std::int32_t maxChannels_;
  std::int64_t total_ = 0;
  std::int32_t sourceChannels_ = 1;
  std::int32_t outputChannels_ = 1;
  std::int32_t bytesPerSample_ = 2;
  std::int32_t format_ = kSampleS16;
  std::int32_t rawBytes_ = 32768;
  std::int32_t samplesPerBlock_ = 0;
  std::int64_t blockStart_ = 0x7FFFFFFF;
  std::int32_t blockSamples_ = 0;
  std::int64_t lastPosition_ = -1;
  std::vector<std::int32_t> map_;
  bool useMap_ = false;
  Reader reader_;
  Seeker seeker_;
  std::vector<std::uint8_t> raw_;
  std::vector<float> block_;
};

}  // namespace mpegreader
