// Fuzz harness: MPEG audio (Layer I and II) as the payloads of audio PES
// packets bring it, through the frame reader and the decoders of the HDV
// audio stream. The first byte chooses how the bytes are cut into payloads
// (0: one payload); what reaches the stream's destinations must be finite
// samples within full scale.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "capture/audio/AudioFormat.h"
#include "capture/streams/HDVAudioStream.h"
#include "testing/FuzzCheck.h"

namespace {

class Sink : public qd::audio::notification_t {
 public:
  std::int32_t FormatChanged(std::uint32_t, const qd::audio::AudioFormat* format) override {
    KELVRA_FUZZ_CHECK(format != nullptr && format->channels <= 8);
    channels_ = format->channels;
    return 0;
  }
  std::int32_t Started(std::uint32_t) override { return 0; }
  std::int32_t Samples(std::uint32_t, const float* samples, std::uint32_t frames,
                       const qd::audio::position_t*, const qd::audio::position_t*, std::uint32_t) override {
    KELVRA_FUZZ_CHECK(frames == 384 || frames == 1152);
    for (std::size_t i = 0; i < static_cast<std::size_t>(frames) * channels_; ++i)
      KELVRA_FUZZ_CHECK(std::isfinite(samples[i]) && std::fabs(samples[i]) <= 1.0f);
    return 0;
  }
  std::int32_t Stopped(std::uint32_t) override { return 0; }

 private:
  std::uint32_t channels_ = 2;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t piece = data[0] == 0 ? size : static_cast<std::size_t>(data[0]) * 7;
  ++data;
  --size;
  qd::ctrl::HDVAudioStream stream;
  Sink sink;
  stream.AddDestination(&sink);
  std::int64_t time = 0;
  for (std::size_t at = 0; at < size; at += piece) {
    stream.Decode(data + at, std::min(piece, size - at), time);
    time += 1000;
  }
  stream.RemoveDestination(&sink);
  return 0;
}
