#pragma once

#include <cstdint>
#include <vector>

namespace movreader_detail {

// One stream of the host's audio numbering on a movie's sound tracks: tracks
// of 1, 2 or 6 channels are one stream each, any other track one mono stream
// per channel.
struct AudioStreamChoice {
  bool found = false;
  std::size_t track = 0;
  int channelOffset = 0;
  bool split = false;
  bool moreFollow = false;
};
AudioStreamChoice MapAudioStream(const std::vector<int>& trackChannels, int streamIndex);

// The host's sample type for a normalised PCM code.
std::int32_t SampleTypeForFormat(std::uint32_t format);
// Bytes of one sample of a normalised PCM code, 0 for none.
int BytesPerSample(std::uint32_t format);

// The source channel each output channel of a whole (not split) track takes,
// from the track's channel layout labels: stereo as left, right; six
// channels in the host's order left, right, left surround, right surround,
// centre, LFE. Empty (each output takes its own channel) without a layout,
// for other channel counts, or when the layout does not name each of those
// channels once among the track's channels.
std::vector<int> ChannelMapForLayout(const std::vector<std::uint32_t>& labels, int channels);

// Converts `frames` interleaved frames of `bytesPerFrame` bytes into float
// outputs: output i takes source channel map[i]; a map entry naming no
// channel of the frame (negative or past the channels) writes silence.
void ConvertSamples(std::uint32_t format, const std::uint8_t* bytes, std::size_t frames, int bytesPerFrame,
                    int channels, const std::vector<int>& map, float* const* outputs,
                    std::size_t outputOffset);

}  // namespace movreader_detail
